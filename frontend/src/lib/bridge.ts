// The page's only way to the native side. Every operation of the service table
// has one adapter here, named after it; the adapters know what to return when
// the page runs without the shell (plain browser, development server) and
// which failures they absorb, so the rest of the page never talks to a
// transport directly. The wire format is described in docs/bridge.md.

// ---------------------------------------------------------------------------
// Records that cross the bridge

/** A file as read or written by the shell. */
export interface FileResult {
  path: string;
  content: string;
}

/** The answer of every PDF operation; its lists are never null. */
export interface PDFResult {
  pages: string[];
  path: string;
  warnings: string[];
  ignored: string[];
  error: string;
  errorLine: number;
}

/** A field in the field syntax, or why it could not be written; exactly one is non-empty. */
export interface FormatFieldResult {
  text: string;
  error: string;
}

/** Reference to the blank form a filled form was made from. */
export interface FormRef {
  docId: string;
  version: string;
  docNo: string;
  sha256: string;
}

/** What the signature panel shows about a document. */
export interface SignatureState {
  signed: boolean;
  intact: boolean;
  signedBy: string;
  signedAt: string;
}

/** The outcome of rendering a template; `fieldErrors` is keyed by field id, "" for the template. */
export interface RenderResult {
  content: string;
  fileName: string;
  fieldErrors: Record<string, string>;
  diagnostics: unknown[];
}

/** A document of a browsed folder, rendered by the shell. */
export interface BrowseDoc {
  title: string;
  html: string;
  size: number;
  modified: string;
}

// The records below belong to subsystems the page does not use yet. They stay
// open until the code that reads them arrives, so nothing here pretends to
// know their shape.
export type Analysis = Record<string, unknown>;
/** A field found at a position; every other member is empty when `ok` is false. */
export type FieldEdit = { ok: boolean } & Record<string, unknown>;
export type FieldSpec = Record<string, unknown>;
export type FormField = Record<string, unknown>;
export type TemplateInfo = Record<string, unknown>;
export type TOCEntry = Record<string, unknown>;
export type LinkTarget = Record<string, unknown>;
export type SearchResult = Record<string, unknown>;
export type DocumentInfo = Record<string, unknown>;
export type DocSource = Record<string, unknown>;

// ---------------------------------------------------------------------------
// The shell's globals

interface WebKitMessageHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebKitMessageHandler | undefined> };
    /** Set to "http" by the page that `tarnwick serve` delivers. */
    __tarnwickTransport?: string;
    /** The start-up call's answer, when index.html sent the call itself. */
    __tarnwickStartup?: Promise<unknown>;
    /** Called by the desktop shell for every event; `data` is JSON text or "". */
    __tarnwickEvent?: (name: string, data: string, hasData: boolean) => void;
  }
}

function pageWindow(): Window | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

function webkitHandler(): WebKitMessageHandler | undefined {
  return pageWindow()?.webkit?.messageHandlers?.tarnwick;
}

function httpTransport(): boolean {
  return pageWindow()?.__tarnwickTransport === 'http';
}

/**
 * Whether a shell answers calls. Asked afresh on every call: the shell's
 * handler can appear after the page's scripts have loaded.
 */
export function isHosted(): boolean {
  return webkitHandler() !== undefined || httpTransport();
}

// ---------------------------------------------------------------------------
// Low-level calls

/** 32-bit FNV-1a of the UTF-8 bytes of `text`: how the service table numbers operations. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193);
  }
  return hash >>> 0;
}

/** The prefix of every qualified operation name the ids are made from. */
export const QUALIFIER = 'main.App.';

// Failures must reach callers as Error objects with the shell's text as the
// message, whatever the transport rejected with.
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new Error(reason);
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return new Error((reason as { message: string }).message);
  }
  return new Error(String(reason));
}

async function callWebKit(handler: WebKitMessageHandler, message: string): Promise<unknown> {
  let reply: unknown;
  try {
    reply = await handler.postMessage(message);
  } catch (reason) {
    throw asError(reason);
  }
  // The shell hands the result over as JSON text; an operation without a
  // result may answer with nothing at all.
  if (reply === undefined || reply === null || reply === '') return null;
  if (typeof reply !== 'string') return reply;
  return JSON.parse(reply) as unknown;
}

async function callHttp(message: string): Promise<unknown> {
  const response = await fetch('/__bridge/call', {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' },
    body: message,
  });
  if (!response.ok) {
    const text = (await response.text()).trim();
    throw new Error(`bridge answered ${response.status}${text ? `: ${text}` : ''}`);
  }
  const answer = (await response.json()) as { ok?: unknown; result?: unknown; error?: unknown };
  if (answer.ok === true) return answer.result ?? null;
  throw new Error(typeof answer.error === 'string' ? answer.error : 'bridge call failed');
}

/**
 * Sends one call to the shell and resolves with the decoded result, or rejects
 * with an Error whose message is the shell's failure text. Rejects as well when
 * no shell is there: the adapters check that first and never get here then.
 */
export async function call(name: string, id: number, args: readonly unknown[]): Promise<unknown> {
  const message = JSON.stringify({ id, name, args });
  const handler = webkitHandler();
  if (handler) return callWebKit(handler, message);
  if (httpTransport()) return callHttp(message);
  throw new Error(`${name}: not running inside the shell`);
}

// ---------------------------------------------------------------------------
// Adapters

/** Argument types as the service table names them. */
export type ArgType = 'string' | 'integer' | 'boolean' | 'object' | 'array';

export interface Operation {
  name: string;
  id: number;
  argc: number;
  args: readonly ArgType[];
}

/** Every operation that has an adapter, in the order they are defined. */
export const operations: Operation[] = [];

/**
 * What a failed call turns into: `neutral` logs it and gives the neutral value,
 * `ignore` gives the neutral value silently, `caller` rethrows, and a function
 * builds the value from the failure text (the failure is logged, too).
 */
type FailureRule<A extends unknown[], R> =
  | 'neutral'
  | 'ignore'
  | 'caller'
  | ((message: string, ...args: A) => R);

interface Rule<A extends unknown[], R> {
  /** The answer without a shell; a factory, so callers may change what they get. */
  neutral: (...args: A) => R;
  failure: FailureRule<A, R>;
  /** Turns the shell's JSON value into what the page uses. */
  decode?: (raw: unknown, ...args: A) => R;
}

function adapter<A extends unknown[], R>(
  name: string,
  args: readonly ArgType[],
  rule: Rule<A, R>,
): (...args: A) => Promise<R> {
  const id = fnv1a32(QUALIFIER + name);
  operations.push({ name, id, argc: args.length, args });
  return async (...values: A): Promise<R> => {
    if (!isHosted()) return rule.neutral(...values);
    try {
      const raw = await call(name, id, values);
      return rule.decode ? rule.decode(raw, ...values) : (raw as R);
    } catch (reason) {
      const error = asError(reason);
      const { failure } = rule;
      if (failure === 'caller') throw error;
      if (failure === 'ignore') return rule.neutral(...values);
      console.error(`${name} failed:`, error);
      return failure === 'neutral' ? rule.neutral(...values) : failure(error.message, ...values);
    }
  };
}

// Shared neutral values and decoders.
const none = (): void => undefined;
const absent = (): null => null;
const empty = (): string => '';
const yes = (): boolean => true;
const no = (): boolean => false;
const emptyList = <T>(): T[] => [];
/** Text answers where "" means "nothing changed": absent instead. */
const textOrAbsent = (raw: unknown): string | null => (typeof raw === 'string' && raw !== '' ? raw : null);
/** Lists whose absent entries the page never wants to see. */
const presentEntries = <T>(raw: unknown): T[] =>
  Array.isArray(raw) ? (raw.filter((entry) => entry !== null && entry !== undefined) as T[]) : [];

/** Shown where a result record needs a reason and no shell is there to give one. */
export const NOT_READY = 'The application is not ready.';

function pdfFailure(error: string): PDFResult {
  return { pages: [], path: '', warnings: [], ignored: [], error, errorLine: 0 };
}

function templateFailure(message: string): RenderResult {
  return { content: '', fileName: '', fieldErrors: { '': message }, diagnostics: [] };
}

/** The last element of a path under either separator, as the shell would title it. */
function lastSegment(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || 'Untitled';
}

// Files, windows and menu.

export const GetVersion = adapter<[], string>('GetVersion', [], {
  neutral: () => '1.5.1',
  failure: 'neutral',
});
/** The file given at start-up, with the title its tab gets. */
export interface InitialFile extends FileResult {
  title: string;
}
/** Everything the page shows from the start, in one answer. */
export interface StartupState {
  version: string;
  initial: InitialFile | null;
  pdfWatermark: string;
  pdfNoImages: boolean;
}
export const GetStartup = adapter<[], StartupState>('GetStartup', [], {
  neutral: () => ({ version: '1.5.1', initial: null, pdfWatermark: '', pdfNoImages: false }),
  failure: 'neutral',
});
export const GetInitialContent = adapter<[], FileResult | null>('GetInitialContent', [], {
  neutral: absent,
  failure: 'neutral',
});
export const OpenFile = adapter<[], FileResult | null>('OpenFile', [], {
  neutral: absent,
  failure: 'caller',
});
export const ReadFile = adapter<[path: string], string | null>('ReadFile', ['string'], {
  neutral: absent,
  failure: 'caller',
});
/** A non-empty answer means the file was written. */
export const SaveFile = adapter<[path: string, content: string], string | null>(
  'SaveFile',
  ['string', 'string'],
  { neutral: absent, failure: 'caller' },
);
/** Resolves with the chosen path, or "" when the user cancelled the dialog. */
export const SaveFileAs = adapter<[suggestedName: string, content: string], string | null>(
  'SaveFileAs',
  ['string', 'string'],
  { neutral: absent, failure: 'caller' },
);
// Files changed by other programs, and the journal of unsaved tabs.

/** What another program did to a file since the shell last read or wrote it. */
export type DiskChange = 'same' | 'changed' | 'missing' | 'unknown';
export const FileChangedOnDisk = adapter<[path: string], DiskChange>('FileChangedOnDisk', ['string'], {
  neutral: () => 'unknown',
  failure: 'neutral',
});
/** Reads a file for a tab that takes the text now on disk. */
export const ReloadFile = adapter<[path: string], string | null>('ReloadFile', ['string'], {
  neutral: absent,
  failure: 'caller',
});
/** No tab holds the file any more: the shell stops watching it. */
export const ForgetFile = adapter<[path: string], void>('ForgetFile', ['string'], {
  neutral: none,
  failure: 'neutral',
});
/** A journal entry of an unsaved tab left by a program that ended (or by this one's earlier page). */
export interface RecoveryEntry {
  id: string;
  /** "" for an unnamed tab. */
  path: string;
  title: string;
  /** Milliseconds since 1970. */
  time: number;
  content: string;
  /** Left by this program (its page was reloaded), not by one that ended. */
  own: boolean;
}
export const RecoveryWrite = adapter<[tab: string, path: string, title: string, content: string], void>(
  'RecoveryWrite',
  ['string', 'string', 'string', 'string'],
  { neutral: none, failure: 'caller' },
);
/** RecoveryWrite with the text kept in the shell under `key` (TextPut, TextEdit). */
export const RecoveryWriteText = adapter<[tab: string, path: string, title: string, key: string], void>(
  'RecoveryWriteText',
  ['string', 'string', 'string', 'string'],
  { neutral: none, failure: 'caller' },
);
export const RecoveryDiscard = adapter<[tab: string], void>('RecoveryDiscard', ['string'], {
  neutral: none,
  failure: 'neutral',
});
export const RecoveryList = adapter<[], RecoveryEntry[]>('RecoveryList', [], {
  neutral: emptyList,
  failure: 'neutral',
  decode: presentEntries,
});
export const RecoveryDrop = adapter<[id: string], void>('RecoveryDrop', ['string'], {
  neutral: none,
  failure: 'neutral',
});
export const GetFileTitle = adapter<[path: string], string>('GetFileTitle', ['string'], {
  neutral: lastSegment,
  // A tab must get some title; the path itself is better than none.
  failure: (_message, path) => path,
});
export const GetParentDir = adapter<[path: string], string>('GetParentDir', ['string'], {
  neutral: empty,
  failure: 'caller',
});
export const ResolveRelativePath = adapter<[base: string, target: string], string>(
  'ResolveRelativePath',
  ['string', 'string'],
  { neutral: (_base, target) => target, failure: 'caller' },
);
export const SetWindowTitle = adapter<[text: string], void>('SetWindowTitle', ['string'], {
  neutral: none,
  failure: 'neutral',
});
// Sent on every change of the tabs; logging each failure would flood the console.
export const SetUnsavedChanges = adapter<[flag: boolean], void>('SetUnsavedChanges', ['boolean'], {
  neutral: none,
  failure: 'ignore',
});
export const CloseApp = adapter<[], void>('CloseApp', [], { neutral: none, failure: 'neutral' });
export const UpdateMenu = adapter<[labels: Record<string, string>], void>('UpdateMenu', ['object'], {
  neutral: none,
  failure: 'caller',
});
export const OpenBrowseWindow = adapter<[root: string, path: string], void>(
  'OpenBrowseWindow',
  ['string', 'string'],
  { neutral: none, failure: 'caller' },
);

// Operations the native menu runs itself; offered to the page for tests and completeness.

export const ChooseDocumentRoot = adapter<[], string>('ChooseDocumentRoot', [], {
  neutral: empty,
  failure: 'caller',
});
export const GetDocumentRoot = adapter<[], string>('GetDocumentRoot', [], {
  neutral: empty,
  failure: 'neutral',
});
export const OpenDocumentRoot = adapter<[], void>('OpenDocumentRoot', [], {
  neutral: none,
  failure: 'neutral',
});
export const SetInitialFile = adapter<[path: string], void>('SetInitialFile', ['string'], {
  neutral: none,
  failure: 'neutral',
});
export const MenuNewTab = adapter<[], void>('MenuNewTab', [], { neutral: none, failure: 'neutral' });
export const MenuOpenFile = adapter<[], void>('MenuOpenFile', [], { neutral: none, failure: 'neutral' });
export const MenuSaveFile = adapter<[], void>('MenuSaveFile', [], { neutral: none, failure: 'neutral' });
export const MenuSaveAsFile = adapter<[], void>('MenuSaveAsFile', [], {
  neutral: none,
  failure: 'neutral',
});

// Rendering and export.

export const RenderMarkdown = adapter<[content: string, theme: string], string>(
  'RenderMarkdown',
  ['string', 'string'],
  { neutral: empty, failure: 'neutral' },
);
export const GetStyleCSS = adapter<[style: string], string>('GetStyleCSS', ['string'], {
  neutral: empty,
  failure: 'neutral',
});
/** Resolves with the written path, "" when the user cancelled. */
export const ExportHTML = adapter<[html: string, css: string, source: string], string>(
  'ExportHTML',
  ['string', 'string', 'string'],
  { neutral: empty, failure: 'caller' },
);

// Allow-lists and links.

export const IsPathAllowed = adapter<[path: string], boolean>('IsPathAllowed', ['string'], {
  neutral: yes,
  failure: 'caller',
});
export const AddPathToWhitelist = adapter<[folder: string], void>('AddPathToWhitelist', ['string'], {
  neutral: none,
  failure: 'caller',
});
export const IsURLAllowed = adapter<[host: string], boolean>('IsURLAllowed', ['string'], {
  neutral: yes,
  failure: 'caller',
});
export const AddURLToWhitelist = adapter<[host: string], void>('AddURLToWhitelist', ['string'], {
  neutral: none,
  failure: 'caller',
});
// An address whose check failed is still offered to the user; blocking it would be worse.
export const CheckExternalURL = adapter<[url: string], boolean>('CheckExternalURL', ['string'], {
  neutral: yes,
  failure: yes,
});

// Document services.

export const AnalyzeZNX = adapter<[content: string], Analysis | null>('AnalyzeZNX', ['string'], {
  neutral: absent,
  failure: 'neutral',
});
/** AnalyzeZNX of the text kept in the shell under `key`. */
export const AnalyzeText = adapter<[key: string], Analysis | null>('AnalyzeText', ['string'], {
  neutral: absent,
  failure: 'caller',
});

// The page's texts kept in the shell, so that a change of a few characters
// travels instead of a whole text (see shelltexts.ts).

/** Keeps `content` under `key` as its version `revision`. */
export const TextPut = adapter<[key: string, revision: number, content: string], void>(
  'TextPut',
  ['string', 'integer', 'string'],
  { neutral: none, failure: 'caller' },
);
/**
 * Replaces the characters [from, to) of version `base` of the text under
 * `key` with `insert`, making version `revision`; false when the shell holds
 * another version (the page then puts the whole text).
 */
export const TextEdit = adapter<
  [key: string, base: number, revision: number, from: number, to: number, insert: string],
  boolean
>('TextEdit', ['string', 'integer', 'integer', 'integer', 'integer', 'string'], {
  neutral: no,
  failure: 'caller',
});
export const TextDrop = adapter<[key: string], void>('TextDrop', ['string'], { neutral: none, failure: 'ignore' });
/** The field at a 1-based position, or null when there is none. */
export const ZNXFieldAt = adapter<[content: string, line: number, column: number], FieldEdit | null>(
  'ZNXFieldAt',
  ['string', 'integer', 'integer'],
  {
    neutral: absent,
    failure: 'neutral',
    decode: (raw) => {
      const edit = raw as FieldEdit | null;
      return edit && edit.ok === true ? edit : null;
    },
  },
);
export const ZNXFormatField = adapter<[spec: FieldSpec], FormatFieldResult>('ZNXFormatField', ['object'], {
  neutral: () => ({ text: '', error: '' }),
  failure: (message) => ({ text: '', error: message }),
});
/** The text with the table refitted, or null when no table covers the line. */
export const ZNXFitTable = adapter<[content: string, line: number, mode: string], string | null>(
  'ZNXFitTable',
  ['string', 'integer', 'string'],
  { neutral: absent, failure: 'neutral', decode: textOrAbsent },
);
/** The text with its header moved to the front matter, or null when nothing changes. */
export const ZNXMoveHeader = adapter<[content: string], string | null>('ZNXMoveHeader', ['string'], {
  neutral: absent,
  failure: 'neutral',
  decode: textOrAbsent,
});
export const ZNXSignatureState = adapter<[content: string], SignatureState>(
  'ZNXSignatureState',
  ['string'],
  {
    neutral: () => ({ signed: false, intact: false, signedBy: '', signedAt: '' }),
    failure: 'neutral',
  },
);
export const ZNXRemoveSignature = adapter<[content: string], string>('ZNXRemoveSignature', ['string'], {
  neutral: (content) => content,
  failure: (_message, content) => content,
});
export const ZNXTemplates = adapter<[], TemplateInfo[]>('ZNXTemplates', [], {
  neutral: emptyList,
  failure: 'neutral',
  decode: presentEntries,
});
export const RenderZNXTemplate = adapter<[templateId: string, values: Record<string, unknown>], RenderResult>(
  'RenderZNXTemplate',
  ['string', 'object'],
  { neutral: () => templateFailure(NOT_READY), failure: templateFailure },
);
export const SuggestZNXRefNo = adapter<[prefix: string, area: string, docPath: string], string>(
  'SuggestZNXRefNo',
  ['string', 'string', 'string'],
  { neutral: empty, failure: 'neutral' },
);
export const TemplatesFolder = adapter<[], string>('TemplatesFolder', [], {
  neutral: empty,
  failure: 'neutral',
});
export const OpenTemplatesFolder = adapter<[], void>('OpenTemplatesFolder', [], {
  neutral: none,
  failure: 'neutral',
});
export const ZNXFormSchema = adapter<[content: string], FormField[]>('ZNXFormSchema', ['string'], {
  neutral: emptyList,
  failure: 'neutral',
  decode: presentEntries,
});
export const ZNXFillForm = adapter<[content: string, values: Record<string, string>], string>(
  'ZNXFillForm',
  ['string', 'object'],
  { neutral: (content) => content, failure: (_message, content) => content },
);
export const ZNXFormRefOf = adapter<[content: string], FormRef>('ZNXFormRefOf', ['string'], {
  neutral: () => ({ docId: '', version: '', docNo: '', sha256: '' }),
  failure: 'neutral',
});
export const ZNXIsFormRecord = adapter<[content: string], boolean>('ZNXIsFormRecord', ['string'], {
  neutral: no,
  failure: no,
});
export const SaveFilledForm = adapter<
  [content: string, formRef: FormRef, filledBy: string, path: string],
  FileResult | null
>('SaveFilledForm', ['string', 'object', 'string', 'string'], { neutral: absent, failure: 'caller' });
/** Field values from a file the user picks; fields without a value are left out. */
export const LoadFormValues = adapter<[], Record<string, string> | null>('LoadFormValues', [], {
  neutral: absent,
  failure: 'caller',
  decode: (raw) => {
    if (raw === null || typeof raw !== 'object') return null;
    const values: Record<string, string> = {};
    for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
      if (value !== null && value !== undefined) values[key] = value as string;
    }
    return values;
  },
});

// PDF.

export const ZNXDocVersion = adapter<[], string>('ZNXDocVersion', [], { neutral: empty, failure: 'neutral' });
export const PreviewPDF = adapter<[content: string, docPath: string], PDFResult | null>(
  'PreviewPDF',
  ['string', 'string'],
  { neutral: absent, failure: pdfFailure },
);
export const ExportPDF = adapter<[content: string, docPath: string, watermark: string], PDFResult>(
  'ExportPDF',
  ['string', 'string', 'string'],
  { neutral: () => pdfFailure(NOT_READY), failure: pdfFailure },
);
export const PrintPDF = adapter<[content: string, docPath: string, watermark: string], PDFResult>(
  'PrintPDF',
  ['string', 'string', 'string'],
  { neutral: () => pdfFailure(NOT_READY), failure: pdfFailure },
);
export const GetPDFWatermark = adapter<[], string>('GetPDFWatermark', [], { neutral: empty, failure: 'neutral' });
export const SetPDFWatermark = adapter<[text: string], void>('SetPDFWatermark', ['string'], {
  neutral: none,
  failure: 'neutral',
});
export const GetPDFPreviewNoImages = adapter<[], boolean>('GetPDFPreviewNoImages', [], {
  neutral: no,
  failure: no,
});
export const SetPDFPreviewNoImages = adapter<[flag: boolean], void>('SetPDFPreviewNoImages', ['boolean'], {
  neutral: none,
  failure: 'neutral',
});

// Browse window. The browse view decides itself what a failure means to it.

export const BrowseTree = adapter<[root: string], TOCEntry[]>('BrowseTree', ['string'], {
  neutral: emptyList,
  failure: 'caller',
});
export const BrowseRender = adapter<[root: string, path: string, theme: string], BrowseDoc | null>(
  'BrowseRender',
  ['string', 'string', 'string'],
  { neutral: absent, failure: 'caller' },
);
export const BrowseSource = adapter<[root: string, path: string], DocSource | null>(
  'BrowseSource',
  ['string', 'string'],
  { neutral: absent, failure: 'caller' },
);
export const BrowseLinks = adapter<[root: string, docPath: string, links: string[]], Record<string, LinkTarget>>(
  'BrowseLinks',
  ['string', 'string', 'array'],
  { neutral: () => ({}), failure: 'caller' },
);
export const BrowseSearch = adapter<[root: string, query: string], SearchResult[]>(
  'BrowseSearch',
  ['string', 'string'],
  { neutral: emptyList, failure: 'caller' },
);
export const BrowseDocuments = adapter<[root: string], DocumentInfo[]>('BrowseDocuments', ['string'], {
  neutral: emptyList,
  failure: 'caller',
});

/**
 * The start-up call, sent as soon as the page's first script runs (before the
 * workspace is built) by `askStartupEarly`, and taken once by the workspace.
 * In the desktop shell index.html has sent it already: its answer is taken
 * over, and a failed one asked again through the adapter.
 */
let earlyStartup: Promise<StartupState> | undefined;
export function askStartupEarly(): void {
  if (earlyStartup) return;
  const w = pageWindow();
  const sent = w?.__tarnwickStartup;
  if (w && sent) {
    delete w.__tarnwickStartup;
    earlyStartup = sent.then(
      (reply) => (typeof reply === 'string' ? JSON.parse(reply) : reply) as StartupState,
      () => GetStartup(),
    );
  } else if (isHosted()) {
    earlyStartup = GetStartup();
  }
}
export function takeStartup(): Promise<StartupState> {
  const answer = earlyStartup ?? GetStartup();
  earlyStartup = undefined;
  return answer;
}

// ---------------------------------------------------------------------------
// Events

export type EventHandler = (data: unknown) => void;

const handlers = new Map<string, Set<EventHandler>>();

function deliver(name: string, data: unknown): void {
  // A copy: a handler may unsubscribe itself or others while it runs.
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(data);
    } catch (error) {
      // One broken handler must not keep the event from the others.
      console.error(`handler of "${name}" failed:`, error);
    }
  }
}

function receiveFromShell(name: string, data: string, hasData: boolean): void {
  let value: unknown;
  if (hasData) {
    try {
      value = JSON.parse(data);
    } catch (error) {
      console.error(`event "${name}" carried data that is not JSON:`, error);
      return;
    }
  }
  deliver(name, value);
}

// Installed only where none is: a receiver already in place is ours, or a
// wrapper around ours (the shell's self-test records events that way), and
// replacing it would cut that wrapper out.
function installShellReceiver(): void {
  const w = pageWindow();
  if (w && !w.__tarnwickEvent) w.__tarnwickEvent = receiveFromShell;
}

// At load, so events sent before anything registers meet a receiver.
installShellReceiver();

let eventStream: EventSource | undefined;
let eventStreamOpen: Promise<void> = Promise.resolve();

function openEventStream(): void {
  if (eventStream || typeof EventSource === 'undefined') return;
  const stream = new EventSource('/__bridge/events');
  eventStream = stream;
  eventStreamOpen = new Promise((resolve) => stream.addEventListener('open', () => resolve(), { once: true }));
  stream.addEventListener('message', (event: MessageEvent<string>) => {
    let message: { name?: unknown; data?: unknown; hasData?: unknown };
    try {
      message = JSON.parse(event.data) as typeof message;
    } catch (error) {
      console.error('event stream sent a message that is not JSON:', error);
      return;
    }
    if (typeof message.name !== 'string') return;
    deliver(message.name, message.hasData === true ? message.data : undefined);
  });
}

/**
 * Calls `handler` with the event's single value (a list stays a list), or
 * with undefined when the event carries none. Returns the unsubscribe function.
 */
export function onEvent(name: string, handler: EventHandler): () => void {
  installShellReceiver();
  // The stream costs a connection for as long as the page lives, so only a
  // page that listens opens it.
  if (!webkitHandler() && httpTransport()) openEventStream();
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  // Wrapped, so the same function registered twice is two registrations.
  const registration: EventHandler = (data) => handler(data);
  set.add(registration);
  return () => {
    const current = handlers.get(name);
    current?.delete(registration);
    if (current?.size === 0) handlers.delete(name);
  };
}

/**
 * Resolves once events can arrive. The desktop shell delivers at once; over
 * HTTP an event sent before the stream is connected would be lost, so a page
 * that triggers an event right after registering waits for this first.
 */
export function eventsConnected(): Promise<void> {
  return eventStreamOpen;
}

// ---------------------------------------------------------------------------
// Answers that arrive out of order

export type Latest<T> = { stale: false; value: T } | { stale: true };

/**
 * A request sequencer. Calls overlap and their answers may arrive in any
 * order; only the answer of the newest request passed to the sequencer is
 * worth applying. `next(promise)` resolves with `{stale: false, value}` for
 * the newest request and with `{stale: true}` for any request that a newer one
 * (or `cancel()`) overtook, whether it succeeded or failed. A failure of the
 * newest request rejects. Stale answers settle too, so `finally` clauses
 * of the callers still run.
 */
export function latest(): {
  next<T>(request: Promise<T>): Promise<Latest<T>>;
  cancel(): void;
} {
  let newest = 0;
  return {
    async next<T>(request: Promise<T>): Promise<Latest<T>> {
      const ticket = ++newest;
      try {
        const value = await request;
        return ticket === newest ? { stale: false, value } : { stale: true };
      } catch (error) {
        if (ticket !== newest) return { stale: true };
        throw error;
      }
    },
    cancel() {
      newest++;
    },
  };
}
