// The platform log stand-in: formats each line and hands it to the installed
// sink, or writes it to stderr when the level in QOR_LOG_LEVEL lets it pass.
//
// The hot question "would this line go anywhere?" is answered from two
// atomics so that a filtered line costs almost nothing. A line counts itself
// into the installed sink under the slot's lock and calls it without the lock,
// so lines of several threads reach the sink at once. Replacing the sink
// retires the old one to new lines first and then waits only for the lines
// already inside it: once PlatformSim_SetLogSink returns no thread is inside
// the old sink, however steadily other threads log.

#include <dlog.h>
#include <platform_sim.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "base/mutex.h"

namespace {

constexpr int kDefaultLevel = DLOG_ERROR;
constexpr int kInvalidParameter = -EINVAL;

int ParseLevel(const char* text) {
  if (text == nullptr || *text == '\0') return kDefaultLevel;
  static const struct {
    const char* name;
    int level;
  } kNames[] = {
      {"verbose", DLOG_VERBOSE}, {"debug", DLOG_DEBUG}, {"info", DLOG_INFO},
      {"warn", DLOG_WARN},       {"error", DLOG_ERROR}, {"fatal", DLOG_FATAL},
      {"silent", DLOG_SILENT},
  };
  for (const auto& entry : kNames) {
    if (strcasecmp(text, entry.name) == 0) return entry.level;
  }
  char* end = nullptr;
  long number = strtol(text, &end, 10);
  if (end != text && *end == '\0' && number >= DLOG_UNKNOWN && number <= DLOG_SILENT) {
    return static_cast<int>(number);
  }
  return kDefaultLevel;
}

// Read once, at the first question; later changes of the environment are not
// seen (the real log daemon reads its configuration at start as well).
int Level() {
  static const int level = ParseLevel(getenv("QOR_LOG_LEVEL"));
  return level;
}

bool LevelAllows(int prio) {
  const int level = Level();
  return level < DLOG_SILENT && prio >= level;
}

char PriorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  if (prio < DLOG_UNKNOWN || prio > DLOG_SILENT) return '?';
  return kLetters[prio];
}

struct Sink {
  PlatformSim_LogSink function;
  void* user;
  // Lines inside the sink; guarded by the slot's mutex (the analysis cannot
  // name it from here).
  int lines_inside = 0;
};

struct SinkSlot {
  base::Mutex mutex;
  base::CondVar line_left;  // a line left a retired sink
  std::unique_ptr<Sink> sink QOR_GUARDED_BY(mutex);
  // Mirrors sink != nullptr for the lock-free level question.
  std::atomic<bool> installed{false};
  // The lowest priority a sink gets.
  std::atomic<int> sink_level{0};
};

SinkSlot& Slot() {
  // Never destroyed: threads may still log while the process exits.
  static SinkSlot* slot = new SinkSlot();
  return *slot;
}

// Set while this thread runs inside a sink: a line logged from a sink goes to
// the default output instead of recursing into the sink.
thread_local bool t_in_sink = false;

struct InSink {
  InSink() { t_in_sink = true; }
  ~InSink() { t_in_sink = false; }
  InSink(const InSink&) = delete;
  InSink& operator=(const InSink&) = delete;
};

void WriteDefault(int prio, const char* tag, const char* text) {
  if (!LevelAllows(prio)) return;
  // One fwrite per line: lines of concurrent threads do not interleave.
  std::string line;
  line.reserve(strlen(tag) + strlen(text) + 4);
  line += PriorityLetter(prio);
  line += '/';
  line += tag;
  line += ": ";
  line += text;
  line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
}

void Emit(int prio, const char* tag, const char* text) {
  if (!t_in_sink) {
    SinkSlot& slot = Slot();
    slot.mutex.Lock();
    Sink* sink = slot.sink.get();
    if (sink != nullptr) {
      ++sink->lines_inside;
      slot.mutex.Unlock();
      {
        InSink guard;
        sink->function(prio, tag, text, sink->user);
      }
      base::MutexLock lock(&slot.mutex);
      // The slot no longer holding it means it was retired and is waited for.
      if (--sink->lines_inside == 0 && slot.sink.get() != sink) slot.line_left.SignalAll();
      return;
    }
    slot.mutex.Unlock();
  }
  WriteDefault(prio, tag, text);
}

}  // namespace

extern "C" {

int dlog_is_log_level_allowed(int prio) {
  SinkSlot& slot = Slot();
  if (slot.installed.load(std::memory_order_acquire)) {
    return prio >= slot.sink_level.load(std::memory_order_relaxed) ? 1 : 0;
  }
  return LevelAllows(prio) ? 1 : 0;
}

int __dlog_vprint(log_id_t log_id, int prio, const char* tag, const char* fmt, va_list ap) {
  (void)log_id;
  if (fmt == nullptr) return kInvalidParameter;
  if (!dlog_is_log_level_allowed(prio)) return 0;
  if (tag == nullptr) tag = "";

  char small[512];
  va_list retry;
  va_copy(retry, ap);
  int length = vsnprintf(small, sizeof(small), fmt, ap);
  if (length < 0) {
    va_end(retry);
    return kInvalidParameter;
  }
  if (static_cast<size_t>(length) < sizeof(small)) {
    va_end(retry);
    Emit(prio, tag, small);
    return length;
  }
  // Long lines are kept whole.
  std::string big(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&big[0], big.size(), fmt, retry);
  va_end(retry);
  big.resize(static_cast<size_t>(length));
  Emit(prio, tag, big.c_str());
  return length;
}

int __dlog_print(log_id_t log_id, int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = __dlog_vprint(log_id, prio, tag, fmt, ap);
  va_end(ap);
  return result;
}

void PlatformSim_SetLogSink(PlatformSim_LogSink sink, void* user) {
  SinkSlot& slot = Slot();
  base::MutexLock lock(&slot.mutex);
  std::unique_ptr<Sink> retired = std::move(slot.sink);
  if (sink != nullptr) slot.sink.reset(new Sink{sink, user});
  slot.installed.store(sink != nullptr, std::memory_order_release);
  while (retired != nullptr && retired->lines_inside > 0) slot.line_left.Wait(&slot.mutex);
}

void PlatformSim_SetLogSinkLevel(int32_t min_priority) {
  Slot().sink_level.store(min_priority, std::memory_order_relaxed);
}

}  // extern "C"
