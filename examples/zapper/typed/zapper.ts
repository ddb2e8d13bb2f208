/// <reference path="../../../types/kelmiro-qor.d.ts" />
// Typed copy of the zapper core (../zapper.js): the same logic, written
// against the API's declarations, so the compiler checks every class, method,
// callback and enumeration name the app uses. The numeric tables below are
// typed by the API's value maps: a wrong number does not compile.

type Values = KelmiroQor.ESignalValues;

export const SIGNALS: { [K in WatchedSignal | 'SIGNAL_TUNE_STOP' | 'SIGNAL_MUTE_VIDEO' | 'SIGNAL_MUTE_AUDIO']: Values[K] } = {
  SIGNAL_TUNE_START: 59,
  SIGNAL_TUNE_SUCCESS: 60,
  SIGNAL_TUNER_LOCK_FAIL: 61,
  SIGNAL_SERVICE_LOCKED: 62,
  SIGNAL_TUNE_STOP: 63,
  SIGNAL_MUTE_VIDEO: 130,
  SIGNAL_MUTE_AUDIO: 131,
};

const SOURCE_STATE_NAMES: { [V in KelmiroQor.ESourceStateValue]: KelmiroQor.ESourceState } = {
  [-1]: 'SOURCE_STATE_NONE',
  0: 'SOURCE_STATE_SETTING',
  1: 'SOURCE_STATE_SIGNAL_OK',
  2: 'SOURCE_STATE_NO_SIGNAL',
  3: 'SOURCE_STATE_NOT_SUPPORT',
  4: 'SOURCE_STATE_NO_UHD_RESOURCE',
};

type WatchedSignal = 'SIGNAL_TUNE_START' | 'SIGNAL_TUNE_SUCCESS' | 'SIGNAL_TUNER_LOCK_FAIL' | 'SIGNAL_SERVICE_LOCKED';
const WATCHED: WatchedSignal[] = ['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS', 'SIGNAL_TUNER_LOCK_FAIL',
  'SIGNAL_SERVICE_LOCKED'];
const ZAP_END: number[] = [SIGNALS.SIGNAL_TUNE_SUCCESS, SIGNALS.SIGNAL_TUNER_LOCK_FAIL, SIGNALS.SIGNAL_SERVICE_LOCKED];

export function signalName(n: number): string {
  for (const [k, v] of Object.entries(SIGNALS)) if (v === n) return k;
  return 'SIGNAL_' + n;
}

export function sourceStateName(n: number): string {
  return (SOURCE_STATE_NAMES as Record<number, string>)[n] ?? 'SOURCE_STATE_' + n;
}

export interface Channel {
  index: number;
  id: string;
  number: string;
  name: string;
  /** the broadcast name, when the preferred-language name differs */
  originalName: string;
}

export interface ZapperOptions {
  pipeline: KelmiroQor.Pipeline;
  navigationMode: KelmiroQor.ENavigationMode;
  sortMode: KelmiroQor.ENavigationSortMode;
  listType: KelmiroQor.EServiceListType;
  appId: string;
  settleMs: number;
}

export interface ZapperState {
  version: string;
  tvMode: KelmiroQor.TvModeNames | null;
  channels: Channel[];
  currentIndex: number;
  audioMuted: boolean;
  videoMuted: boolean;
  childUnlocked: boolean;
  sourceState: KelmiroQor.ESourceStateValue | undefined;
  events: SignalSeen[];
}

export interface SignalSeen {
  kind: 'signal';
  signal: number;
  name: string;
  data: KelmiroQor.SignalData;
}

export interface ZapReport {
  kind: 'zap';
  direction: 'up' | 'down' | 'direct';
  from: number;
  to: number;
  channel: Channel | undefined;
  events: string[];
}

export type ZapperEvent =
  | SignalSeen
  | ZapReport
  | { kind: 'list'; channels: Channel[]; currentIndex: number; tvMode: KelmiroQor.TvModeNames | null }
  | { kind: 'zap-start'; direction: ZapReport['direction']; from: number }
  | { kind: 'mute'; what: 'audio' | 'video'; on: boolean }
  | { kind: 'lock'; unlocked: boolean }
  | { kind: 'source'; state: number; name: string }
  | { kind: 'error'; action: string; error: unknown; message: string };

export function describeError(e: unknown): string {
  if (e instanceof WebAPIException) return e.name + ': ' + e.message;
  if (!e || typeof e !== 'object') return 'unknown error';
  const err = e as Partial<KelmiroQor.QORError>;
  return (err.name || 'Error') + (err.code !== undefined ? ' (' + err.code + ')' : '') + ': ' + err.message;
}

// A callback-style method as a promise; rejects with the error object.
function call<R>(start: (ok: KelmiroQor.SuccessCallback<R>, fail: KelmiroQor.ErrorCallback) => void): Promise<R> {
  return new Promise<R>((resolve, reject) => start(resolve, reject));
}

function readTag<T extends KelmiroQor.ReadableTag>(sd: KelmiroQor.ServiceData, tag: T):
    KelmiroQor.ServiceDataTagValueTypes[T] | undefined {
  const r = sd.getValueOfTag(tag);
  return r.ok ? r.result : undefined;
}

export function createZapper(qor: KelmiroQor.QORManager, options?: Partial<ZapperOptions>) {
  const opts: ZapperOptions = {
    pipeline: { profileType: 'PROFILE_TYPE_MAIN', screenId: 0 },
    navigationMode: 'NAVIGATION_MODE_TV',
    sortMode: 'NAVIGATION_SORT_MODE_BY_DEFAULT',
    listType: 'SERVICE_LIST_NAVIGABLE',
    appId: 'org.kelmiro.zapper',
    settleMs: 1000,
    ...options,
  };
  const listeners: Array<(ev: ZapperEvent, state: ZapperState) => void> = [];
  let nav!: KelmiroQor.ServiceNavigation;
  let criteria!: KelmiroQor.CriteriaHelper;
  let current!: KelmiroQor.ServiceData;
  let subscriber!: KelmiroQor.SignalSubscriber;
  let av!: KelmiroQor.AVControl;
  let lock!: KelmiroQor.LockControl;
  let source!: KelmiroQor.SourceControl;
  let watchIds: Array<{ name: WatchedSignal; id: number | undefined }> = [];
  let pendingZap: { events: string[]; settle: () => void } | null = null;
  const state: ZapperState = {
    version: '',
    tvMode: null,
    channels: [],
    currentIndex: -1,
    audioMuted: false,
    videoMuted: false,
    childUnlocked: false,
    sourceState: undefined,
    events: [],
  };

  const emit = (ev: ZapperEvent) => listeners.forEach((fn) => fn(ev, state));

  const onSignal: KelmiroQor.SignalCallback = (msg) => {
    const ev: SignalSeen = { kind: 'signal', signal: msg.signal, name: signalName(msg.signal), data: msg.data };
    state.events.push(ev);
    if (state.events.length > 50) state.events.shift();
    emit(ev);
    if (pendingZap) {
      pendingZap.events.push(ev.name);
      if (ZAP_END.includes(msg.signal)) pendingZap.settle();
    }
  };

  function channelOf(sd: KelmiroQor.ServiceData, index: number): Channel {
    const idr = sd.getServiceId();
    const nameResult = sd.getServiceName();
    const broadcastName: string = readTag(sd, 'SDTAG_SERVICE_NAME') || '';
    const name = nameResult.ok && nameResult.result ? nameResult.result : broadcastName;
    const major: number | undefined = readTag(sd, 'SDTAG_MAJOR');
    const minor: number | undefined = readTag(sd, 'SDTAG_MINOR');
    const number: number | undefined = readTag(sd, 'SDTAG_CHANNEL_NUMBER') || readTag(sd, 'SDTAG_LCN');
    const label = major && minor ? major + '-' + minor : number ? String(number) : String(index + 1);
    return {
      index,
      id: idr.ok && idr.result !== undefined ? idr.result : '',
      number: label,
      name,
      originalName: broadcastName !== name ? broadcastName : '',
    };
  }

  const indexOfId = (id: string | undefined) => state.channels.findIndex((ch) => ch.id === id);

  // A pipeline that has tuned nothing yet answers "no data": no current one.
  const NO_DATA: KelmiroQor.QORErrorCodeValues['QOR_ERROR_NO_DATA'] = -120;
  async function refreshCurrent(): Promise<number> {
    const tvMode = state.tvMode as KelmiroQor.TvMode;
    try {
      await call<KelmiroQor.Empty>((ok, fail) => nav.getCurrentServiceInfo(criteria, tvMode, current, ok, fail));
    } catch (err) {
      if ((err as KelmiroQor.QORError).code !== NO_DATA) throw err;
      state.currentIndex = -1;
      return -1;
    }
    const r = current.getServiceId();
    state.currentIndex = r.ok ? indexOfId(r.result) : -1;
    return state.currentIndex;
  }

  function setUp(): void {
    state.version = qor.getVersion();
    nav = new qor.ServiceNavigation(opts.pipeline);
    criteria = new qor.CriteriaHelper();
    current = new qor.ServiceData();
    new qor.NavigationCriteria().getNavigationCriteria(criteria, opts.sortMode, opts.navigationMode);
    subscriber = new qor.SignalSubscriber();
    for (const name of WATCHED) {
      const r = subscriber.addReceivedSignalCallback(name, opts.pipeline, onSignal);
      watchIds.push({ name, id: r.result });
    }
    av = new qor.AVControl(opts.pipeline);
    lock = new qor.LockControl(opts.pipeline);
    source = new qor.SourceControl(opts.pipeline);
  }

  async function start(): Promise<ZapperState> {
    setUp();
    const tvMode = await call<KelmiroQor.TvModeNames>((ok, fail) => nav.getTvMode(ok, fail));
    state.tvMode = tvMode;
    const list = await call<KelmiroQor.ServiceData[]>((ok, fail) =>
      nav.getServiceList(criteria, tvMode, opts.listType, false, ok, fail));
    state.channels = list.map((sd, i) => {
      const ch = channelOf(sd, i);
      sd.dispose();
      return ch;
    });
    await refreshCurrent();
    emit({ kind: 'list', channels: state.channels, currentIndex: state.currentIndex, tvMode: state.tvMode });
    await refreshSourceState();
    return state;
  }

  async function runZap(direction: ZapReport['direction'], action: () => Promise<unknown>): Promise<ZapReport> {
    if (pendingZap) throw new Error('a zap is already in progress');
    const from = state.currentIndex;
    let settle: () => void = () => {};
    const settled = new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, opts.settleMs);
      settle = () => {
        clearTimeout(timer);
        resolve();
      };
    });
    const zap = { events: [] as string[], settle: () => settle() };
    pendingZap = zap;
    emit({ kind: 'zap-start', direction, from });
    try {
      await action();
      await settled;
      const to = await refreshCurrent();
      const ev: ZapReport = { kind: 'zap', direction, from, to, channel: state.channels[to], events: zap.events };
      emit(ev);
      return ev;
    } catch (err) {
      emit({ kind: 'error', action: 'zap ' + direction, error: err, message: describeError(err) });
      throw err;
    } finally {
      pendingZap = null;
    }
  }

  function zap(direction: 'up' | 'down'): Promise<ZapReport> {
    return runZap(direction, () => call<KelmiroQor.Empty>((ok, fail) =>
      direction === 'down' ? nav.setPreviousService(criteria, current, ok, fail)
                           : nav.setNextService(criteria, current, ok, fail)));
  }

  function tuneTo(index: number): Promise<ZapReport> {
    const ch = state.channels[index];
    if (!ch) return Promise.reject(new Error('no channel at ' + index));
    return runZap('direct', () => call<KelmiroQor.Empty>((ok, fail) =>
      nav.setService(ch.id, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, opts.appId, ok, fail)));
  }

  async function guarded<T>(action: string, body: () => Promise<T>): Promise<T> {
    try {
      return await body();
    } catch (err) {
      emit({ kind: 'error', action, error: err, message: describeError(err) });
      throw err;
    }
  }

  const setAudioMute = (on: boolean) => guarded('audio mute', async () => {
    await call<KelmiroQor.Empty>((ok, fail) => av.muteAudio('MUTE_MODE_NORMAL', on, ok, fail));
    state.audioMuted = on;
    emit({ kind: 'mute', what: 'audio', on });
    return on;
  });
  const setVideoMute = (on: boolean) => guarded('video mute', async () => {
    await call<KelmiroQor.Empty>((ok, fail) => av.muteVideo('MUTE_MODE_NORMAL', on, ok, fail));
    state.videoMuted = on;
    emit({ kind: 'mute', what: 'video', on });
    return on;
  });

  const setChildUnlock = (on: boolean) => guarded('parental unlock', async () => {
    await call<KelmiroQor.Empty>((ok, fail) => lock.setTemporaryServiceChildUnlockStatus(on, ok, fail));
    if (on) await call<KelmiroQor.Empty>((ok, fail) => lock.temporaryServiceUnmute(ok, fail));
    const status = await call<number>((ok, fail) => lock.getTemporaryServiceChildUnlockStatus(ok, fail));
    state.childUnlocked = status === 1;
    emit({ kind: 'lock', unlocked: state.childUnlocked });
    return state.childUnlocked;
  });

  const refreshSourceState = () => guarded('source state', async () => {
    const s = await call<KelmiroQor.ESourceStateValue>((ok, fail) => source.getSourceState(ok, fail));
    state.sourceState = s;
    emit({ kind: 'source', state: s, name: sourceStateName(s) });
    return s;
  });

  function stop(): void {
    for (const w of watchIds) {
      try {
        if (w.id !== undefined) subscriber.removeReceivedSignalCallback(w.name, opts.pipeline, w.id);
      } catch (e) {
        // Already gone: nothing left to remove.
      }
    }
    watchIds = [];
    const owned: Array<KelmiroQor.Disposable | undefined> = [subscriber, av, lock, source, current, criteria, nav];
    for (const o of owned) {
      try {
        o?.dispose();
      } catch (e) {
        // Disposed before, or never created: nothing to release.
      }
    }
  }

  return {
    state,
    on: (fn: (ev: ZapperEvent, state: ZapperState) => void) => listeners.push(fn),
    start,
    zap,
    tuneTo,
    toggleAudioMute: () => setAudioMute(!state.audioMuted),
    toggleVideoMute: () => setVideoMute(!state.videoMuted),
    setAudioMute,
    setVideoMute,
    toggleChildUnlock: () => setChildUnlock(!state.childUnlocked),
    setChildUnlock,
    refreshSourceState,
    refreshCurrent,
    stop,
  };
}

// The page's entry, as on the television: the API is the global kelmiro.qor.
export const zapper = createZapper(kelmiro.qor, { settleMs: 800 });
