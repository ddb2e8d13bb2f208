#include "qor/SignalSubscriber.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <unordered_map>

#include "base/json_text.h"
#include "base/mutex.h"
#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {

using SignalDataMap = std::multimap<int, SignalSubscriber::SignalUserData>;

HandleRegistry<SignalSubscriberTraits>& signalSubscriberMap = SignalSubscriber::Module::registry();

// The registrations handed to the client library.
//
// Lifetime rule: an entry outlives every callback the client library can
// still make with it. The address of an entry's SignalUserData is the user
// data of its registration, so the map is node-based and an entry never
// moves. An entry is freed only once the library has accepted the destroy of
// its subscriber (the library then no longer calls back with it). When the
// library refuses a destroy, at a destroy command or at the teardown, the
// subscriber may still call back: its entries move, node and all, to
// `graveyard`, which is never freed. Both are maps of the same kind, so an
// entry moves between them as a node, without an allocation (the teardown
// does it inside a destructor).
//
// Guard: `mutex` guards `entries` and `graveyard`, and is held across each
// whole signal command (lookup, client call, bookkeeping), so a destroy or a
// teardown can never interleave with an add. Callbacks never take it: they
// read only the SignalUserData they carry.
//
// `listeners_mutex` guards the listeners callbacks may reach, the count of
// callbacks inside each, and the `listener` field of every SignalUserData. A
// callback holds it only to look its listener up and count itself in, and
// again to count itself out: never while inside the listener, so no thread
// ever holds it twice (a delivery may nest inside another on the client
// library's thread) and any number of callbacks run at once.
// UnregisterListener closes its listener to new callbacks first and then
// waits only for those already inside it, so a close ends however steadily
// signals keep coming to this or any other listener.
//
// Lock order: `mutex`, then the registry's lock, then `listeners_mutex`,
// stated on `mutex` for the analysis. It checks the order inside one
// function; the registry takes its lock inside its own members, where the
// caller's locks are out of its sight, so for the registry the order holds
// by the rule that only this file's signal commands and teardown hold
// `mutex` around a registry call, and the registry never calls back into
// them. Both live for the whole process (never destroyed), as the library
// may call back while the process exits.
struct SignalData {
  base::Mutex mutex QOR_ACQUIRED_BEFORE(signalSubscriberMap.LockForOrdering(), listeners_mutex);
  SignalDataMap entries QOR_GUARDED_BY(mutex);
  SignalDataMap graveyard QOR_GUARDED_BY(mutex);

  struct Presence {
    int callbacks_inside = 0;
    bool closing = false;
  };
  base::Mutex listeners_mutex;
  base::CondVar callback_left;  // a callback left a closing listener
  std::unordered_map<SignalSubscriber::QorSignalListener*, Presence> listeners
      QOR_GUARDED_BY(listeners_mutex);
};

SignalData& m_signalData() {
  static SignalData* data = new SignalData();
  return *data;
}

// Moves the entries of `handle` to the graveyard.
void BuryEntries(SignalData& data, int handle) QOR_REQUIRES(data.mutex) {
  auto range = data.entries.equal_range(handle);
  for (auto it = range.first; it != range.second;) {
    auto next = std::next(it);
    data.graveyard.insert(data.entries.extract(it));
    it = next;
  }
}

// The event text is byte for byte what the JSON library's compact
// serialisation gives for the same object: members in key order, integral
// numbers in plain decimal (as the library prints every integral number below
// 2^53), strings with the library's escapes. Signals come in bursts; building
// the object and the library's printf-based number and escape formatting cost
// several times more than the rest of a delivery, and so did growing a string
// piece by piece.
//
// Writes into a buffer the caller sized for the longest text it writes plus
// the 24 characters a number may take, so nothing here checks room.
class TextWriter {
 public:
  explicit TextWriter(char* buffer) : end_(buffer) {}

  template <size_t N>
  void Put(const char (&literal)[N]) {
    std::memcpy(end_, literal, N - 1);
    end_ += N - 1;
  }
  void Put(char c) { *end_++ = c; }
  // 24 characters hold any 64-bit number.
  void Integer(int64_t value) { end_ = std::to_chars(end_, end_ + 24, value).ptr; }
  void Unsigned(uint64_t value) { end_ = std::to_chars(end_, end_ + 24, value).ptr; }
  // The JSON library's string escapes, for raw bytes: at most 6 characters
  // per byte.
  void Escaped(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) end_ += base::EscapeJsonByte(bytes[i], end_);
  }
  char* end() const { return end_; }

 private:
  char* end_;
};

template <typename T>
T ReadAt(const unsigned char* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

void WriteSignalData(TextWriter& text, const void* payload) {
  text.Put('{');
  if (payload != nullptr) {
    // Four overlaid views of the same 8 bytes, in the platform's byte order.
    unsigned char bytes[8];
    std::memcpy(bytes, payload, sizeof(bytes));
    text.Put("\"c\":\"");
    text.Escaped(bytes, sizeof(bytes));
    text.Put("\",\"l\":[");
    text.Integer(ReadAt<int32_t>(bytes, 0));
    text.Put(',');
    text.Integer(ReadAt<int32_t>(bytes, 4));
    text.Put("],\"ll\":\"");
    text.Unsigned(ReadAt<uint64_t>(bytes, 0));
    text.Put("\",\"s\":[");
    for (size_t i = 0; i < 4; ++i) {
      if (i != 0) text.Put(',');
      text.Integer(ReadAt<int16_t>(bytes, 2 * i));
    }
    text.Put(']');
  }
  text.Put('}');
}

}  // namespace

SignalSubscriber::QorSignalListener::~QorSignalListener() = default;

Task SignalSubscriber::SignalSubscriberDestroy(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("subscriberHandle");
  return [handle] {
    LoggerI("[signalSubscriberDestroy] %d", handle);
    SignalData& data = m_signalData();
    base::MutexLock lock(&data.mutex);
    bool erased = false;
    QORResult result = signalSubscriberMap.Destroy(handle, &erased);
    if (result.IsSuccess()) {
      data.entries.erase(handle);
    } else if (erased) {
      // The handle is gone, but the library refused to let go of the
      // subscriber: its callbacks may still come.
      BuryEntries(data, handle);
    }
    return result;
  };
}

Task SignalSubscriber::AddReceivedSignalCallback(const picojson::value& args,
                                                 QorSignalListener* listener) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("subscriberHandle");
  QORM_ESignal signal = static_cast<QORM_ESignal>(helper.GetArg<int>("signal"));
  QORM_SPipeline pipeline = helper.GetArg<QORM_SPipeline>("pipeline");
  int watch_id = helper.GetArg<int>("watchId");
  return [handle, signal, pipeline, watch_id, listener] {
    SignalData& data = m_signalData();
    base::MutexLock lock(&data.mutex);
    Ref subscriber = Module::Lookup(handle);
    LoggerI("[AddReceivedSignalCallback]");
    ClientCall call("[AddReceivedSignalCallback]");
    call.Require("signalSubscriber nullptr!", subscriber);
    if (call.code() != 0) return call.Answer();

    // Stored before the call: its address is the registration's user data,
    // and a failed add keeps its entry.
    auto entry = data.entries.emplace(handle, SignalUserData(handle, watch_id, listener));
    LoggerI("call QORM_ISignalSubscriber_Add_ReceivedSignal_Cb");
    QORM_EError ret = QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(
        subscriber.get(), signal, pipeline, m_signalReceived_Cb, &entry->second);
    LoggerI("after call  QORM_ISignalSubscriber_Add_ReceivedSignal_Cb ret: %d", ret);
    if (ret != 0) return EmptyResult(ret);
    LoggerI("[AddReceivedSignalCallback] no error");
    return SuccessResult(picojson::value(static_cast<double>(watch_id)));
  };
}

Task SignalSubscriber::RemoveReceivedSignalCallback(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("subscriberHandle");
  QORM_ESignal signal = static_cast<QORM_ESignal>(helper.GetArg<int>("signal"));
  QORM_SPipeline pipeline = helper.GetArg<QORM_SPipeline>("pipeline");
  return [handle, signal, pipeline] {
    base::MutexLock lock(&m_signalData().mutex);
    Ref subscriber = Module::Lookup(handle);
    // The entries stay: removal is keyed by signal and pipeline, not by
    // registration, and they are freed with their subscriber.
    return ClientCall("[RemoveReceivedSignalCallback]")
        .Require("signalSubscriber nullptr!", subscriber)
        .Call("QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb",
              [&] {
                return QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(
                    subscriber.get(), signal, pipeline, m_signalReceived_Cb);
              })
        .Answer();
  };
}

template <>
void HandleModule<SignalSubscriberTraits>::Dispose() {
  // Runs inside a destructor: nothing here allocates (BuryEntries moves
  // nodes, clear frees).
  SignalData& data = m_signalData();
  base::MutexLock lock(&data.mutex);
  signalSubscriberMap.Dispose([&data](int handle, QORM_ISignalSubscriber) {
    data.mutex.AssertHeld();  // held around the whole Dispose above
    BuryEntries(data, handle);
  });
  // Every entry left belongs to a subscriber the teardown just destroyed.
  data.entries.clear();
}

picojson::value SignalSubscriber::ConvertSignalDataToJson(const void* payload) {
  // Read back from the event's own text, so that what a page receives and
  // this value can never differ.
  char buffer[EventMessage::kCapacity];
  TextWriter text(buffer);
  WriteSignalData(text, payload);
  picojson::value data;
  std::string error;
  picojson::parse(data, static_cast<const char*>(buffer), static_cast<const char*>(text.end()),
                  &error);
  // Never taken while WriteSignalData writes JSON that fits the buffer; kept so
  // that a fault there answers an empty object rather than a wrong one.
  if (!error.empty()) {
    LoggerE("[ConvertTSSiganlDataToJson] %s", error.c_str());
    return picojson::value(picojson::object());
  }
  return data;
}

SignalSubscriber::EventMessage::EventMessage(QORM_ESignal signal, int32_t watch_id,
                                             const void* payload) {
  TextWriter text(text_);
  text.Put("{\"data\":");
  WriteSignalData(text, payload);
  text.Put(",\"listenerId\":\"SignalListener\",\"signal\":");
  text.Unsigned(signal);
  text.Put(",\"watchId\":");
  text.Integer(watch_id);
  text.Put('}');
  size_ = static_cast<size_t>(text.end() - text_);
  text.Put('\0');
}

void SignalSubscriber::RegisterListener(QorSignalListener* listener) {
  SignalData& data = m_signalData();
  base::MutexLock lock(&data.listeners_mutex);
  data.listeners.emplace(listener, SignalData::Presence());
}

void SignalSubscriber::UnregisterListener(QorSignalListener* listener) {
  // A new listener may later live at the same address, so every registration
  // still naming this one forgets it.
  SignalData& data = m_signalData();
  base::MutexLock data_lock(&data.mutex);
  base::MutexLock lock(&data.listeners_mutex);
  for (auto& entry : data.entries) {
    if (entry.second.listener == listener) entry.second.listener = nullptr;
  }
  for (auto& entry : data.graveyard) {
    if (entry.second.listener == listener) entry.second.listener = nullptr;
  }
  // The signal commands need not wait for the callbacks still inside.
  data_lock.Unlock();
  auto it = data.listeners.find(listener);
  if (it == data.listeners.end()) return;
  it->second.closing = true;
  while (it->second.callbacks_inside > 0) data.callback_left.Wait(&data.listeners_mutex);
  data.listeners.erase(it);
}

void SignalSubscriber::m_signalReceived_Cb(QORM_ESignal signal, QORM_SPipeline pipeline,
                                           void* payload, void* user_data) {
  LoggerI("[m_signalReceived_Cb]");
  // The library hands back what we registered, never NULL; a guard, not a path.
  if (user_data == nullptr) return;
  SignalUserData* record = static_cast<SignalUserData*>(user_data);
  LoggerI("[m_signalReceived_Cb] handle: %d signal: %d", record->handle, static_cast<int>(signal));

  // Runs on the client library's thread: nothing may unwind into it.
  SignalData& data = m_signalData();
  QorSignalListener* listener;
  {
    base::MutexLock lock(&data.listeners_mutex);
    listener = record->listener;
    auto it = data.listeners.find(listener);
    if (listener == nullptr || it == data.listeners.end() || it->second.closing) {
      LoggerD("[m_signalReceived_Cb] listener is gone, signal dropped");
      return;
    }
    ++it->second.callbacks_inside;
  }
  try {
    listener->OnSignal(signal, pipeline, payload, record);
  } catch (const std::exception& e) {
    LoggerE("[m_signalReceived_Cb] signal %d dropped: %s", static_cast<int>(signal), e.what());
  }
  // The entry stays while a callback is inside: its listener's close waits.
  base::MutexLock lock(&data.listeners_mutex);
  SignalData::Presence& presence = data.listeners.find(listener)->second;
  if (--presence.callbacks_inside == 0 && presence.closing) data.callback_left.SignalAll();
}

}  // namespace qor
}  // namespace extension
