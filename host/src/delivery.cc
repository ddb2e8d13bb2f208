#include "delivery.h"

#include <utility>

namespace qorhost {

namespace {
// Finalize data: keeps the channel's state reachable until Node is done with
// the thread-safe function, whoever drops the channel first.
struct Holder {
  std::weak_ptr<Channel> channel;
};
}  // namespace

std::shared_ptr<Channel> Channel::Create(napi_env env, napi_value function, const char* name) {
  std::shared_ptr<Channel> channel(new Channel());
  napi_value resource_name = String(env, name);
  auto* holder = new Holder{channel};
  napi_threadsafe_function tsfn = nullptr;
  napi_status status = napi_create_threadsafe_function(
      env, function, nullptr, resource_name, /*max_queue_size=*/0, /*initial_thread_count=*/1,
      holder, &Channel::Finalize, nullptr, &Channel::CallJs, &tsfn);
  if (status != napi_ok) {
    delete holder;
    throw NapiError("Node-API call failed: create_threadsafe_function");
  }
  napi_unref_threadsafe_function(env, tsfn);
  channel->function_ = tsfn;
  return channel;
}

Channel::~Channel() { Close(); }

bool Channel::Send(std::unique_ptr<Item> item) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (function_ == nullptr) return false;
  // Nonblocking on an unbounded queue: never waits for the event loop, which
  // may itself be waiting for this thread (a page closing).
  if (napi_call_threadsafe_function(function_, item.get(), napi_tsfn_nonblocking) != napi_ok) {
    return false;
  }
  item.release();
  return true;
}

void Channel::Ref(napi_env env, bool keep_alive) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (function_ == nullptr || referenced_ == keep_alive) return;
  if (keep_alive) {
    napi_ref_threadsafe_function(env, function_);
  } else {
    napi_unref_threadsafe_function(env, function_);
  }
  referenced_ = keep_alive;
}

void Channel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (function_ == nullptr) return;
  napi_release_threadsafe_function(function_, napi_tsfn_release);
  function_ = nullptr;
}

void Channel::CallJs(napi_env env, napi_value function, void*, void* data) {
  std::unique_ptr<Item> item(static_cast<Item*>(data));
  // Node passes no env while it tears the function down: just free the item.
  if (env == nullptr || function == nullptr || !item->Accept()) return;
  try {
    std::vector<napi_value> arguments = item->Arguments(env);
    napi_status status = napi_call_function(env, Undefined(env), function, arguments.size(),
                                            arguments.data(), nullptr);
    if (status == napi_pending_exception) {
      // What a page's callback throws is the page's uncaught error, as a
      // browser reports it; Node raises 'uncaughtException'.
      napi_value error;
      napi_get_and_clear_last_exception(env, &error);
      napi_fatal_exception(env, error);
    }
  } catch (const std::exception& e) {
    napi_throw_error(env, nullptr, e.what());
  }
}

void Channel::Finalize(napi_env, void* finalize_data, void*) {
  std::unique_ptr<Holder> holder(static_cast<Holder*>(finalize_data));
  if (std::shared_ptr<Channel> channel = holder->channel.lock()) {
    std::lock_guard<std::mutex> lock(channel->mutex_);
    channel->function_ = nullptr;
  }
}

}  // namespace qorhost
