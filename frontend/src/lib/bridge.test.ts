import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');

// The bridge keeps module state (event handlers, the event stream); every test
// gets a fresh copy, loaded after the window it should see is in place.
async function freshBridge(): Promise<Bridge> {
  vi.resetModules();
  return import('./bridge');
}

interface CallMessage {
  id: number;
  name: string;
  args: unknown[];
}

type Answer = { resolve: string } | { reject: unknown };

/** A desktop shell's message handler that answers every call with `answer`. */
function fakeWebKit(answer: (message: CallMessage) => Answer) {
  const messages: CallMessage[] = [];
  const postMessage = vi.fn(async (text: string) => {
    const message = JSON.parse(text) as CallMessage;
    messages.push(message);
    const a = answer(message);
    if ('reject' in a) throw a.reject;
    return a.resolve;
  });
  vi.stubGlobal('window', { webkit: { messageHandlers: { tarnwick: { postMessage } } } });
  return messages;
}

let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// ---------------------------------------------------------------------------

const binary = fileURLToPath(new URL('../../../build/release/tarnwick', import.meta.url));
const haveBinary = existsSync(binary);
if (!haveBinary) {
  console.warn(`bridge.test: ${binary} is missing; build it (make build) to compare the adapters with it`);
}

describe('adapters and the service table', () => {
  it('fnv1a32 gives the published FNV-1a values, over UTF-8 bytes', async () => {
    const { fnv1a32 } = await freshBridge();
    expect.soft(fnv1a32('')).toBe(0x811c9dc5);
    expect.soft(fnv1a32('a')).toBe(0xe40c292c);
    expect.soft(fnv1a32('foobar')).toBe(0xbf9cf968);
    // "é" is two bytes in UTF-8; hashing UTF-16 code units would give another value.
    expect(fnv1a32('é')).toBe(0x1e9de8c1);
  });

  it.skipIf(!haveBinary)(
    `match \`tarnwick methods\` in names, ids and argument types${haveBinary ? '' : ' (skipped: build/release/tarnwick is missing)'}`,
    async () => {
      const bridge = await freshBridge();
      const table = JSON.parse(execFileSync(binary, ['methods'], { encoding: 'utf8' })) as {
        name: string;
        id: number;
        args: { name: string; type: string }[];
      }[];
      const fromBinary = table.map((m) => ({ name: m.name, id: m.id, args: m.args.map((a) => a.type) }));
      const fromPage = bridge.operations.map((o) => ({ name: o.name, id: o.id, args: [...o.args] }));
      const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);
      expect(fromPage.sort(byName)).toEqual(fromBinary.sort(byName));
      for (const op of bridge.operations) {
        expect(op.argc, op.name).toBe(op.args.length);
        expect(typeof (bridge as Record<string, unknown>)[op.name], `adapter ${op.name}`).toBe('function');
      }
    },
  );
});

// ---------------------------------------------------------------------------

const NO_SUCH_FILE = 'open /nowhere/x.md: No such file or directory';

/**
 * One row per operation: what it gives without a shell, what it sends and gets
 * back inside it, and what a failure becomes. `failure: 'throws'` means the
 * caller sees the rejection; otherwise the value, and `logged` whether the
 * console heard of it.
 */
const cases: {
  name: string;
  args: unknown[];
  neutral: unknown;
  reply?: string;
  decoded?: unknown;
  failure: unknown;
  logged?: boolean;
}[] = [
  // Neutral value on failure, written to the console.
  { name: 'GetVersion', args: [], neutral: '1.5.1', reply: '"1.9.1"', decoded: '1.9.1', failure: '1.5.1', logged: true },
  { name: 'GetStartup', args: [], neutral: { version: '1.5.1', initial: null, pdfWatermark: '', pdfNoImages: false }, reply: '{"version":"2.0.0","initial":{"path":"/a.md","content":"x","title":"a.md"},"pdfWatermark":"","pdfNoImages":true}', decoded: { version: '2.0.0', initial: { path: '/a.md', content: 'x', title: 'a.md' }, pdfWatermark: '', pdfNoImages: true }, failure: { version: '1.5.1', initial: null, pdfWatermark: '', pdfNoImages: false }, logged: true },
  { name: 'GetInitialContent', args: [], neutral: null, reply: '{"path":"/a.md","content":"x"}', decoded: { path: '/a.md', content: 'x' }, failure: null, logged: true },
  { name: 'SetWindowTitle', args: ['t'], neutral: undefined, reply: 'null', decoded: null, failure: undefined, logged: true },
  { name: 'ZNXSignatureState', args: ['x'], neutral: { signed: false, intact: false, signedBy: '', signedAt: '' }, failure: { signed: false, intact: false, signedBy: '', signedAt: '' }, logged: true },
  { name: 'ZNXFormRefOf', args: ['x'], neutral: { docId: '', version: '', docNo: '', sha256: '' }, failure: { docId: '', version: '', docNo: '', sha256: '' }, logged: true },
  { name: 'ZNXTemplates', args: [], neutral: [], reply: '[{"id":"a"},null,{"id":"b"}]', decoded: [{ id: 'a' }, { id: 'b' }], failure: [], logged: true },
  { name: 'ZNXFormSchema', args: ['x'], neutral: [], reply: 'null', decoded: [], failure: [], logged: true },
  { name: 'ZNXFieldAt', args: ['x', 1, 2], neutral: null, reply: '{"ok":false,"line":0}', decoded: null, failure: null, logged: true },
  { name: 'ZNXFitTable', args: ['x', 3, 'fit'], neutral: null, reply: '""', decoded: null, failure: null, logged: true },
  { name: 'ZNXMoveHeader', args: ['x'], neutral: null, reply: '"moved"', decoded: 'moved', failure: null, logged: true },
  // Silently ignored.
  { name: 'SetUnsavedChanges', args: [true], neutral: undefined, failure: undefined, logged: false },
  { name: 'TextDrop', args: ['t1'], neutral: undefined, failure: undefined, logged: false },
  // To the caller.
  { name: 'ReadFile', args: ['/nowhere/x.md'], neutral: null, reply: '"text"', decoded: 'text', failure: 'throws' },
  { name: 'SaveFile', args: ['/a.md', 'x'], neutral: null, reply: '"/a.md"', decoded: '/a.md', failure: 'throws' },
  { name: 'OpenFile', args: [], neutral: null, failure: 'throws' },
  { name: 'GetParentDir', args: ['/a/b.md'], neutral: '', failure: 'throws' },
  { name: 'ResolveRelativePath', args: ['/a', 'b/c.md'], neutral: 'b/c.md', failure: 'throws' },
  { name: 'IsPathAllowed', args: ['/a'], neutral: true, reply: 'false', decoded: false, failure: 'throws' },
  { name: 'UpdateMenu', args: [{ menuFile: 'File' }], neutral: undefined, failure: 'throws' },
  { name: 'SaveFilledForm', args: ['x', { docId: 'F-1', version: '1', docNo: '', sha256: '' }, 'Ann', ''], neutral: null, failure: 'throws' },
  { name: 'LoadFormValues', args: [], neutral: null, reply: '{"a":"1","b":null}', decoded: { a: '1' }, failure: 'throws' },
  { name: 'BrowseTree', args: ['/r'], neutral: [], failure: 'throws' },
  { name: 'BrowseLinks', args: ['/r', 'a.md', ['b.md']], neutral: {}, failure: 'throws' },
  { name: 'TextPut', args: ['t1', 1, 'x'], neutral: undefined, reply: 'null', decoded: null, failure: 'throws' },
  { name: 'TextEdit', args: ['t1', 1, 2, 0, 1, 'y'], neutral: false, reply: 'true', decoded: true, failure: 'throws' },
  { name: 'AnalyzeText', args: ['t1'], neutral: null, reply: '{"fields":[]}', decoded: { fields: [] }, failure: 'throws' },
  { name: 'RecoveryWriteText', args: ['t1', '/a.md', 'a.md', 't1'], neutral: undefined, failure: 'throws' },
  // Values built from the arguments or from the failure text.
  { name: 'GetFileTitle', args: ['/docs/a.md'], neutral: 'a.md', reply: '"a.md"', decoded: 'a.md', failure: '/docs/a.md', logged: true },
  { name: 'CheckExternalURL', args: ['https://x.test/'], neutral: true, reply: 'false', decoded: false, failure: true, logged: true },
  { name: 'ZNXIsFormRecord', args: ['x'], neutral: false, failure: false, logged: true },
  { name: 'ZNXRemoveSignature', args: ['signed text'], neutral: 'signed text', failure: 'signed text', logged: true },
  { name: 'ZNXFillForm', args: ['form', { a: '1' }], neutral: 'form', failure: 'form', logged: true },
  { name: 'ZNXFormatField', args: [{ name: 'a' }], neutral: { text: '', error: '' }, failure: { text: '', error: NO_SUCH_FILE }, logged: true },
  {
    name: 'RenderZNXTemplate',
    args: ['t1', {}],
    neutral: { content: '', fileName: '', fieldErrors: { '': 'The application is not ready.' }, diagnostics: [] },
    failure: { content: '', fileName: '', fieldErrors: { '': NO_SUCH_FILE }, diagnostics: [] },
    logged: true,
  },
  {
    name: 'PreviewPDF',
    args: ['# x', ''],
    neutral: null,
    failure: { pages: [], path: '', warnings: [], ignored: [], error: NO_SUCH_FILE, errorLine: 0 },
    logged: true,
  },
  {
    name: 'ExportPDF',
    args: ['# x', '', ''],
    neutral: { pages: [], path: '', warnings: [], ignored: [], error: 'The application is not ready.', errorLine: 0 },
    failure: { pages: [], path: '', warnings: [], ignored: [], error: NO_SUCH_FILE, errorLine: 0 },
    logged: true,
  },
  { name: 'GetPDFPreviewNoImages', args: [], neutral: false, failure: false, logged: true },
];

function adapterOf(bridge: Bridge, name: string): (...args: unknown[]) => Promise<unknown> {
  return (bridge as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>)[name]!;
}

describe('adapters outside and inside the shell', () => {
  it.each(cases)('$name gives its neutral value without a shell and calls nothing', async (c) => {
    vi.stubGlobal('window', {});
    const bridge = await freshBridge();
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    expect(await adapterOf(bridge, c.name)(...c.args)).toEqual(c.neutral);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it.each(cases.filter((c) => c.reply !== undefined))(
    '$name sends its id, name and arguments and decodes $reply',
    async (c) => {
      const messages = fakeWebKit(() => ({ resolve: c.reply! }));
      const bridge = await freshBridge();
      expect(await adapterOf(bridge, c.name)(...c.args)).toEqual(c.decoded);
      expect(messages).toEqual([{ id: bridge.fnv1a32(`main.App.${c.name}`), name: c.name, args: c.args }]);
    },
  );

  it.each(cases)('$name on failure', async (c) => {
    fakeWebKit(() => ({ reject: new Error(NO_SUCH_FILE) }));
    const bridge = await freshBridge();
    const result = adapterOf(bridge, c.name)(...c.args);
    if (c.failure === 'throws') {
      await expect(result).rejects.toThrow(NO_SUCH_FILE);
      expect(consoleError).not.toHaveBeenCalled();
      return;
    }
    expect(await result).toEqual(c.failure);
    if (c.logged) {
      expect(consoleError).toHaveBeenCalledWith(`${c.name} failed:`, expect.objectContaining({ message: NO_SUCH_FILE }));
    } else {
      expect(consoleError).not.toHaveBeenCalled();
    }
  });

  it('hands out a fresh neutral record on every call', async () => {
    vi.stubGlobal('window', {});
    const bridge = await freshBridge();
    const first = await bridge.ExportPDF('', '', '');
    first.pages.push('changed');
    expect((await bridge.ExportPDF('', '', '')).pages).toEqual([]);
  });

  it.each([
    ['/home/a/notes.md', 'notes.md'],
    ['C:\\Users\\a\\notes.md', 'notes.md'],
    ['mixed/dir\\file.md', 'file.md'],
    ['/home/a/', 'Untitled'],
    ['', 'Untitled'],
  ])('GetFileTitle without a shell titles %j as %j', async (path, title) => {
    vi.stubGlobal('window', {});
    const bridge = await freshBridge();
    expect(await bridge.GetFileTitle(path)).toBe(title);
  });

  it('decides per call whether it is hosted', async () => {
    vi.stubGlobal('window', {});
    const bridge = await freshBridge();
    expect(bridge.isHosted()).toBe(false);
    expect(await bridge.GetVersion()).toBe('1.5.1');
    // The handler appears later, as it may while the page is starting.
    (window as Window).webkit = {
      messageHandlers: { tarnwick: { postMessage: async () => '"9.9.9"' } },
    };
    expect(bridge.isHosted()).toBe(true);
    expect(await bridge.GetVersion()).toBe('9.9.9');
  });

  it.each([
    ['an Error', new Error('boom'), 'boom'],
    ['a text', 'boom', 'boom'],
    ['an object with a message', { message: 'boom' }, 'boom'],
  ])('turns a rejection with %s into an Error', async (_what, reason, message) => {
    fakeWebKit(() => ({ reject: reason }));
    const bridge = await freshBridge();
    const error = await bridge.call('ReadFile', 1, ['/x']).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });

  it('sends the start-up call once, early, and hands its answer over once', async () => {
    const messages = fakeWebKit(() => ({ resolve: '{"version":"2.0.0","initial":null,"pdfWatermark":"","pdfNoImages":false}' }));
    const bridge = await freshBridge();
    bridge.askStartupEarly();
    bridge.askStartupEarly();
    expect(messages.map((m) => m.name)).toEqual(['GetStartup']);
    expect((await bridge.takeStartup()).version).toBe('2.0.0');
    // Taken: a later start (the page's workspace built again) asks afresh.
    await bridge.takeStartup();
    expect(messages.map((m) => m.name)).toEqual(['GetStartup', 'GetStartup']);
  });

  it('takes over the start-up call the page sent before its script, and asks again when it failed', async () => {
    const messages = fakeWebKit(() => ({ resolve: '{"version":"2.0.0","initial":null,"pdfWatermark":"","pdfNoImages":false}' }));
    const bridge = await freshBridge();
    // What index.html sends: the same message the adapter would.
    const id = bridge.operations.find((o) => o.name === 'GetStartup')?.id;
    const page = readFileSync(fileURLToPath(new URL('../../index.html', import.meta.url)), 'utf8');
    expect(page).toContain(`JSON.stringify({ id: ${id}, name: 'GetStartup', args: [] })`);
    (window as Window).__tarnwickStartup = Promise.resolve('{"version":"3.0.0","initial":null,"pdfWatermark":"","pdfNoImages":false}');
    bridge.askStartupEarly();
    expect((await bridge.takeStartup()).version).toBe('3.0.0');
    expect(messages).toEqual([]);
    expect((window as Window).__tarnwickStartup).toBeUndefined();

    (window as Window).__tarnwickStartup = Promise.reject(new Error('no reply'));
    bridge.askStartupEarly();
    expect((await bridge.takeStartup()).version).toBe('2.0.0');
    expect(messages.map((m) => m.name)).toEqual(['GetStartup']);
  });

  it('rejects a low-level call without a shell', async () => {
    vi.stubGlobal('window', {});
    const bridge = await freshBridge();
    await expect(bridge.call('GetVersion', 1, [])).rejects.toThrow(/not running inside the shell/);
  });
});

describe('HTTP transport', () => {
  function fakeFetch(status: number, body: string) {
    const spy = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
    vi.stubGlobal('fetch', spy);
    return spy;
  }

  it('posts the call message with the page cookie and returns the result', async () => {
    vi.stubGlobal('window', { __tarnwickTransport: 'http' });
    const spy = fakeFetch(200, '{"ok":true,"result":"/tmp/a.md"}');
    const bridge = await freshBridge();
    expect(await bridge.SaveFile('/tmp/a.md', 'x')).toBe('/tmp/a.md');
    expect(spy).toHaveBeenCalledTimes(1);
    const [url, init] = spy.mock.calls[0]!;
    expect(url).toBe('/__bridge/call');
    expect(init).toMatchObject({ method: 'POST', credentials: 'same-origin' });
    expect(JSON.parse(init.body as string)).toEqual({
      id: bridge.fnv1a32('main.App.SaveFile'),
      name: 'SaveFile',
      args: ['/tmp/a.md', 'x'],
    });
  });

  it.each([
    ['an answer with ok false', 200, '{"ok":false,"error":"permission denied"}', 'permission denied'],
    ['a refused request', 403, 'forbidden\n', 'bridge answered 403: forbidden'],
  ])('rejects with the text of %s', async (_what, status, body, message) => {
    vi.stubGlobal('window', { __tarnwickTransport: 'http' });
    fakeFetch(status, body);
    const bridge = await freshBridge();
    await expect(bridge.ReadFile('/x')).rejects.toThrow(message);
  });

  it('prefers the desktop handler when both are present', async () => {
    const messages = fakeWebKit(() => ({ resolve: '"desk"' }));
    (window as Window).__tarnwickTransport = 'http';
    const spy = fakeFetch(200, '{"ok":true,"result":"http"}');
    const bridge = await freshBridge();
    expect(await bridge.GetVersion()).toBe('desk');
    expect(messages).toHaveLength(1);
    expect(spy).not.toHaveBeenCalled();
  });
});

// ---------------------------------------------------------------------------

describe('events from the desktop shell', () => {
  async function withShell() {
    fakeWebKit(() => ({ resolve: 'null' }));
    const bridge = await freshBridge();
    const send = (name: string, data: string, hasData: boolean) => window.__tarnwickEvent!(name, data, hasData);
    return { bridge, send };
  }

  it.each([
    ['one value', 'set-locale', '"de"', true, 'de'],
    ['a list', 'files-dropped', '["/a.md","/b.md"]', true, ['/a.md', '/b.md']],
    ['a one-element list, still a list', 'files-dropped', '["/a.md"]', true, ['/a.md']],
    ['no value', 'menu-new-tab', '', false, undefined],
  ])('delivers %s', async (_what, name, data, hasData, expected) => {
    const { bridge, send } = await withShell();
    const handler = vi.fn();
    bridge.onEvent(name, handler);
    send(name, data, hasData);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0]).toEqual([expected]);
  });

  it('delivers only to handlers of that name, and no longer after unsubscribing', async () => {
    const { bridge, send } = await withShell();
    const save = vi.fn();
    const other = vi.fn();
    const off = bridge.onEvent('menu-save-file', save);
    bridge.onEvent('menu-open-file', other);
    send('menu-save-file', '', false);
    off();
    send('menu-save-file', '', false);
    expect(save).toHaveBeenCalledTimes(1);
    expect(other).not.toHaveBeenCalled();
  });

  it('keeps delivering when one handler throws', async () => {
    const { bridge, send } = await withShell();
    const second = vi.fn();
    bridge.onEvent('set-theme', () => {
      throw new Error('broken');
    });
    bridge.onEvent('set-theme', second);
    send('set-theme', '"light"', true);
    expect(second).toHaveBeenCalledWith('light');
    expect(consoleError).toHaveBeenCalled();
  });

  it('leaves a wrapper around its receiver in place when handlers register', async () => {
    const { bridge } = await withShell();
    const ours = window.__tarnwickEvent!;
    const recorded: string[] = [];
    window.__tarnwickEvent = (name, data, hasData) => {
      recorded.push(name);
      ours(name, data, hasData);
    };
    const handler = vi.fn();
    bridge.onEvent('menu-about', handler);
    window.__tarnwickEvent('menu-about', '', false);
    expect(recorded).toEqual(['menu-about']);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('accepts events before any handler is registered', async () => {
    const { send } = await withShell();
    expect(() => send('menu-about', '', false)).not.toThrow();
  });
});

describe('events over HTTP', () => {
  class FakeEventSource extends EventTarget {
    static opened: FakeEventSource[] = [];
    constructor(readonly url: string) {
      super();
      FakeEventSource.opened.push(this);
    }
    push(message: unknown) {
      this.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(message) }));
    }
  }

  beforeEach(() => {
    FakeEventSource.opened = [];
    vi.stubGlobal('EventSource', FakeEventSource);
    vi.stubGlobal('window', { __tarnwickTransport: 'http' });
  });

  it('opens one stream, on the first registration', async () => {
    const bridge = await freshBridge();
    expect(FakeEventSource.opened).toHaveLength(0);
    bridge.onEvent('menu-new-tab', () => {});
    bridge.onEvent('set-locale', () => {});
    expect(FakeEventSource.opened.map((s) => s.url)).toEqual(['/__bridge/events']);
  });

  it.each([
    ['one value', { name: 'set-locale', data: 'fr', hasData: true }, 'fr'],
    ['a list', { name: 'files-dropped', data: ['/a.md'], hasData: true }, ['/a.md']],
    ['no value', { name: 'menu-new-tab', data: null, hasData: false }, undefined],
  ])('delivers %s', async (_what, message, expected) => {
    const bridge = await freshBridge();
    const handler = vi.fn();
    bridge.onEvent(message.name, handler);
    FakeEventSource.opened[0]!.push(message);
    expect(handler.mock.calls).toEqual([[expected]]);
  });

  it('is connected once the stream opens', async () => {
    const bridge = await freshBridge();
    bridge.onEvent('menu-new-tab', () => {});
    let connected = false;
    void bridge.eventsConnected().then(() => (connected = true));
    await Promise.resolve();
    expect(connected).toBe(false);
    FakeEventSource.opened[0]!.dispatchEvent(new Event('open'));
    await bridge.eventsConnected();
    expect(connected).toBe(true);
  });
});

// ---------------------------------------------------------------------------

describe('latest', () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (reason: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  it('drops the answer of a request overtaken by a newer one, whichever arrives first', async () => {
    const { latest } = await freshBridge();
    const seq = latest();
    const older = deferred<string>();
    const newer = deferred<string>();
    const first = seq.next(older.promise);
    const second = seq.next(newer.promise);
    newer.resolve('new');
    older.resolve('old');
    expect(await second).toEqual({ stale: false, value: 'new' });
    expect(await first).toEqual({ stale: true });
  });

  it('drops the failure of an overtaken request and passes on the newest one', async () => {
    const { latest } = await freshBridge();
    const seq = latest();
    const first = seq.next(Promise.reject(new Error('old failure')));
    const second = seq.next(Promise.reject(new Error('new failure')));
    expect(await first).toEqual({ stale: true });
    await expect(second).rejects.toThrow('new failure');
  });

  it('makes every open request stale on cancel', async () => {
    const { latest } = await freshBridge();
    const seq = latest();
    const pending = seq.next(Promise.resolve(1));
    seq.cancel();
    expect(await pending).toEqual({ stale: true });
    expect(await seq.next(Promise.resolve(2))).toEqual({ stale: false, value: 2 });
  });
});
