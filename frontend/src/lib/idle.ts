// Idle callbacks for engines without them (the web engine of the Linux
// window has none). The editor parses a large text beyond the view in the
// background: given an idle deadline it works in slices of under 50 ms;
// without one it took slices of 100 ms, in which no key was handled.

/** How long an idle callback of ours may run. */
export const IDLE_SLICE_MS = 50;

interface IdleHost {
  requestIdleCallback?: (callback: IdleRequestCallback, options?: IdleRequestOptions) => number;
  cancelIdleCallback?: (handle: number) => void;
}

/** Gives `host` idle callbacks when it has none: each runs in a task of its own with a deadline of `IDLE_SLICE_MS`. */
export function provideIdleCallbacks(host: IdleHost = globalThis as IdleHost): void {
  if (typeof host.requestIdleCallback === 'function') return;
  host.requestIdleCallback = (callback) =>
    setTimeout(() => {
      const start = performance.now();
      callback({ didTimeout: false, timeRemaining: () => Math.max(0, IDLE_SLICE_MS - (performance.now() - start)) });
    }, 1) as unknown as number;
  host.cancelIdleCallback = (handle) => clearTimeout(handle);
}

// Before the editor's modules look for them.
provideIdleCallbacks();
