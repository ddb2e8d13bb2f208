// Carries text from any thread to a JS function on the Node event loop,
// through a Node-API thread-safe function.
#ifndef QOR_HOST_DELIVERY_H_
#define QOR_HOST_DELIVERY_H_

#include <memory>
#include <mutex>
#include <string>

#include "napi_util.h"

namespace qorhost {

// One thread-safe function and whether it may still be used. Node finalizes
// the function at environment teardown on its own, so every use goes through
// the lock and checks that the function is still there.
class Channel {
 public:
  // What reaches the JS side; `Accept` runs on the event loop just before
  // the JS function would be called and may drop the item.
  struct Item {
    virtual ~Item() = default;
    virtual bool Accept() { return true; }
    virtual std::vector<napi_value> Arguments(napi_env env) = 0;
  };

  // Creates the thread-safe function around `function`; it does not keep
  // the event loop alive until Ref(true).
  static std::shared_ptr<Channel> Create(napi_env env, napi_value function, const char* name);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Any thread. Takes ownership; false (and the item dropped) once the
  // channel is closed.
  bool Send(std::unique_ptr<Item> item);
  // Event-loop thread only.
  void Ref(napi_env env, bool keep_alive);
  // Any thread; later Sends are dropped. Items already queued still reach
  // Accept, which decides.
  void Close();

 private:
  Channel() = default;
  static void CallJs(napi_env env, napi_value function, void* context, void* data);
  static void Finalize(napi_env env, void* finalize_data, void* finalize_hint);

  std::mutex mutex_;
  napi_threadsafe_function function_ = nullptr;  // guarded by mutex_; null once closed
  bool referenced_ = false;                      // guarded by mutex_
};

}  // namespace qorhost

#endif  // QOR_HOST_DELIVERY_H_
