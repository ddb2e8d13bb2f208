/*
 * Drives the loaded extension the way a web page would: each Page opens a runtime instance of the
 * session's extension and sends it JSON messages of the form {"cmd": name, "args": {...}}. Replies
 * are parsed into Reply. Sync commands are answered by the sync message itself. Async ones carry a
 * callbackId, and their answer arrives later through the page's Inbox, which the runtime feeds and
 * Page waits on under a mutex. Posts with a numeric signal become Events, queued in arrival order.
 * OpenSession loads the library and registers the session's RuleMonitor with the runtime. Every
 * Page holds a reference to its Session, so the Session must outlive its pages.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/mutex.h"
#include "qor/qor_commands.h"

namespace conformance {

namespace {

// Returns a pointer into `object`, or null when the member is absent; the pointer is valid only
// while `object` lives.
const picojson::value* Member(const picojson::object& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() ? &it->second : nullptr;
}

// Async commands by name, from the product's own command list: the runner
// must send each command down the path the script uses.
const std::set<std::string>& AsyncCommands() {
  // Built once, on the first call; the set is never deleted, so the returned reference stays valid
  // for the rest of the process.
  static const std::set<std::string>* const names = [] {
    auto* set = new std::set<std::string>;
// QOR_COMMANDS expands this once per command; only commands whose path constant equals
// CommandPath::Async are inserted, so sync commands stay out of the set.
#define QOR_CONFORMANCE_ASYNC(name, path, builder) \
  if (extension::qor::CommandPath::path == extension::qor::CommandPath::Async) set->insert(name);
    QOR_COMMANDS(QOR_CONFORMANCE_ASYNC)
#undef QOR_CONFORMANCE_ASYNC
    return set;
  }();
  return *names;
}

}  // namespace

// An unparsable reply, or one whose status is neither "success" nor "error", falls to "no reply:"
// with the raw text. An error with code 5, name "NotFoundError" and message "x" gives "5
// NotFoundError: x"; the cast keeps the code from printing as "5.000000".
std::string Reply::Describe() const {
  if (ok()) return "success";
  if (!error()) return "no reply: " + raw;
  return std::to_string(static_cast<long long>(code)) + " " + name + ": " + message;
}

Reply ParseReply(const std::string& text) {
  Reply reply;
  reply.raw = text;
  picojson::value value;
  // picojson::parse returns an empty string on success; malformed or non-object text leaves only
  // `raw` set, so the reply is neither ok() nor error().
  if (!picojson::parse(value, text).empty() || !value.is<picojson::object>()) return reply;
  const picojson::object& object = value.get<picojson::object>();
  const picojson::value* status = Member(object, "status");
  if (status != nullptr && status->is<std::string>()) reply.status = status->get<std::string>();
  const picojson::value* result = Member(object, "result");
  // Copied whatever its JSON type; without a "result" member the default null value remains.
  if (result != nullptr) reply.result = *result;
  const picojson::value* error = Member(object, "error");
  // Each error field is read on its own, so a field of the wrong type keeps its default (code 0,
  // empty name or message) while the others are still filled in.
  if (error != nullptr && error->is<picojson::object>()) {
    const picojson::object& e = error->get<picojson::object>();
    const picojson::value* code = Member(e, "code");
    const picojson::value* name = Member(e, "name");
    const picojson::value* message = Member(e, "message");
    if (code != nullptr && code->is<double>()) reply.code = code->get<double>();
    if (name != nullptr && name->is<std::string>()) reply.name = name->get<std::string>();
    if (message != nullptr && message->is<std::string>()) {
      reply.message = message->get<std::string>();
    }
  }
  return reply;
}

picojson::value Num(double number) { return picojson::value(number); }
picojson::value Str(const std::string& text) { return picojson::value(text); }
picojson::value Bool(bool flag) { return picojson::value(flag); }
picojson::value PipelineValue(const PipelineId& pipeline) {
  return picojson::value(
      Args({{"profileType", Num(pipeline.profile_type)}, {"screenId", Num(pipeline.screen_id)}}));
}
picojson::value TvModeValue(double antenna_mode, double service_mode) {
  return picojson::value(
      Args({{"antennaMode", Num(antenna_mode)}, {"serviceMode", Num(service_mode)}}));
}
picojson::object Args(
    std::initializer_list<std::pair<const std::string, picojson::value>> members) {
  return picojson::object(members);
}

// What the page's instance posts: answers by callback id, events in order.
class Page::Inbox : public webrt::MessageSink {
 public:
  // Parsing happens before the lock is taken so the lock is held only for filing. A numeric
  // callbackId takes precedence over a signal, so a post carrying both is filed as an answer.
  void Deliver(XW_Instance, const char* message) override {
    picojson::value value;
    bool parsed = picojson::parse(value, message).empty() && value.is<picojson::object>();
    base::MutexLock lock(&mutex_);
    if (parsed) {
      const picojson::object& object = value.get<picojson::object>();
      const picojson::value* callback = Member(object, "callbackId");
      const picojson::value* signal = Member(object, "signal");
      if (callback != nullptr && callback->is<double>()) {
        // A multimap keeps duplicate answers for one id; the ones never taken count towards
        // unexpected().
        answers_.emplace(callback->get<double>(), message);
      } else if (signal != nullptr && signal->is<double>()) {
        Event event;
        event.signal = static_cast<int>(signal->get<double>());
        const picojson::value* watch = Member(object, "watchId");
        if (watch != nullptr && watch->is<double>()) {
          event.watch_id = static_cast<int>(watch->get<double>());
        }
        const picojson::value* data = Member(object, "data");
        if (data != nullptr && data->is<picojson::object>()) {
          // `ll` is set only when "data" is an object with a string "ll"; otherwise it stays
          // empty.
          const picojson::value* ll = Member(data->get<picojson::object>(), "ll");
          if (ll != nullptr && ll->is<std::string>()) event.ll = ll->get<std::string>();
        }
        events_.push_back(event);
      } else {
        ++unexpected_;
      }
    } else {
      ++unexpected_;
    }
    // Wakes every waiter, both answer and event waiters, and each re-checks its own condition in
    // its loop.
    posted_.SignalAll();
  }

  // Takes one answer for `id`, removing it so it is not counted as unexpected. On timeout it
  // returns false and leaves `text` untouched. With a timeout of 0 it succeeds only if the answer
  // is already there.
  bool TakeAnswer(double id, int timeout_ms, std::string* text) {
    const auto deadline = Deadline(timeout_ms);
    base::MutexLock lock(&mutex_);
    while (answers_.count(id) == 0) {
      if (!WaitStep(deadline)) return false;
    }
    auto it = answers_.find(id);
    *text = it->second;
    answers_.erase(it);
    return true;
  }

  std::vector<Event> TakeEvents() {
    base::MutexLock lock(&mutex_);
    std::vector<Event> events(events_.begin(), events_.end());
    events_.clear();
    return events;
  }

  // Counts every event queued since the last TakeEvents, including those queued before this call,
  // and removes none.
  bool WaitForEvents(size_t count, int timeout_ms) {
    const auto deadline = Deadline(timeout_ms);
    base::MutexLock lock(&mutex_);
    while (events_.size() < count) {
      if (!WaitStep(deadline)) return false;
    }
    return true;
  }

  size_t unexpected() {
    base::MutexLock lock(&mutex_);
    // Answers never taken are included: duplicates, and answers that arrived after TakeAnswer had
    // timed out.
    return unexpected_ + answers_.size();
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A steady clock, so changes to the wall clock do not shorten or stretch a wait.
  static Clock::time_point Deadline(int timeout_ms) {
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
  }

  // One short wait, so that a SIGINT ends a wait soon; false once the
  // deadline has passed.
  bool WaitStep(Clock::time_point deadline) QOR_REQUIRES(mutex_) {
    // The interrupt is checked before the deadline, so an interrupt ends the wait even after the
    // time is up. While restoring, waits continue so that the restore commands still get their
    // answers.
    if (InterruptRequested() && !Restoring()) throw Interrupted();
    auto now = Clock::now();
    if (now >= deadline) return false;
    // Each wait is capped at 50 ms; with a deadline 2 s away, the interrupt flag and the awaited
    // condition are re-checked about every 50 ms.
    posted_.WaitUntil(&mutex_, std::min(deadline, now + std::chrono::milliseconds(50)));
    return true;
  }

  base::Mutex mutex_;
  base::CondVar posted_;
  std::multimap<double, std::string> answers_ QOR_GUARDED_BY(mutex_);
  std::deque<Event> events_ QOR_GUARDED_BY(mutex_);
  size_t unexpected_ QOR_GUARDED_BY(mutex_) = 0;
};

// The inbox exists before CreateInstance is called, so the instance gets its sink from the start.
// open_ is set only once creation has returned.
Page::Page(Session& session) : session_(session), inbox_(std::make_shared<Inbox>()) {
  instance_ = webrt::Runtime::Get().CreateInstance(session.extension(), inbox_);
  open_ = true;
}

Page::~Page() { Close(); }

// Safe to call repeatedly; an explicit Close followed by the destructor destroys the instance
// once.
void Page::Close() {
  if (!open_) return;
  open_ = false;
  webrt::Runtime::Get().DestroyInstance(instance_);
}

std::string Page::SendRaw(const std::string& text) {
  if (!open_) throw CheckFailed("message to a closed page");
  // After a SIGINT no new command goes out, but the restores' do.
  if (InterruptRequested() && !Restoring()) throw Interrupted();
  webrt::SyncReply reply = webrt::Runtime::Get().SendSyncMessage(instance_, text);
  // Exactly one answer is required: 0 means the sync message went unanswered, and more than one
  // means it was answered repeatedly. Only the first 200 characters of the message are quoted.
  if (reply.count != 1) {
    throw CheckFailed("a sync message was answered " + std::to_string(reply.count) +
                      " times: " + text.substr(0, 200));
  }
  return reply.text;
}

Reply Page::Sync(const std::string& command, const picojson::object& args) {
  picojson::object message;
  message["cmd"] = Str(command);
  message["args"] = picojson::value(args);
  return ParseReply(SendRaw(picojson::value(message).serialize()));
}

// Callback ids start at 1 and rise per page. `args` is taken by value, so the caller's object does
// not gain the callbackId.
Reply Page::Async(const std::string& command, picojson::object args) {
  double id = ++next_callback_id_;
  args["callbackId"] = Num(id);
  std::string immediate = Sync(command, args).raw;
  // The comparison is textual: a queued call must reply exactly "{}". Any other reply, such as an
  // immediate error, is returned as the answer and nothing is awaited.
  if (immediate != "{}") return ParseReply(immediate);
  std::string posted;
  if (!inbox_->TakeAnswer(id, session_.options().timeout_ms, &posted)) {
    throw CheckFailed(command + " posted no answer within " +
                      std::to_string(session_.options().timeout_ms) + " ms");
  }
  return ParseReply(posted);
}

Reply Page::Call(const std::string& command, const picojson::object& args) {
  return IsAsync(command) ? Async(command, args) : Sync(command, args);
}

// Always sent sync. The result must be a number of at least 1: 0 or a string "3" is rejected, and
// 3.7 is truncated to handle 3.
int Page::Create(const std::string& command, const picojson::object& args) {
  Reply reply = Sync(command, args);
  if (!reply.ok()) throw CheckFailed(command + " failed: " + reply.Describe());
  if (!reply.result.is<double>() || reply.result.get<double>() < 1) {
    throw CheckFailed(command + " answered no handle: " + reply.raw);
  }
  return static_cast<int>(reply.result.get<double>());
}

std::vector<Event> Page::TakeEvents() { return inbox_->TakeEvents(); }

bool Page::WaitForEvents(size_t count, int timeout_ms) {
  return inbox_->WaitForEvents(count, timeout_ms);
}

size_t Page::unexpected_posts() const { return inbox_->unexpected(); }

bool Page::IsAsync(const std::string& command) { return AsyncCommands().count(command) != 0; }

std::unique_ptr<Session> OpenSession(const Options& options, const std::string& library) {
  webrt::Runtime& runtime = webrt::Runtime::Get();
  webrt::ExtensionInfo info;
  try {
    info = runtime.Load(library);
  } catch (const webrt::RuntimeError& e) {
    throw std::runtime_error(e.what());
  }
  auto session = std::make_unique<Session>(options, info.id, info.javascript_api);
  // The monitor belongs to the session; Session's destructor sets the runtime's monitor back to
  // null.
  runtime.SetMonitor(&session->monitor());
  return session;
}

}  // namespace conformance
