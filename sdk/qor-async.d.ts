// Type declarations of sdk/qor-async.js, the optional Promise layer over
// kelmiro.qor, for pages that load it as a script (global QorAsync). Needs the
// API's own declarations:
//
//   /// <reference path=".../types/kelmiro-qor.d.ts" />
//   /// <reference path=".../sdk/qor-async.d.ts" />
//   const qor = QorAsync.wrap(kelmiro.qor);
//   const tvMode = await new qor.ServiceNavigation(main).getTvMode();

declare namespace QorAsync {
  type Empty = KelmiroQor.Empty;
  type Pipeline = KelmiroQor.Pipeline;
  type TvMode = KelmiroQor.TvMode;
  type CriteriaHelper = KelmiroQor.CriteriaHelper;
  type ServiceData = KelmiroQor.ServiceData;

  /** What a Promise of the layer is rejected with: an Error carrying the
   *  error object's code, name and message (for a refusal thrown at once,
   *  the WebAPIException itself). Compare `code` with the QORErrorCode
   *  values; `name` is the TV service's name for the code or the
   *  exception's name. */
  interface QorError extends Error {
    code: number;
  }

  interface ServiceNavigation extends KelmiroQor.ServiceNavigation {
    getTvMode(): Promise<KelmiroQor.TvModeNames>;
    /** Each ServiceData is the caller's to dispose. */
    getServiceList(criteriaHelper: CriteriaHelper, tvMode: TvMode, serviceListType: KelmiroQor.EServiceListType,
                   includeDefaultCurrent: boolean): Promise<ServiceData[]>;
    getCurrentServiceInfo(criteriaHelper: CriteriaHelper, tvMode: TvMode, serviceData: ServiceData): Promise<Empty>;
    getCurrentLumoServiceInfo(criteriaHelper: CriteriaHelper, tvMode: TvMode, serviceData: ServiceData): Promise<Empty>;
    getOptimumService(criteriaHelper: CriteriaHelper, tvMode: TvMode, serviceData: ServiceData): Promise<Empty>;
    getNextServiceInfo(criteriaHelper: CriteriaHelper, tvMode: TvMode, referenceServiceId: string,
                       serviceData: ServiceData): Promise<Empty>;
    getPreviousServiceInfo(criteriaHelper: CriteriaHelper, tvMode: TvMode, referenceServiceId: string,
                           serviceData: ServiceData): Promise<Empty>;
    setService(serviceId: string, changeDirection: KelmiroQor.EServiceChangeDirection, cacheOnly: boolean,
               appId: string): Promise<Empty>;
    setNextService(criteriaHelper: CriteriaHelper, serviceData: ServiceData): Promise<Empty>;
    setPreviousService(criteriaHelper: CriteriaHelper, serviceData: ServiceData): Promise<Empty>;
  }

  interface AVControl extends KelmiroQor.AVControl {
    startExclusiveAVSession(): Promise<Empty>;
    endExclusiveAVSession(): Promise<Empty>;
    muteVideo(mode: KelmiroQor.EMuteMode, onoff: boolean): Promise<Empty>;
    muteAudio(mode: KelmiroQor.EMuteMode, onoff: boolean): Promise<Empty>;
  }

  interface VideoControl extends KelmiroQor.VideoControl {
    getWindowId(): Promise<number>;
    setWindowId(windowId: number): Promise<Empty>;
    setDefaultSize(): Promise<Empty>;
  }

  interface LockControl extends KelmiroQor.LockControl {
    temporaryServiceUnmute(): Promise<Empty>;
    setTemporaryServiceChildUnlockStatus(unlockStatus: boolean): Promise<Empty>;
    getTemporaryServiceChildUnlockStatus(): Promise<number>;
    setTemporaryZEDariUnlockStatus(unlockStatus: boolean): Promise<Empty>;
    getTemporaryZEDariUnlockStatus(): Promise<number>;
    setTemporaryRatingUnlockLevel(ratingLevel: KelmiroQor.ERatingSystemInfo): Promise<Empty>;
  }

  interface SourceControl extends KelmiroQor.SourceControl {
    getSourceState(): Promise<KelmiroQor.ESourceStateValue>;
  }

  /** Signal events as an async iterator (for await ... of). */
  interface SignalStream extends AsyncIterableIterator<KelmiroQor.SignalEvent> {
    /** Events dropped because more than `limit` were waiting. */
    readonly dropped: number;
    /** Removes the registrations and releases the stream's subscriber. */
    close(): void;
  }

  /** The event a SignalTarget dispatches: `type` is the signal's name. */
  interface SignalTargetEvent {
    readonly type: string;
    readonly detail: KelmiroQor.SignalEvent;
  }

  type SignalListener = ((event: SignalTargetEvent) => void) | {handleEvent(event: SignalTargetEvent): void};

  /** Signals of one pipeline as events named by the signal. A real
   *  EventTarget where the page has one. */
  interface SignalTarget {
    /** The first listener of a signal registers it with the television.
     *  @throws TypeMismatchError for a signal name that does not exist */
    addEventListener(type: KelmiroQor.ESignal, listener: SignalListener, options?: unknown): void;
    removeEventListener(type: KelmiroQor.ESignal, listener: SignalListener, options?: unknown): void;
    dispatchEvent(event: unknown): boolean;
    /** Removes every registration and releases the target's subscriber. */
    close(): void;
  }

  /** What wrap() answers: kelmiro.qor's classes with Promise methods. */
  interface Api {
    readonly ServiceNavigation: new (pipeline: Pipeline) => ServiceNavigation;
    readonly AVControl: new (pipeline: Pipeline) => AVControl;
    readonly VideoControl: new (pipeline: Pipeline) => VideoControl;
    readonly LockControl: new (pipeline: Pipeline) => LockControl;
    readonly SourceControl: new (pipeline: Pipeline) => SourceControl;
    readonly CriteriaHelper: typeof KelmiroQor.CriteriaHelper;
    readonly NavigationCriteria: typeof KelmiroQor.NavigationCriteria;
    readonly ServiceData: typeof KelmiroQor.ServiceData;
    readonly ServiceStorage: typeof KelmiroQor.ServiceStorage;
    readonly SignalSubscriber: typeof KelmiroQor.SignalSubscriber;
    getVersion(): string;
    /** Occurrences of the signals on the pipeline, queued from this call on
     *  (at most `limit`, default 1000, waiting; the oldest go first). */
    signals(signals: KelmiroQor.ESignal | KelmiroQor.ESignal[], pipeline: Pipeline,
            options?: {limit?: number}): SignalStream;
    signalTarget(pipeline: Pipeline): SignalTarget;
    /** The object given to wrap(). */
    readonly raw: KelmiroQor.QORManager;
  }

  /** A table both ways: table.NAME is the number, table[number] the name
   *  (the first name declared, where several share a number). */
  type BothWays<V> = {readonly [K in keyof V]: V[K]} & {readonly [n: number]: Extract<keyof V, string> | undefined};

  interface Enums {
    readonly EServiceChangeDirection: BothWays<KelmiroQor.EServiceChangeDirectionValues>;
    readonly EServiceListType: BothWays<KelmiroQor.EServiceListTypeValues>;
    readonly ENavigationSortMode: BothWays<KelmiroQor.ENavigationSortModeValues>;
    readonly ESortOrder: BothWays<KelmiroQor.ESortOrderValues>;
    readonly EChannelType: BothWays<KelmiroQor.EChannelTypeValues>;
    readonly ENavigationMode: BothWays<KelmiroQor.ENavigationModeValues>;
    readonly EServiceMode: BothWays<KelmiroQor.EServiceModeValues>;
    readonly EAntennaMode: BothWays<KelmiroQor.EAntennaModeValues>;
    readonly EProfileType: BothWays<KelmiroQor.EProfileTypeValues>;
    readonly EServiceDataTag: BothWays<KelmiroQor.EServiceDataTagValues>;
    readonly ESignal: BothWays<KelmiroQor.ESignalValues>;
    readonly ESourceState: BothWays<KelmiroQor.ESourceStateValues>;
    readonly EMuteMode: BothWays<KelmiroQor.EMuteModeValues>;
    readonly ERatingSystemInfo: BothWays<KelmiroQor.ERatingSystemInfoValues>;
    readonly QORErrorCode: BothWays<KelmiroQor.QORErrorCodeValues>;
  }

  function wrap(qor: KelmiroQor.QORManager): Api;
  const enums: Enums;
  /** The asynchronous methods of each class and their argument counts. */
  const asyncMethods: {readonly [className: string]: {readonly [method: string]: number}};
}
