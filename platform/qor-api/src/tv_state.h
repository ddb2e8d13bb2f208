// The state of the simulated television: its TV mode, the preferred
// language, and per pipeline the current service, mutes, the exclusive AV
// session, the video window, temporary unlocks and the source state.
//
// Guard: one mutex around all of it; every access goes through With(), which
// runs a function under the lock. The state is small and every operation on
// it is short, so one lock keeps related changes (a tune and its signals,
// say) atomic without a lock order to get wrong. Signals may be posted from
// inside With(); the signal hub never takes this lock.
#ifndef QOR_SIM_TV_STATE_H_
#define QOR_SIM_TV_STATE_H_

#include <qor_api.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/mutex.h"

namespace qorsim {

// TV modes: antenna modes 0 to kLastAntennaMode, service modes
// kAnyServiceMode to kLastServiceMode; kAutoMode in either asks for the
// television's own.
constexpr int32_t kAutoMode = -2;
constexpr int32_t kAnyServiceMode = -1;  // SERVICE_MODE_UNKNOWN: every standard
constexpr int32_t kLastAntennaMode = 2;
constexpr int32_t kLastServiceMode = 52;

constexpr size_t kMuteModes = 4;  // normal, master, channel lock, playback loading
constexpr int32_t kSourceStateSignalOk = 1;
constexpr int32_t kSourceStateNoSignal = 2;

struct PipelineState {
  std::optional<uint64_t> current_service;
  // The streaming service; unset: the current service.
  std::optional<uint64_t> lumo_service;
  std::array<bool, kMuteModes> video_mute{};
  std::array<bool, kMuteModes> audio_mute{};
  bool exclusive_session = false;
  uint64_t session_owner = 0;  // serial of the AV control that opened it; 0: set from outside
  uint32_t window_id = 0;
  bool default_size = true;
  int32_t source_state = kSourceStateSignalOk;
  bool temporary_unmute = false;
  uint8_t child_unlock_status = 0;
  uint8_t zedari_unlock_status = 0;
  int32_t rating_unlock_level = 0;
};

struct TvData {
  QORM_STvMode tv_mode{0, 1};  // air, DVB
  std::string preferred_language = "eng";
  std::map<std::pair<uint32_t, uint16_t>, PipelineState> pipelines;

  TvData();
  PipelineState& At(QORM_SPipeline pipeline) {
    return pipelines[{pipeline.profileType, pipeline.screenId}];
  }
};

class TvState {
 public:
  template <typename F>
  auto With(F&& f) {
    base::MutexLock lock(&mutex_);
    return f(data_);
  }

  void Reset();
  std::string ToJson();
  // 0, or -22 when the text is not JSON of the state's shape (nothing is
  // changed then).
  int32_t Apply(const std::string& json);

 private:
  base::Mutex mutex_;
  TvData data_ QOR_GUARDED_BY(mutex_);
};

}  // namespace qorsim

#endif  // QOR_SIM_TV_STATE_H_
