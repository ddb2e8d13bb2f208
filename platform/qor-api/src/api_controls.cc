// AV, video, lock and source control of a pipeline.
#include <qor_api.h>

#include "api_util.h"

using namespace qorsim;

namespace {

// Creates a pipeline object; its pipeline appears in the TV state.
template <typename T>
T* CreateForPipeline(Fn fn, QORM_SPipeline pipeline) {
  // Enter runs before anything else, and its fault is handed on to CreateObject, which decides the
  // result. The pipeline is entered into the TV state only when Enter reported no fault.
  auto fault = Enter(fn, pipeline);
  if (!fault) Sim().tv().With([&](TvData& d) { d.At(pipeline); });
  return CreateObject<T>(fault, pipeline);
}

// Runs `change` on the state of a live object's pipeline; -22 for an object
// that is not live.
template <typename T, typename Change>
QORM_EError OnPipeline(const std::shared_ptr<T>& object, Change change) {
  // A null object means Live found no live object for the handle. Every accessor below calls Live,
  // then Enter, then OnPipeline, and does not check the object itself, so a dead handle becomes
  // -22 here. That happens only after Enter has reported no fault.
  if (!object) return QORM_ERROR_INVALID_PARAMETER;
  // The change runs inside tv().With, under the TV state lock that Tune also posts its signals
  // under. A read, a write and any signal posted from the change therefore form one step.
  return Sim().tv().With([&](TvData& d) { return change(d.At(object->pipeline)); });
}

// Mutes are reported with the mode in bytes 0-3 and the flag in bytes 4-7.
QORM_EError Mute(Fn fn, QORM_ESignal signal, bool video, QORM_IAVControl av, QORM_EMuteMode mode,
                 bool onoff) {
  // Live is looked up before Enter so that Obj can pass both the raw handle and its live object,
  // which may be null.
  auto a = Live(av);
  if (auto fault = Enter(fn, Obj(av, a), Unsigned(mode), Flag(onoff))) return *fault;
  // The mode indexes the video_mute and audio_mute arrays, so it is bounds-checked before
  // OnPipeline. A fault from Enter still wins over this check.
  if (mode >= kMuteModes) return QORM_ERROR_INVALID_PARAMETER;
  return OnPipeline(a, [&](PipelineState& p) {
    (video ? p.video_mute : p.audio_mute)[mode] = onoff;
    // The mode fills the low 32 bits and the flag sits at bit 32. For example, mode 2 with onoff
    // true gives 2 | (1 << 32) = 0x100000002, while mode 2 with onoff false gives 2.
    const uint64_t payload = mode | (static_cast<uint64_t>(onoff ? 1 : 0) << 32);
    // The signal is posted inside the change, so it always follows the state update it reports,
    // and no other change on this state can slip between them.
    Sim().signals().Post({MakeEmission(signal, a->pipeline, payload)});
    return QORM_ERROR_NONE;
  });
}

}  // namespace

QORM_IAVControl QORM_IAVControl_Create(QORM_SPipeline pipeline) {
  return CreateForPipeline<QORM_IAVControl_>(Fn::IAVControl_Create, pipeline);
}

// An exclusive session the control still holds ends with it.
QORM_EError QORM_IAVControl_Destroy(QORM_IAVControl av) {
  // The live object is taken before Enter so that the call can pass it. Enter's fault still comes
  // before any removal.
  auto a = Live(av);
  if (auto fault = Enter(Fn::IAVControl_Destroy, Obj(av, a))) return *fault;
  // Remove returns the object it took out. A handle that is not registered, or one already removed
  // by another call, gives null and so -22.
  auto removed = Sim().objects().Remove<QORM_IAVControl_>(av);
  if (!removed) return QORM_ERROR_INVALID_PARAMETER;
  // OnPipeline works on the removed object, which stays alive through the shared pointer after
  // leaving the registry. The change's return value is ignored, and Destroy reports success once
  // the removal has happened.
  OnPipeline(removed, [&](PipelineState& p) {
    // Only a session whose recorded owner equals this control's serial is closed. A session held
    // by another control on the same pipeline stays open.
    if (p.exclusive_session && p.session_owner == removed->serial()) {
      p.exclusive_session = false;
      p.session_owner = 0;
    }
    return QORM_ERROR_NONE;
  });
  return QORM_ERROR_NONE;
}

// One exclusive session per pipeline: a start while one is open is refused.
QORM_EError QORM_IAVControl_StartExclusiveAVSession(QORM_IAVControl av) {
  auto a = Live(av);
  if (auto fault = Enter(Fn::IAVControl_StartExclusiveAVSession, Obj(av, a))) return *fault;
  return OnPipeline(a, [&](PipelineState& p) {
    // The same control starting twice is refused too. Only End or Destroy clears the flag.
    if (p.exclusive_session) return QORM_ERROR_NOT_PERMITTED;
    p.exclusive_session = true;
    // The serial is recorded so that End and Destroy can tell which control holds the session.
    p.session_owner = a->serial();
    return QORM_ERROR_NONE;
  });
}

// Only the control that opened the session (or anyone, for a session opened
// from outside) may end it.
QORM_EError QORM_IAVControl_EndExclusiveAVSession(QORM_IAVControl av) {
  auto a = Live(av);
  if (auto fault = Enter(Fn::IAVControl_EndExclusiveAVSession, Obj(av, a))) return *fault;
  return OnPipeline(a, [&](PipelineState& p) {
    // The cases work like this. With no session open, End is refused. With owner 0, any control
    // may end it. With an owner equal to this serial, the session closes. For example, a control
    // with serial 5 ending a session owned by serial 7 gets NOT_PERMITTED, and the session stays
    // open.
    if (!p.exclusive_session || (p.session_owner != 0 && p.session_owner != a->serial())) {
      return QORM_ERROR_NOT_PERMITTED;
    }
    p.exclusive_session = false;
    p.session_owner = 0;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_IAVControl_MuteVideo(QORM_IAVControl av, QORM_EMuteMode mode, bool onoff) {
  return Mute(Fn::IAVControl_MuteVideo, signal::kMuteVideo, true, av, mode, onoff);
}

QORM_EError QORM_IAVControl_MuteAudio(QORM_IAVControl av, QORM_EMuteMode mode, bool onoff) {
  return Mute(Fn::IAVControl_MuteAudio, signal::kMuteAudio, false, av, mode, onoff);
}

QORM_IVideoControl QORM_IVideoControl_Create(QORM_SPipeline pipeline) {
  return CreateForPipeline<QORM_IVideoControl_>(Fn::IVideoControl_Create, pipeline);
}

QORM_EError QORM_IVideoControl_Destroy(QORM_IVideoControl video) {
  return DestroyObject(Fn::IVideoControl_Destroy, video);
}

QORM_EError QORM_IVideoControl_GetWindowId(QORM_IVideoControl video, uint32_t* window_id) {
  auto v = Live(video);
  if (auto fault = Enter(Fn::IVideoControl_GetWindowId, Obj(video, v))) return *fault;
  // A null out-pointer is checked after Enter, so an injected fault is returned first. On a dead
  // handle it gives -22 before OnPipeline runs.
  if (window_id == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  return OnPipeline(v, [&](PipelineState& p) {
    *window_id = p.window_id;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_IVideoControl_SetWindowId(QORM_IVideoControl video, uint32_t window_id) {
  auto v = Live(video);
  // The new id is passed to Enter as an argument, alongside the object.
  if (auto fault = Enter(Fn::IVideoControl_SetWindowId, Obj(video, v), Unsigned(window_id))) {
    return *fault;
  }
  return OnPipeline(v, [&](PipelineState& p) {
    p.window_id = window_id;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_IVideoControl_SetDefaultSize(QORM_IVideoControl video) {
  auto v = Live(video);
  if (auto fault = Enter(Fn::IVideoControl_SetDefaultSize, Obj(video, v))) return *fault;
  return OnPipeline(v, [&](PipelineState& p) {
    // This only sets a flag. The window id stays as it was, and nothing in this file clears
    // default_size again.
    p.default_size = true;
    return QORM_ERROR_NONE;
  });
}

QORM_ILockControl QORM_ILockControl_Create(QORM_SPipeline pipeline) {
  return CreateForPipeline<QORM_ILockControl_>(Fn::ILockControl_Create, pipeline);
}

QORM_EError QORM_ILockControl_Destroy(QORM_ILockControl lock) {
  return DestroyObject(Fn::ILockControl_Destroy, lock);
}

QORM_EError QORM_ILockControl_TemporaryServiceUnmute(QORM_ILockControl lock) {
  auto l = Live(lock);
  if (auto fault = Enter(Fn::ILockControl_TemporaryServiceUnmute, Obj(lock, l))) return *fault;
  return OnPipeline(l, [&](PipelineState& p) {
    // The flag is only ever set here. Nothing in this file turns temporary_unmute back off.
    p.temporary_unmute = true;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_ILockControl_SetTemporaryServiceChildUnlockStatus(QORM_ILockControl lock,
                                                                   uint8_t status) {
  auto l = Live(lock);
  if (auto fault = Enter(Fn::ILockControl_SetTemporaryServiceChildUnlockStatus, Obj(lock, l),
                         Unsigned(status))) {
    return *fault;
  }
  return OnPipeline(l, [&](PipelineState& p) {
    // Any byte value is stored as given, and the matching getter returns it unchanged.
    p.child_unlock_status = status;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_ILockControl_GetTemporaryServiceChildUnlockStatus(QORM_ILockControl lock,
                                                                   uint8_t* status) {
  auto l = Live(lock);
  if (auto fault = Enter(Fn::ILockControl_GetTemporaryServiceChildUnlockStatus, Obj(lock, l))) {
    return *fault;
  }
  if (status == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  // The status is read under the state lock, so it reflects the last completed setter call on this
  // pipeline.
  return OnPipeline(l, [&](PipelineState& p) {
    *status = p.child_unlock_status;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_ILockControl_SetTemporaryZEDariUnlockStatus(QORM_ILockControl lock,
                                                             uint8_t status) {
  auto l = Live(lock);
  if (auto fault =
          Enter(Fn::ILockControl_SetTemporaryZEDariUnlockStatus, Obj(lock, l), Unsigned(status))) {
    return *fault;
  }
  return OnPipeline(l, [&](PipelineState& p) {
    // The value is stored unchecked, like the child unlock status, and its getter returns it as
    // is.
    p.zedari_unlock_status = status;
    return QORM_ERROR_NONE;
  });
}

QORM_EError QORM_ILockControl_GetTemporaryZEDariUnlockStatus(QORM_ILockControl lock,
                                                             uint8_t* status) {
  auto l = Live(lock);
  if (auto fault = Enter(Fn::ILockControl_GetTemporaryZEDariUnlockStatus, Obj(lock, l))) {
    return *fault;
  }
  if (status == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  return OnPipeline(l, [&](PipelineState& p) {
    *status = p.zedari_unlock_status;
    return QORM_ERROR_NONE;
  });
}

// Rating levels are the one-byte values of the rating systems (0 to 255).
QORM_EError QORM_ILockControl_SetTemporaryRatingUnlockLevel(QORM_ILockControl lock,
                                                            QORM_ERatingSystemInfo level) {
  auto l = Live(lock);
  if (auto fault =
          Enter(Fn::ILockControl_SetTemporaryRatingUnlockLevel, Obj(lock, l), Signed(level))) {
    return *fault;
  }
  // The range check is skipped for a dead lock (`l &&`), which then gets -22 from OnPipeline. A
  // live lock with level 300 or -1 gets -22 here, and its pipeline state is left untouched.
  if (l && (level < 0 || level > 255)) return QORM_ERROR_INVALID_PARAMETER;
  return OnPipeline(l, [&](PipelineState& p) {
    p.rating_unlock_level = level;
    return QORM_ERROR_NONE;
  });
}

QORM_ISourceControl QORM_ISourceControl_Create(QORM_SPipeline pipeline) {
  // The source control is created on the pipeline in the same way as the other controls, through
  // CreateForPipeline.
  return CreateForPipeline<QORM_ISourceControl_>(Fn::ISourceControl_Create, pipeline);
}

QORM_EError QORM_ISourceControl_Destroy(QORM_ISourceControl source) {
  return DestroyObject(Fn::ISourceControl_Destroy, source);
}

QORM_EError QORM_ISourceControl_GetSourceState(QORM_ISourceControl source,
                                               QORM_ESourceState* state) {
  auto s = Live(source);
  if (auto fault = Enter(Fn::ISourceControl_GetSourceState, Obj(source, s))) return *fault;
  if (state == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  // The source_state read here is written by Tune in the navigation code on every tune that is not
  // cache-only: it becomes no-signal or signal-ok depending on the tuned service.
  return OnPipeline(s, [&](PipelineState& p) {
    *state = p.source_state;
    return QORM_ERROR_NONE;
  });
}
