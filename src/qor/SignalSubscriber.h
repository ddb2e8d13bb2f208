// Signal subscriber: subscriptions to the TV daemon's signals and the
// conversion of each occurrence into an event for the page.
#ifndef QOR_SIGNALSUBSCRIBER_H_
#define QOR_SIGNALSUBSCRIBER_H_

#include <picojson.h>
#include <qor_api.h>

#include <cstdint>
#include <string>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: a subscriber's handle leaves the registry whatever the
// library's destroy answers.
struct SignalSubscriberTraits {
  using Object = QORM_ISignalSubscriber;
  static constexpr const char* kModule = "SignalSubscriber";
  static constexpr const char* kCreateTag = "[signalSubscriberCreate]";
  static constexpr const char* kDestroyTag = "[signalSubscriberDestroy]";
  static constexpr const char* kCreateFunction = "QORM_ISignalSubscriber_Create";
  static constexpr const char* kHandleArg = "subscriberHandle";
  static constexpr bool kLogBuilders = true;
  static constexpr bool kEraseOnFailedDestroy = true;
  static Object Create() { return QORM_ISignalSubscriber_Create(); }
  static QORM_EError Destroy(Object object) { return QORM_ISignalSubscriber_Destroy(object); }
};

// The teardown also frees the signal registrations of the subscribers it
// destroyed and keeps those of the ones the library refused to let go.
template <>
void HandleModule<SignalSubscriberTraits>::Dispose();

class SignalSubscriber : public HandleModule<SignalSubscriberTraits> {
 public:
  struct SignalUserData;

  // Who receives a signal: the QORManager of the page that added the callback.
  class QorSignalListener {
   public:
    virtual void OnSignal(QORM_ESignal signal, QORM_SPipeline pipeline, void* payload,
                          SignalUserData* user_data) = 0;
    virtual ~QorSignalListener();
  };

  // The user data of one registration with the client library; its address is
  // what the library hands back to m_signalReceived_Cb.
  struct SignalUserData {
    SignalUserData() : handle(0), watchId(0), listener(nullptr) {}
    SignalUserData(int handle_, int watch_id, QorSignalListener* listener_)
        : handle(handle_), watchId(watch_id), listener(listener_) {}
    int handle;
    int watchId;
    // Guarded by the listener lock of SignalSubscriber.cc; private to that
    // source, so the analysis cannot name it here.
    QorSignalListener* listener;
  };

  static Builder SignalSubscriberDestroy;
  static Task AddReceivedSignalCallback(const picojson::value& args, QorSignalListener* listener);
  static Builder RemoveReceivedSignalCallback;

  // The four views of an 8-byte payload: {"c", "l", "ll", "s"}. A NULL
  // payload gives an empty object.
  static picojson::value ConvertSignalDataToJson(const void* payload);

  // The event message posted for one delivery, written in place: signals come
  // in bursts, and the text fits a fixed buffer (no allocation).
  class EventMessage {
   public:
    EventMessage(QORM_ESignal signal, int32_t watch_id, const void* payload);
    EventMessage(const EventMessage&) = delete;
    EventMessage& operator=(const EventMessage&) = delete;
    const char* c_str() const { return text_; }
    size_t size() const { return size_; }

    // The longest event is 229 characters: eight payload bytes written as
    // "\u00XX" (48), the widest numbers (two 32-bit, one 64-bit, four 16-bit,
    // the signal and the watch id: 87) and the fixed text (94). The rest is
    // room for the number writer's 24-character window and the final NUL.
    static constexpr size_t kCapacity = 256;

   private:
    char text_[kCapacity];
    size_t size_;
  };

  // A listener is reachable by callbacks only between these two calls; the
  // manager leaves before it is destroyed, and Unregister waits for callbacks
  // that are inside it.
  static void RegisterListener(QorSignalListener* listener);
  static void UnregisterListener(QorSignalListener* listener);

  static void m_signalReceived_Cb(QORM_ESignal signal, QORM_SPipeline pipeline, void* payload,
                                  void* user_data);
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_SIGNALSUBSCRIBER_H_
