import { afterEach, describe, expect, it, vi } from 'vitest';
import { version } from './lib/version';

interface CallMessage {
  id: number;
  name: string;
  args: unknown[];
}

/**
 * A stand-in for the desktop shell, good enough for every check; `broken`
 * names what it gets wrong. It records the order of everything the page sends.
 */
function fakeShell(broken: { event?: 'with data'; lenientTypes?: boolean; title?: string } = {}) {
  const sent: string[] = [];
  const answer = (m: CallMessage): unknown => {
    switch (m.name) {
      case 'GetVersion':
        return version;
      case 'ReadFile':
        throw new Error(`open ${String(m.args[0])}: No such file or directory`);
      case 'GetFileTitle':
        return broken.title ?? String(m.args[0]).split('/').pop();
      case 'MenuNewTab':
        // The shell emits the event while the call is still being answered.
        queueMicrotask(() => {
          if (broken.event) window.__tarnwickEvent!('menu-new-tab', '"x"', true);
          else window.__tarnwickEvent!('menu-new-tab', '', false);
        });
        return null;
      case 'SetUnsavedChanges':
        if (typeof m.args[0] !== 'boolean' && !broken.lenientTypes) {
          throw new Error('argument 1 (flag) of SetUnsavedChanges must be boolean, got string');
        }
        return null;
      default:
        return null;
    }
  };
  const tarnwick = {
    postMessage: vi.fn(async (text: string) => {
      const m = JSON.parse(text) as CallMessage;
      sent.push(`${m.name}(${m.args.map((a) => JSON.stringify(a)).join(',')})`);
      return JSON.stringify(answer(m));
    }),
  };
  const tarnwickSelfTest = {
    postMessage: vi.fn((text: string) => {
      sent.push('report');
      return text;
    }),
  };
  vi.stubGlobal('window', { webkit: { messageHandlers: { tarnwick, tarnwickSelfTest } } });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (target: string) => {
      if (target === '/local-resource') return new Response('bad request\n', { status: 400 });
      if (target.startsWith('/local-resource?path=')) return new Response('unsupported file type\n', { status: 403 });
      if (target === '/') return new Response('<!doctype html><div id="app"></div>', { status: 200 });
      return new Response('', { status: 404 });
    }),
  );
  return { sent, tarnwickSelfTest };
}

async function freshSelfTest() {
  vi.resetModules();
  return import('./selftest');
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('self-test', () => {
  it('passes every check against a shell that behaves', async () => {
    fakeShell();
    const { runSelfTest } = await freshSelfTest();
    const report = await runSelfTest();
    expect(report.lines.filter((l) => !l.startsWith('ok - '))).toEqual([]);
    expect(report.failed).toBe(0);
    expect(report.passed).toBe(report.lines.length);
    expect(report.passed).toBeGreaterThanOrEqual(10);
  });

  it.each([
    [{ event: 'with data' as const }, 'not ok - an event comes back without data: event data: expected undefined, got "x"'],
    [{ lenientTypes: true }, 'not ok - a call with arguments of the wrong type fails with a text: resolved with null instead of failing'],
    [{ title: 'same.md' }, 'not ok - five overlapping calls each get their own answer: titles:'],
  ])('reports what a faulty shell gets wrong (%o)', async (broken, line) => {
    fakeShell(broken);
    const { runSelfTest } = await freshSelfTest();
    const report = await runSelfTest();
    expect(report.failed).toBe(1);
    expect(report.lines.find((l) => l.startsWith('not ok'))).toContain(line);
  });

  it('fails every shell check when the page is not hosted', async () => {
    vi.stubGlobal('window', {});
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 404 })));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { runSelfTest } = await freshSelfTest();
    const report = await runSelfTest();
    expect(report.passed).toBe(0);
    expect(report.lines.every((l) => l.endsWith(': the page is not hosted by the shell'))).toBe(true);
  });

  it('posts the report as JSON text, then reports unsaved changes', async () => {
    const { sent, tarnwickSelfTest } = fakeShell();
    vi.stubGlobal('document', { createElement: () => ({ textContent: '' }) });
    const { selfTest } = await freshSelfTest();
    await selfTest({ replaceChildren: vi.fn() } as unknown as HTMLElement);
    const posted = JSON.parse(tarnwickSelfTest.postMessage.mock.calls[0]![0]) as Record<string, unknown>;
    expect(Object.keys(posted)).toEqual(['passed', 'failed', 'lines']);
    expect(posted).toMatchObject({ failed: 0 });
    expect(sent.slice(-2)).toEqual(['report', 'SetUnsavedChanges(true)']);
  });
});
