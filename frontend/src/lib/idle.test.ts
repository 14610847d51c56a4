import { describe, expect, it, vi } from 'vitest';
import { IDLE_SLICE_MS, provideIdleCallbacks } from './idle';

describe('idle callbacks where the engine has none', () => {
  it('runs each callback later with a deadline that counts down from the slice', async () => {
    const host: { requestIdleCallback?: typeof requestIdleCallback; cancelIdleCallback?: typeof cancelIdleCallback } = {};
    provideIdleCallbacks(host);
    const remaining: number[] = [];
    let ran = false;
    host.requestIdleCallback!((deadline) => {
      remaining.push(deadline.timeRemaining());
      const until = performance.now() + 5;
      while (performance.now() < until) {
        // busy
      }
      remaining.push(deadline.timeRemaining());
      ran = deadline.didTimeout === false;
    });
    expect(remaining).toEqual([]);
    const cancelled = vi.fn();
    host.cancelIdleCallback!(host.requestIdleCallback!(cancelled));
    await new Promise((done) => setTimeout(done, 30));
    expect(ran).toBe(true);
    expect(remaining[0]).toBeLessThanOrEqual(IDLE_SLICE_MS);
    expect(remaining[0]).toBeGreaterThan(IDLE_SLICE_MS - 5);
    expect(remaining[1]).toBeLessThanOrEqual(remaining[0]! - 5);
    expect(cancelled).not.toHaveBeenCalled();
  });

  it("keeps the engine's own", () => {
    const own = vi.fn();
    const host = { requestIdleCallback: own };
    provideIdleCallbacks(host);
    expect(host.requestIdleCallback).toBe(own);
  });
});
