/*
 * Writes TvData out as JSON and reads it back. ToJson lists every pipeline with its fields under a
 * "profile/screen" key. Apply parses outside the lock, then applies the text to a copy of the data
 * under the lock. The copy replaces the state only if every member is accepted, so one bad member
 * changes nothing. Unknown member names, wrong types and out-of-range numbers are rejected;
 * members the text omits keep their values.
 */
#include "tv_state.h"

#include <picojson.h>

#include <cstdint>

#include "json_util.h"

namespace qorsim {
namespace {

constexpr QORM_SPipeline kMainPipeline{1, 0};  // PROFILE_TYPE_MAIN, screen 0

// Ids are written as quoted decimal strings, and the parser below accepts them only in that form.
std::string IdOrNull(const std::optional<uint64_t>& id) {
  return id ? '"' + std::to_string(*id) + '"' : "null";
}

// All four modes are always written: {true,false,false,false} gives
// {"0":true,"1":false,"2":false,"3":false}.
std::string Mutes(const std::array<bool, kMuteModes>& mutes) {
  std::string out = "{";
  for (size_t k = 0; k < kMuteModes; ++k) {
    if (k) out += ',';
    out += '"' + std::to_string(k) + "\":" + (mutes[k] ? "true" : "false");
  }
  return out + '}';
}

bool IdOrNull(const picojson::value& v, std::optional<uint64_t>* out) {
  if (v.is<picojson::null>()) {
    out->reset();
    return true;
  }
  uint64_t id;
  // A bare JSON number is rejected; only a decimal string or null is accepted.
  if (!v.is<std::string>() || !ParseDecimal(v.get<std::string>(), &id)) return false;
  *out = id;
  return true;
}

bool ApplyMutes(const picojson::value& v, std::array<bool, kMuteModes>* mutes) {
  if (!v.is<picojson::object>()) return false;
  for (const auto& [key, flag] : v.get<picojson::object>()) {
    // Keys must be one digit below kMuteModes: "3" is taken, "4" or "03" fails; unlisted modes
    // keep their flags.
    if (key.size() != 1 || key[0] < '0' || key[0] >= '0' + static_cast<int>(kMuteModes) ||
        !flag.is<bool>()) {
      return false;
    }
    (*mutes)[key[0] - '0'] = flag.get<bool>();
  }
  return true;
}

// "1/0" gives profile 1, screen 0; "1/70000" fails because the screen exceeds 16 bits, and a key
// without '/' fails.
bool PipelineKey(const std::string& key, QORM_SPipeline* pipeline) {
  const size_t slash = key.find('/');
  uint64_t profile, screen;
  if (slash == std::string::npos || !ParseDecimal(key.substr(0, slash), &profile) ||
      !ParseDecimal(key.substr(slash + 1), &screen) || profile > UINT32_MAX ||
      screen > UINT16_MAX) {
    return false;
  }
  *pipeline = QORM_SPipeline{static_cast<uint32_t>(profile), static_cast<uint16_t>(screen)};
  return true;
}

// Members are applied one by one; an early failure leaves some already written, which only matters
// because callers pass a copy.
bool ApplyPipeline(const picojson::value& v, PipelineState* p) {
  if (!v.is<picojson::object>()) return false;
  for (const auto& [name, value] : v.get<picojson::object>()) {
    int64_t n;
    bool ok = true;
    if (name == "currentServiceId") {
      ok = IdOrNull(value, &p->current_service);
    } else if (name == "lumoServiceId") {
      ok = IdOrNull(value, &p->lumo_service);
    } else if (name == "videoMute") {
      ok = ApplyMutes(value, &p->video_mute);
    } else if (name == "audioMute") {
      ok = ApplyMutes(value, &p->audio_mute);
    } else if (name == "exclusiveSession") {
      ok = value.is<bool>();
      if (ok) {
        p->exclusive_session = value.get<bool>();
        // Resets the owner to 0, the value meaning the session was set from outside rather than by
        // an AV control.
        p->session_owner = 0;
      }
    } else if (name == "windowId") {
      ok = IntegralNumber(value, 0, UINT32_MAX, &n);
      if (ok) p->window_id = static_cast<uint32_t>(n);
    } else if (name == "defaultSize") {
      ok = value.is<bool>();
      if (ok) p->default_size = value.get<bool>();
    } else if (name == "sourceState") {
      ok = IntegralNumber(value, INT32_MIN, INT32_MAX, &n);  // as the TV modes
      if (ok) p->source_state = static_cast<int32_t>(n);
    } else if (name == "temporaryUnmute") {
      ok = value.is<bool>();
      if (ok) p->temporary_unmute = value.get<bool>();
    } else if (name == "childUnlockStatus") {
      ok = IntegralNumber(value, 0, 255, &n);
      if (ok) p->child_unlock_status = static_cast<uint8_t>(n);
    } else if (name == "zedariUnlockStatus") {
      ok = IntegralNumber(value, 0, 255, &n);
      if (ok) p->zedari_unlock_status = static_cast<uint8_t>(n);
    } else if (name == "ratingUnlockLevel") {
      ok = IntegralNumber(value, 0, 255, &n);
      // Stored as int32_t but limited to the byte range like the two statuses above.
      if (ok) p->rating_unlock_level = static_cast<int32_t>(n);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

bool ApplyAll(const picojson::value& root, TvData* data) {
  if (!root.is<picojson::object>()) return false;
  for (const auto& [name, value] : root.get<picojson::object>()) {
    if (name == "tvMode") {
      if (!value.is<picojson::object>()) return false;
      for (const auto& [member, number] : value.get<picojson::object>()) {
        int64_t n;
        // A television may report a mode newer than any table of names, so
        // every value the client type can carry is taken.
        if (member == "antennaMode" && IntegralNumber(number, INT32_MIN, INT32_MAX, &n)) {
          data->tv_mode.antennaMode = static_cast<int32_t>(n);
        } else if (member == "serviceMode" && IntegralNumber(number, INT32_MIN, INT32_MAX, &n)) {
          data->tv_mode.serviceMode = static_cast<int32_t>(n);
        } else {
          return false;
        }
      }
    } else if (name == "preferredLanguage") {
      if (!value.is<std::string>()) return false;
      const std::string& code = value.get<std::string>();
      // Exactly three lowercase letters: "eng" passes, "en" or "Eng" fails.
      if (code.size() != 3 ||
          code.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
        return false;
      }
      data->preferred_language = code;
    } else if (name == "pipelines") {
      if (!value.is<picojson::object>()) return false;
      for (const auto& [key, entry] : value.get<picojson::object>()) {
        QORM_SPipeline pipeline;
        // At() creates a missing pipeline, so a key like "2/1" adds an entry that ToJson lists
        // from then on.
        if (!PipelineKey(key, &pipeline) || !ApplyPipeline(entry, &data->At(pipeline))) {
          return false;
        }
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Creating the main pipeline here means a fresh or reset state always has a "1/0" entry.
TvData::TvData() { At(kMainPipeline); }

void TvState::Reset() {
  base::MutexLock lock(&mutex_);
  // Replaces everything, so pipelines added by Apply or At disappear and only the main one
  // remains.
  data_ = TvData();
}

std::string TvState::ToJson() {
  base::MutexLock lock(&mutex_);
  std::string out = "{\"tvMode\":{\"antennaMode\":" + std::to_string(data_.tv_mode.antennaMode) +
                    ",\"serviceMode\":" + std::to_string(data_.tv_mode.serviceMode) +
                    "},\"pipelines\":{";
  bool first = true;
  // The map orders pipelines by profile type, then screen id, so the output order is stable.
  for (const auto& [key, p] : data_.pipelines) {
    if (!first) out += ',';
    first = false;
    out += '"' + std::to_string(key.first) + '/' + std::to_string(key.second) + "\":{";
    out += "\"currentServiceId\":" + IdOrNull(p.current_service);
    out += ",\"videoMute\":" + Mutes(p.video_mute);
    out += ",\"audioMute\":" + Mutes(p.audio_mute);
    out += ",\"exclusiveSession\":" + std::string(p.exclusive_session ? "true" : "false");
    out += ",\"windowId\":" + std::to_string(p.window_id);
    out += ",\"sourceState\":" + std::to_string(p.source_state);
    out += ",\"childUnlockStatus\":" + std::to_string(p.child_unlock_status);
    out += ",\"zedariUnlockStatus\":" + std::to_string(p.zedari_unlock_status);
    out += ",\"ratingUnlockLevel\":" + std::to_string(p.rating_unlock_level);
    out += ",\"lumoServiceId\":" + IdOrNull(p.lumo_service);
    out += ",\"defaultSize\":" + std::string(p.default_size ? "true" : "false");
    out += ",\"temporaryUnmute\":" + std::string(p.temporary_unmute ? "true" : "false");
    out += '}';
  }
  out += "},\"preferredLanguage\":\"" + data_.preferred_language + "\"}";
  return out;
}

int32_t TvState::Apply(const std::string& json) {
  picojson::value root;
  std::string error;
  // Parsing happens before the lock is taken, so malformed text never holds the mutex.
  if (!ParseJson(json, &root, &error)) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&mutex_);
  // Changes go into a copy, so a member rejected halfway leaves data_ untouched.
  TvData changed = data_;
  if (!ApplyAll(root, &changed)) return QORM_ERROR_INVALID_PARAMETER;
  data_ = std::move(changed);
  return QORM_ERROR_NONE;
}

}  // namespace qorsim
