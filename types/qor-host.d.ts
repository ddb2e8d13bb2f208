// Type declarations for `qorHost`, the global with which a page under
// qor-run drives the simulated television: signals, faults, the TV's state,
// the line-up, remote keys. Development only: a television has no such
// global, so an app that uses it keeps that code out of what it ships (its
// headless tests, for example).
//
// Use from TypeScript:  /// <reference path=".../types/qor-host.d.ts" />

declare namespace QorHost {
  /** The TV service's object families the simulator counts. */
  type ObjectFamily =
      | 'HString' | 'HWString' | 'HObjectVector' | 'HServiceData' | 'HCriteriaHelper' | 'IServiceNavigation'
      | 'IService' | 'IAVControl' | 'IVideoControl' | 'ILockControl' | 'ISourceControl' | 'ISignalSubscriber';

  /** The remote's keys (the key value of the keydown and keyup events). */
  type RemoteKey =
      | 'ArrowLeft' | 'ArrowUp' | 'ArrowRight' | 'ArrowDown' | 'Enter' | 'GoBack' | 'ChannelUp' | 'ChannelDown'
      | 'ColorF0Red' | 'ColorF1Green' | 'ColorF2Yellow' | 'ColorF3Blue'
      | '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9';

  /** One pipeline of the simulated TV, as state() gives it. */
  interface PipelineState {
    /** the service tuned, as decimal text, or null */
    currentServiceId: string | null;
    /** mute mode (its number, as text) -> muted */
    videoMute: {[mode: string]: boolean};
    audioMute: {[mode: string]: boolean};
    exclusiveSession: boolean;
    windowId: number;
    sourceState: number;
    childUnlockStatus: number;
    zedariUnlockStatus: number;
    ratingUnlockLevel: number;
    lumoServiceId: string | null;
    defaultSize: boolean;
    temporaryUnmute: boolean;
  }

  /** A snapshot of the simulated TV. Pipelines are keyed
   *  "<profileType>/<screenId>" with numbers ("1/0" is the main one). */
  interface SimState {
    tvMode: {antennaMode: number; serviceMode: number};
    preferredLanguage: string;
    pipelines: {[pipeline: string]: PipelineState};
  }

  /** The simulated TV service. */
  interface Sim {
    /** Faults, counts and the TV's state back to their start, and the
     *  line-up back to the one the tool started with (its --services file,
     *  else the simulator's own). */
    reset(): void;
    /** Replaces the line-up (the simulator's format); 0, or -22 when refused. */
    loadServices(services: string | object): number;
    /** Lets `skip` calls of `fn` pass, then fails `times` of them (-1: until
     *  cleared) with `code`. Throws for a name the TV service does not have. */
    injectFault(fn: string, code: number, skip?: number, times?: number): void;
    hasFunction(fn: string): boolean;
    clearFaults(): void;
    /** Calls of `fn` since the last reset. */
    callCount(fn: string): number;
    /** The arguments of the last call of `fn`, or null. */
    lastCall(fn: string): unknown;
    /** Objects of a family not yet destroyed (-1 for a name that is no family). */
    liveObjects(family: ObjectFamily): number;
    /** Delivers a signal (its number: KelmiroQor.ESignalValues) with an
     *  8-byte payload or none; -> the number of deliveries. The events reach
     *  the page later, on its event loop. */
    emitSignal(signal: number, profileType: number, screenId: number,
               payload?: ArrayLike<number> | null): number;
    state(): SimState;
    /** Sets the members named; 0, or -22 when refused. */
    setState(state: object | string): number;
  }

  /** The television's platform: privileges, system information, log. */
  interface Platform {
    /** The app's privileges: URIs, a comma-separated text ('' for none), or
     *  null for the default. */
    setPrivileges(list: string[] | string | null): void;
    setSystemInfoBool(key: string, readable: boolean | number, value: boolean | number): void;
    /** null makes the read fail. */
    setSystemInfoString(key: string, value: string | null): void;
    resetSystemInfo(): void;
    /** Every log line of the library on the event loop, from minPriority on
     *  (default 0: every line; lines below it are not even formatted); null
     *  restores the platform's own output. */
    setLogSink(sink: ((priority: number, tag: string, text: string) => void) | null, minPriority?: number): void;
  }

  interface Host {
    readonly sim: Sim;
    readonly platform: Platform;
    /** Presses and releases a key of the remote: keydown and keyup reach
     *  the listeners added with the global addEventListener. */
    pressKey(key: RemoteKey): void;
  }
}

/** Under qor-run only (development): drives the simulated television. */
declare const qorHost: QorHost.Host;
