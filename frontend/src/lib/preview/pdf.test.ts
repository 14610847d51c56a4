import { describe, expect, it } from 'vitest';
import type { PDFResult } from '../bridge';
import { translate } from '../i18n';
import { errorLineText, hasFormula, PdfPreviewState, pdfExportedToast, pdfFailureToast, type Timers } from './pdf.svelte';

const t = (key: string, ...args: unknown[]): string => translate('en', key, ...args);
const result = (over: Partial<PDFResult>): PDFResult => ({
  pages: [],
  path: '',
  warnings: [],
  ignored: [],
  error: '',
  errorLine: 0,
  ...over,
});

/** Timers run by hand, so the 800 ms wait is exact. */
function manualTimers(): Timers & { now: number; advance: (ms: number) => void } {
  const pending: { at: number; run: () => void; id: number }[] = [];
  let id = 0;
  const clock = {
    now: 0,
    set: (run: () => void, ms: number) => {
      pending.push({ at: clock.now + ms, run, id: ++id });
      return id;
    },
    clear: (handle: unknown) => {
      const i = pending.findIndex((p) => p.id === handle);
      if (i >= 0) pending.splice(i, 1);
    },
    advance: (ms: number) => {
      clock.now += ms;
      for (const p of pending.filter((q) => q.at <= clock.now)) {
        pending.splice(pending.indexOf(p), 1);
        p.run();
      }
    },
  };
  return clock;
}

/** A renderer whose answers the test hands out in any order. */
function deferredCalls() {
  const calls: { content: string; resolve: (r: PDFResult) => void }[] = [];
  const call = (content: string) => new Promise<PDFResult | null>((resolve) => calls.push({ content, resolve }));
  return { calls, call };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe('PDF preview state', () => {
  it('renders at once while empty, then 800 ms after the last change, using only the latest answer', async () => {
    const timers = manualTimers();
    const { calls, call } = deferredCalls();
    const state = new PdfPreviewState(call, t, timers);
    state.request('one', '');
    expect(calls.map((c) => c.content)).toEqual(['one']);
    expect(state.loading).toBe(true);
    calls[0]!.resolve(result({ pages: ['p1'] }));
    await settle();
    expect(state.pages).toEqual(['p1']);
    expect(state.loading).toBe(false);

    state.request('two', '');
    timers.advance(500);
    state.request('three', '');
    timers.advance(799);
    expect(calls).toHaveLength(1);
    timers.advance(1);
    expect(calls.map((c) => c.content)).toEqual(['one', 'three']);

    state.request('four', '');
    timers.advance(800);
    // The newer answer first, the older one late: the older is dropped.
    calls[2]!.resolve(result({ pages: ['four'] }));
    await settle();
    calls[1]!.resolve(result({ pages: ['three'] }));
    await settle();
    expect(state.pages).toEqual(['four']);
  });

  it('keeps the last good pages after an error and shows the line', async () => {
    const timers = manualTimers();
    const { calls, call } = deferredCalls();
    const state = new PdfPreviewState(call, t, timers);
    state.request('ok', '');
    calls[0]!.resolve(result({ pages: ['good'], warnings: ['w'], ignored: ['foo'] }));
    await settle();
    expect(state.warnings).toEqual(['w']);
    expect(state.ignored).toEqual(['foo']);
    state.request('bad', '');
    timers.advance(800);
    calls[1]!.resolve(result({ error: 'bad table', errorLine: 12 }));
    await settle();
    expect(state.pages).toEqual(['good']);
    expect(state.error).toBe('Line 12: bad table');
    expect(state.warnings).toEqual([]);
    state.request('fixed', '');
    timers.advance(800);
    calls[2]!.resolve(result({ pages: ['new'] }));
    await settle();
    expect(state.error).toBe('');
    expect(state.pages).toEqual(['new']);
  });
});

describe('PDF toasts', () => {
  it('export: path, then ignored keys, math note and warnings; 7 s with notes, 3 s without', () => {
    expect(pdfExportedToast(t, result({ path: '/x/a.pdf', warnings: ['w1', 'w2'], ignored: ['foo'] }), false)).toEqual({
      text: 'PDF saved: /x/a.pdf · Front matter not used in the PDF: foo · w1 · w2',
      ms: 7000,
    });
    expect(pdfExportedToast(t, result({ path: '/x/a.pdf', ignored: ['a', 'b'] }), true).text).toBe(
      `PDF saved: /x/a.pdf · Front matter not used in the PDF: a, b · ${t('pdfMathAsText')}`,
    );
    expect(pdfExportedToast(t, result({ path: '/x/a.pdf' }), false)).toEqual({ text: 'PDF saved: /x/a.pdf', ms: 3000 });
  });

  it('failure: the message with its line, 6 s', () => {
    expect(pdfFailureToast(t, result({ error: 'bad table', errorLine: 12 }))).toEqual({
      text: 'PDF export failed: Line 12: bad table',
      ms: 6000,
    });
    expect(pdfFailureToast(t, result({ error: 'znxdoc nicht gefunden' })).text).toBe(
      'PDF export failed: znxdoc nicht gefunden',
    );
    expect(errorLineText(t, result({}))).toBe('');
  });

  it('finds formulas but not prices', () => {
    expect(hasFormula('Euler: $e^{i\\pi} = -1$.')).toBe(true);
    expect(hasFormula('$$\nx^2\n$$')).toBe(true);
    expect(hasFormula('costs $5 and $10')).toBe(false);
    expect(hasFormula('plain text')).toBe(false);
  });
});
