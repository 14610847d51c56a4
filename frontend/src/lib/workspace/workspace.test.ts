import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DiskChange, FileResult, InitialFile } from '../bridge';
import {
  Workspace,
  type ChangedAnswer,
  type Shell,
  type UnsavedAnswer,
  type WorkspaceEnv,
} from './workspace.svelte';

/**
 * A stand-in for the shell with files in memory. Dialog answers come from a
 * queue like the serve mode's: a path, "" for cancel, or an Error to fail.
 */
class FakeShell implements Shell {
  hosted = true;
  files = new Map<string, string>();
  dialogAnswers: (string | Error)[] = [];
  calls: string[] = [];
  menus: Record<string, string>[] = [];
  allowed: string[] = [];
  analyses: ((text: string) => Promise<Record<string, unknown> | null>) | undefined;
  closed = false;
  /** Makes the next write wait until the returned function is called. */
  holdWrites = false;
  #held: (() => void)[] = [];

  release(): void {
    for (const go of this.#held.splice(0)) go();
  }

  #dialog(): string {
    const answer = this.dialogAnswers.shift();
    if (answer === undefined) throw new Error('no dialog available');
    if (answer instanceof Error) throw answer;
    return answer;
  }

  async #writeFile(path: string, content: string): Promise<void> {
    if (this.holdWrites) await new Promise<void>((go) => this.#held.push(go));
    if (path.includes('readonly')) throw new Error('permission denied');
    this.files.set(path, content);
  }

  isHosted = () => this.hosted;
  /** The file given at start-up. */
  initial: InitialFile | null = null;
  startups = 0;
  takeStartup = async () => {
    this.startups++;
    return { version: '9.9.9', initial: this.initial, pdfWatermark: 'DRAFT', pdfNoImages: true };
  };
  ZNXDocVersion = async () => '2.0';
  GetFileTitle = async (path: string) => path.split('/').pop() ?? path;
  GetParentDir = async (path: string) => path.slice(0, path.lastIndexOf('/'));
  AddPathToWhitelist = async (folder: string) => {
    this.allowed.push(folder);
  };
  OpenFile = async (): Promise<FileResult | null> => {
    this.calls.push('OpenFile');
    const path = this.#dialog();
    if (path === '') throw new Error('user cancelled selection');
    return { path, content: this.files.get(path) ?? '' };
  };
  ReadFile = async (path: string): Promise<string | null> => {
    this.calls.push(`ReadFile ${path}`);
    const content = this.files.get(path);
    if (content === undefined) throw new Error(`open ${path}: No such file or directory`);
    return content;
  };
  SaveFile = async (path: string, content: string): Promise<string | null> => {
    this.calls.push(`SaveFile ${path}`);
    await this.#writeFile(path, content);
    return path;
  };
  SaveFileAs = async (name: string, content: string): Promise<string | null> => {
    this.calls.push(`SaveFileAs ${name}`);
    const path = this.#dialog();
    if (path !== '') await this.#writeFile(path, content);
    return path;
  };
  UpdateMenu = async (labels: Record<string, string>) => {
    this.menus.push(labels);
  };
  CloseApp = async () => {
    this.closed = true;
  };
  AnalyzeZNX = async (text: string) => (this.analyses ? this.analyses(text) : null);
  OpenBrowseWindow = async (root: string, path: string) => {
    this.calls.push(`OpenBrowseWindow ${root} ${path}`);
  };
  /** What other programs did to files; unknown when not set. */
  disk = new Map<string, DiskChange>();
  FileChangedOnDisk = async (path: string): Promise<DiskChange> => this.disk.get(path) ?? 'unknown';
  ReloadFile = async (path: string): Promise<string | null> => {
    this.disk.set(path, 'same');
    return this.ReadFile(path);
  };
  ForgetFile = async (path: string) => {
    this.calls.push(`ForgetFile ${path}`);
  };
}

interface Setup {
  ws: Workspace;
  shell: FakeShell;
  toasts: string[];
  questions: string[];
  answers: (UnsavedAnswer | Promise<UnsavedAnswer>)[];
  changedAnswers: ChangedAnswer[];
  clock: { now: number };
  layout: { isEditorHidden: boolean; autoHidden: boolean; hideAutomatically(): void };
  locale: { current: string };
}

function setup(): Setup {
  const shell = new FakeShell();
  const toasts: string[] = [];
  const questions: string[] = [];
  const answers: (UnsavedAnswer | Promise<UnsavedAnswer>)[] = [];
  const changedAnswers: ChangedAnswer[] = [];
  const clock = { now: 10_000 };
  const locale = { current: 'en' };
  const layout = {
    isEditorHidden: false,
    autoHidden: false,
    hideAutomatically() {
      this.isEditorHidden = true;
      this.autoHidden = true;
    },
  };
  const env: WorkspaceEnv = {
    shell,
    layout,
    t: (key, ...args) => (key === 'untitled' ? 'Untitled' : args.length ? `${key}(${args.join(',')})` : key),
    locale: () => locale.current,
    untitledIn: (l) => (l === 'de' ? 'Unbenannt' : 'Untitled'),
    welcome: (l) => `# Welcome (${l})`,
    menuLabels: (version) => ({ currentLocale: locale.current, aboutBody: `Tarnwick v${version}` }),
    toast: (text, ms = 3000, kind = 'info') => toasts.push(`${kind}:${text}:${ms}`),
    askUnsaved: async (message) => {
      questions.push(message);
      return answers.shift() ?? 'cancel';
    },
    now: () => clock.now,
    sleep: async () => {},
    askChanged: async (title) => {
      questions.push(`changed ${title}`);
      return changedAnswers.shift() ?? 'cancel';
    },
  };
  return { ws: new Workspace(env), shell, toasts, questions, answers, changedAnswers, clock, layout, locale };
}

/** A ready workspace holding the welcome tab. */
async function ready(): Promise<Setup> {
  const s = setup();
  await s.ws.connect();
  await s.ws.openInitial();
  s.shell.menus.length = 0;
  return s;
}

/** Settles every pending promise chain of the fake shell. */
const settle = () => new Promise((done) => setTimeout(done, 0));

function titles(ws: Workspace): string[] {
  return ws.tabs.map((t) => `${t.title}${t.isDirty ? '*' : ''}${ws.activeTab === t ? '<' : ''}`);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('waits for the shell, then shows the welcome tab and sends the menu labels with the version', async () => {
    const s = setup();
    s.shell.hosted = false;
    let polls = 0;
    const connected = s.ws.connect(() => {
      if (++polls === 4) s.shell.hosted = true;
      return false;
    });
    expect(await connected).toBe(true);
    expect(polls).toBeGreaterThanOrEqual(4);
    expect(s.ws.initialised).toBe(false);
    await s.ws.openInitial();
    await settle();
    expect(titles(s.ws)).toEqual(['Untitled<']);
    expect(s.ws.activeTab?.content).toBe('# Welcome (en)');
    expect(s.shell.menus).toEqual([{ currentLocale: 'en', aboutBody: 'Tarnwick v9.9.9' }]);
    // One start-up call brings the version and the PDF settings; the PDF
    // tool is asked for only when the page says its first tab is shown.
    expect(s.shell.startups).toBe(1);
    expect([s.ws.pdfWatermark, s.ws.pdfNoImages, s.ws.znxdocVersion]).toEqual(['DRAFT', true, '']);
    s.ws.askPdfTool();
    await settle();
    expect(s.ws.znxdocVersion).toBe('2.0');
  });

  it('gives up waiting when the page goes away', async () => {
    const s = setup();
    s.shell.hosted = false;
    expect(await s.ws.connect(() => true)).toBe(false);
  });

  it.each([
    // [content of the start-up file, editor hidden before, hidden after, hidden automatically]
    ['# Report\n', false, true, true],
    ['  \n\n', false, false, false],
    ['# Report\n', true, true, false],
  ])('a start-up file holding %j (editor hidden: %s) leaves the editor hidden: %s', async (content, before, after, auto) => {
    const s = setup();
    s.layout.isEditorHidden = before;
    s.shell.initial = { path: '/docs/report.md', content, title: 'report.md' };
    await s.ws.connect();
    await s.ws.openInitial();
    await settle();
    expect(titles(s.ws)).toEqual(['report.md<']);
    expect(s.ws.activeTab?.path).toBe('/docs/report.md');
    expect([s.layout.isEditorHidden, s.layout.autoHidden]).toEqual([after, auto]);
    expect(s.shell.allowed).toEqual(['/docs']);
  });
});

describe('opening files', () => {
  it('replaces the untouched welcome tab, but not an edited one', async () => {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'A');
    s.shell.files.set('/d/b.md', 'B');
    s.shell.dialogAnswers.push('/d/a.md');
    await s.ws.openWithDialog();
    expect(titles(s.ws)).toEqual(['a.md<']);

    const t = await ready();
    t.shell.files.set('/d/b.md', 'B');
    t.ws.edit('# Welcome, edited');
    await t.ws.openPath('/d/b.md');
    expect(titles(t.ws)).toEqual(['Untitled*', 'b.md<']);
    expect(t.shell.menus).toHaveLength(1);
  });

  it('activates an open file instead of reading it again', async () => {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'A');
    s.shell.files.set('/d/b.md', 'B');
    await s.ws.openPath('/d/a.md');
    await s.ws.openPath('/d/b.md');
    s.ws.activate(s.ws.tabs[0]!.id);
    s.ws.edit('A, changed');
    s.ws.activate(s.ws.tabs[1]!.id);
    s.shell.calls.length = 0;
    await s.ws.openPath('/d/a.md');
    expect(s.shell.calls).toEqual([]);
    expect(titles(s.ws)).toEqual(['a.md*<', 'b.md']);
    expect(s.ws.activeTab?.content).toBe('A, changed');
  });

  it.each([
    ['a failing dialog', new Error('no dialog available'), ['error:openFailed:3000']],
    ['a cancelled dialog', '', []],
  ])('%s shows %j', async (_name, answer, toasts) => {
    const s = await ready();
    s.shell.dialogAnswers.push(answer);
    await s.ws.openWithDialog();
    expect(s.toasts).toEqual(toasts);
    expect(titles(s.ws)).toEqual(['Untitled<']);
  });

  it('reports a recent file that cannot be read, but only logs a linked one', async () => {
    const s = await ready();
    await s.ws.openPath('/gone/recent.md');
    await s.ws.openPath('/gone/linked.md', true);
    expect(s.toasts).toEqual(['error:loadFailed:3000']);
    expect(titles(s.ws)).toEqual(['Untitled<']);
  });

  it.each([
    // [dropped paths, tabs afterwards, toasts]
    [['/d/notes.txt', '/d/ONE.MD', '/d/two.MD'], ['ONE.MD', 'two.MD<'], ['info:filesLoaded(2):3000']],
    [['/d/notes.txt'], ['Untitled<'], []],
    [['/d/ONE.MD', '/d/missing.md', '/d/x.markdown'], ['ONE.MD', 'x.markdown<'], ['info:filesLoaded(2):3000']],
    [['/d/ONE.MD', '/d/ONE.MD'], ['ONE.MD<'], ['info:filesLoaded(1):3000']],
  ])('dropping %j opens %j', async (paths, tabs, toasts) => {
    const s = await ready();
    for (const p of ['/d/notes.txt', '/d/ONE.MD', '/d/two.MD', '/d/x.markdown']) s.shell.files.set(p, p);
    await s.ws.openDropped(paths);
    expect(titles(s.ws)).toEqual(tabs);
    expect(s.toasts).toEqual(toasts);
    expect(s.shell.calls.filter((c) => c.includes('notes.txt'))).toEqual([]);
  });

  it('dropping an open file activates it without reading it or a toast', async () => {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'A');
    s.shell.files.set('/d/b.md', 'B');
    await s.ws.openDropped(['/d/a.md', '/d/b.md']);
    s.toasts.length = 0;
    s.shell.calls.length = 0;
    await s.ws.openDropped(['/d/a.md']);
    expect(titles(s.ws)).toEqual(['a.md<', 'b.md']);
    expect(s.shell.calls).toEqual([]);
    expect(s.toasts).toEqual([]);
  });
});

describe('saving', () => {
  async function withFile(): Promise<Setup> {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'A');
    await s.ws.openPath('/d/a.md');
    s.shell.calls.length = 0;
    s.shell.menus.length = 0;
    return s;
  }

  it('writes the text, clears the dirty mark, confirms and rebuilds the menu', async () => {
    const s = await withFile();
    s.ws.edit('A2');
    await s.ws.requestSave('save');
    expect(s.shell.files.get('/d/a.md')).toBe('A2');
    expect(titles(s.ws)).toEqual(['a.md<']);
    expect(s.toasts).toEqual(['info:fileSaved:2000']);
    await settle();
    expect(s.shell.menus).toHaveLength(1);
  });

  it('takes save requests of one kind within 500 ms as one', async () => {
    const s = await withFile();
    s.ws.edit('A2');
    await s.ws.requestSave('save'); // menu event
    s.clock.now += 499;
    await s.ws.requestSave('save'); // the same key press
    s.shell.dialogAnswers.push('/d/copy.md');
    await s.ws.requestSave('saveAs'); // another kind is not swallowed
    s.clock.now += 1;
    await s.ws.requestSave('save');
    expect(s.shell.calls).toEqual(['SaveFile /d/a.md', 'SaveFileAs a.md', 'SaveFile /d/copy.md']);
  });

  it('drops a save requested while another one runs', async () => {
    const s = await withFile();
    s.ws.edit('A2');
    s.shell.holdWrites = true;
    const first = s.ws.requestSave('save');
    await settle();
    expect(s.ws.saving).toBe(true);
    s.clock.now += 1000;
    await s.ws.requestSave('saveAs');
    s.shell.release();
    await first;
    expect(s.ws.saving).toBe(false);
    expect(s.shell.calls).toEqual(['SaveFile /d/a.md']);
  });

  it('keeps a tab dirty when it changed while being written, and applies the answer to that tab', async () => {
    const s = await withFile();
    s.shell.files.set('/d/b.md', 'B');
    s.ws.edit('A2');
    s.shell.holdWrites = true;
    const saving = s.ws.requestSave('save');
    await settle();
    s.ws.edit('A3');
    await s.ws.openPath('/d/b.md');
    s.shell.release();
    await saving;
    expect(s.shell.files.get('/d/a.md')).toBe('A2');
    expect(titles(s.ws)).toEqual(['a.md*', 'b.md<']);
  });

  it('does nothing before start-up is done or outside the shell', async () => {
    const s = setup();
    await s.ws.requestSave('save');
    const t = await withFile();
    t.ws.edit('A2');
    t.shell.hosted = false;
    await t.ws.requestSave('save');
    expect(t.shell.calls).toEqual([]);
    expect(titles(t.ws)).toEqual(['a.md*<']);
  });

  it('reports a failed write and keeps the tab dirty with its path', async () => {
    const s = await ready();
    s.shell.files.set('/readonly/a.md', 'A');
    await s.ws.openPath('/readonly/a.md');
    s.ws.edit('A2');
    await s.ws.requestSave('save');
    expect(s.toasts).toEqual(['error:saveFailed:3000']);
    expect(s.ws.activeTab).toMatchObject({ path: '/readonly/a.md', isDirty: true });
    expect(s.ws.saving).toBe(false);
  });

  it.each([
    // [tab title, answer of the save dialog, proposed name, tabs afterwards]
    ['Untitled', '/d/new.md', 'document.md', ['new.md<']],
    ['notes', '/d/notes.md', 'notes.md', ['notes.md<']],
    ['SOP-QM-001.md', '', 'SOP-QM-001.md', ['SOP-QM-001.md*<']],
  ])('save as of a never-saved tab titled %j', async (title, answer, proposed, tabs) => {
    const s = await ready();
    s.ws.edit('text');
    s.ws.activeTab!.title = title;
    s.shell.dialogAnswers.push(answer);
    await s.ws.requestSave('save');
    expect(s.shell.calls).toEqual([`SaveFileAs ${proposed}`]);
    expect(titles(s.ws)).toEqual(tabs);
    if (answer) {
      expect(s.shell.files.get(answer)).toBe('text');
      expect(s.ws.activeTab?.path).toBe(answer);
      expect(s.shell.allowed).toContain('/d');
    }
  });

  it('runs the signature check first, which may change the text or cancel', async () => {
    const s = await withFile();
    s.ws.edit('signed, then changed');
    s.ws.hooks.beforeSave = async () => null;
    await s.ws.requestSave('save');
    expect(s.shell.calls).toEqual([]);
    expect(s.ws.saving).toBe(false);
    s.ws.hooks.beforeSave = async (_tab, content) => `${content} (signature removed)`;
    s.clock.now += 1000;
    await s.ws.requestSave('save');
    expect(s.shell.files.get('/d/a.md')).toBe('signed, then changed (signature removed)');
    expect(s.ws.activeTab).toMatchObject({ content: 'signed, then changed (signature removed)', isDirty: false });
  });
});

describe('closing tabs', () => {
  async function threeTabs(): Promise<Setup> {
    const s = await ready();
    for (const name of ['a', 'b', 'c']) s.shell.files.set(`/d/${name}.md`, name);
    await s.ws.openDropped(['/d/a.md', '/d/b.md', '/d/c.md']);
    s.toasts.length = 0;
    return s;
  }

  it.each([
    // [active tab, closed tab, tabs afterwards]
    [2, 2, ['a.md', 'b.md<']],
    [1, 1, ['a.md<', 'c.md']],
    [0, 0, ['b.md<', 'c.md']],
    [2, 0, ['b.md', 'c.md<']],
    [0, 2, ['a.md<', 'b.md']],
  ])('with tab %i active, closing tab %i leaves %j', async (active, closed, tabs) => {
    const s = await threeTabs();
    s.ws.activeIndex = active;
    await s.ws.closeTab(s.ws.tabs[closed]!.id);
    expect(titles(s.ws)).toEqual(tabs);
  });

  it('replaces the only tab by a fresh welcome tab', async () => {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'A');
    await s.ws.openPath('/d/a.md');
    await s.ws.closeTab(s.ws.tabs[0]!.id);
    expect(titles(s.ws)).toEqual(['Untitled<']);
    expect(s.ws.activeTab?.content).toBe('# Welcome (en)');
  });

  it.each([
    // [answer, tabs afterwards, file content]
    ['cancel', ['a.md', 'b.md*', 'c.md<'], 'b'],
    ['discard', ['a.md', 'c.md<'], 'b'],
    // Saving made it the active tab, so its neighbour before it takes over.
    ['save', ['a.md<', 'c.md'], 'b2'],
  ] as const)('a dirty tab asks first; %s', async (answer, tabs, onDisk) => {
    const s = await threeTabs();
    s.ws.activeIndex = 1;
    s.ws.edit('b2');
    s.ws.activeIndex = 2;
    s.answers.push(answer);
    await s.ws.closeTab(s.ws.tabs[1]!.id);
    expect(s.questions).toEqual(['unsavedOne(b.md)']);
    expect(titles(s.ws)).toEqual(tabs);
    expect(s.shell.files.get('/d/b.md')).toBe(onDisk);
  });

  it('keeps a dirty tab whose save was cancelled, and makes it active', async () => {
    const s = await threeTabs();
    s.ws.newTab();
    s.ws.edit('draft');
    s.ws.activeIndex = 0;
    s.answers.push('save');
    s.shell.dialogAnswers.push('');
    await s.ws.closeTab(s.ws.tabs[3]!.id);
    expect(titles(s.ws)).toEqual(['a.md', 'b.md', 'c.md', 'Untitled*<']);
  });
});

describe('close guard', () => {
  async function twoDirty(): Promise<Setup> {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'a');
    await s.ws.openPath('/d/a.md');
    s.ws.edit('a2');
    s.ws.newTab();
    s.ws.edit('draft');
    return s;
  }

  it('closes at once without dirty tabs', async () => {
    const s = await ready();
    await s.ws.closeGuard();
    expect([s.questions, s.shell.closed]).toEqual([[], true]);
  });

  it.each([
    // [answer, answer of the save-as dialog of the untitled tab, closed, tabs afterwards]
    ['cancel', undefined, false, ['a.md*', 'Untitled*<']],
    ['discard', undefined, true, ['a.md*', 'Untitled*<']],
    ['save', '/d/draft.md', true, ['a.md', 'draft.md<']],
    ['save', '', false, ['a.md', 'Untitled*<']],
  ] as const)('asks once about two tabs; %s then %j', async (answer, dialog, closed, tabs) => {
    const s = await twoDirty();
    s.answers.push(answer);
    if (dialog !== undefined) s.shell.dialogAnswers.push(dialog);
    await s.ws.closeGuard();
    expect(s.questions).toEqual(['unsavedMany(2)']);
    expect(s.shell.closed).toBe(closed);
    expect(titles(s.ws)).toEqual(tabs);
  });

  it('names the one dirty tab, and ignores requests while it asks', async () => {
    const s = await ready();
    s.shell.files.set('/d/notes.md', 'n');
    await s.ws.openPath('/d/notes.md');
    s.ws.edit('n2');
    let answer: (a: UnsavedAnswer) => void = () => {};
    s.answers.push(new Promise((done) => (answer = done)));
    const first = s.ws.closeGuard();
    await s.ws.closeGuard();
    answer('discard');
    await first;
    expect(s.questions).toEqual(['unsavedOne(notes.md)']);
    expect(s.shell.closed).toBe(true);
  });
});

describe('language, menu labels and analysis', () => {
  it('gives untouched welcome tabs the new language and leaves edited ones', async () => {
    const s = await ready();
    s.shell.files.set('/d/a.md', '# Welcome (en)');
    await s.ws.openPath('/d/a.md');
    s.ws.newTab();
    s.ws.newTab();
    s.ws.edit('# Welcome (en) and more');
    s.ws.activeTab!.title = 'notes';
    s.ws.newTab();
    s.ws.edit('draft');
    s.locale.current = 'de';
    s.ws.relocaliseWelcome('en', 'de');
    expect(s.ws.tabs.map((t) => [t.title, t.content])).toEqual([
      ['a.md', '# Welcome (en)'],
      ['Unbenannt', '# Welcome (de)'],
      ['notes', '# Welcome (en) and more'],
      ['Unbenannt', 'draft'],
    ]);
  });

  it('analyses the active tab 300 ms after the last change and keeps only the newest answer', async () => {
    vi.useFakeTimers();
    const s = await ready();
    const asked: string[] = [];
    const pending: ((value: Record<string, unknown> | null) => void)[] = [];
    s.shell.analyses = (text) => {
      asked.push(text);
      return new Promise((done) => pending.push(done));
    };
    s.ws.edit('one');
    s.ws.scheduleAnalysis();
    vi.advanceTimersByTime(200);
    s.ws.edit('two');
    s.ws.scheduleAnalysis();
    vi.advanceTimersByTime(299);
    expect(asked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(asked).toEqual(['two']);
    s.ws.edit('three');
    s.ws.scheduleAnalysis();
    vi.advanceTimersByTime(300);
    // The answers arrive in the wrong order; the older one is dropped.
    pending[1]!({ detected: true, diagnostics: [], text: 'three' });
    pending[0]!({ detected: true, diagnostics: [], text: 'two' });
    await vi.runAllTimersAsync();
    expect(s.ws.analysis).toMatchObject({ text: 'three' });
  });

  it('waits with a pending analysis while keys are pressed, and starts none of its own', async () => {
    vi.useFakeTimers();
    const s = await ready();
    const asked: string[] = [];
    s.shell.analyses = async (text) => {
      asked.push(text);
      return { detected: false, diagnostics: [] };
    };
    s.ws.postponeAnalysis();
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked).toEqual([]);
    s.ws.edit('one');
    s.ws.scheduleAnalysis();
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(200);
      s.ws.postponeAnalysis();
    }
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(300);
    expect(asked).toEqual(['one']);
    s.ws.postponeAnalysis();
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked).toEqual(['one']);
  });

  it('has no analysis after a failed one', async () => {
    vi.useFakeTimers();
    const s = await ready();
    s.ws.analysis = { detected: true };
    s.shell.analyses = async () => null;
    s.ws.scheduleAnalysis();
    await vi.advanceTimersByTimeAsync(300);
    expect(s.ws.analysis).toBeNull();
  });
});

describe('browse window', () => {
  it.each([
    // [path of the active tab, calls, toasts]
    [undefined, [], ['info:browseNeedFile:3000']],
    ['/home/a/docs/sub/x.md', ['OpenBrowseWindow /home/a/docs/sub x.md'], []],
  ])('for a tab at %j', async (path, calls, toasts) => {
    const s = await ready();
    if (path) {
      s.shell.files.set(path, 'x');
      await s.ws.openPath(path);
    }
    s.shell.calls.length = 0;
    await s.ws.openBrowse();
    expect(s.shell.calls).toEqual(calls);
    expect(s.toasts).toEqual(toasts);
  });
});

describe('files changed by other programs', () => {
  /** A ready workspace with /d/a.md open; `dirty` edits it first. */
  async function withFile(dirty: boolean): Promise<Setup> {
    const s = await ready();
    s.shell.files.set('/d/a.md', 'ours');
    await s.ws.openPath('/d/a.md');
    if (dirty) s.ws.edit('ours, edited');
    s.shell.files.set('/d/a.md', 'theirs');
    s.shell.disk.set('/d/a.md', 'changed');
    s.shell.calls.length = 0;
    return s;
  }

  it.each([
    // [answer, what the file holds after, tabs, the tab still dirty]
    ['cancel', 'theirs', ['a.md*<'], true],
    ['overwrite', 'ours, edited', ['a.md<'], false],
    ['show', 'theirs', ['a.md*', 'diskVersionTitle(a.md)<'], true],
  ] as const)('asks before a save over it; %s', async (answer, onDisk, tabs, dirty) => {
    const s = await withFile(true);
    s.changedAnswers.push(answer);
    await s.ws.requestSave('save');
    expect(s.questions).toEqual(['changed a.md']);
    expect(s.shell.files.get('/d/a.md')).toBe(onDisk);
    expect(titles(s.ws)).toEqual(tabs);
    expect(s.ws.tabs[0]?.isDirty).toBe(dirty);
  });

  it('asks again at the next save after Cancel, and saves elsewhere with Save as', async () => {
    const s = await withFile(true);
    s.changedAnswers.push('cancel', 'saveAs');
    await s.ws.requestSave('save');
    s.shell.disk.set('/d/a.md', 'same');
    s.clock.now += 1000;
    s.shell.dialogAnswers.push('/d/b.md');
    await s.ws.requestSave('save');
    expect(s.questions).toEqual(['changed a.md', 'changed a.md']);
    expect(s.shell.files.get('/d/a.md')).toBe('theirs');
    expect(s.shell.files.get('/d/b.md')).toBe('ours, edited');
    expect(titles(s.ws)).toEqual(['b.md<']);
  });

  it('on return to the window: reloads a clean tab, asks once for a dirty one, notes a missing file', async () => {
    const s = await withFile(false);
    await s.ws.checkDisk();
    expect(s.ws.tabs[0]?.content).toBe('theirs');
    expect(titles(s.ws)).toEqual(['a.md<']);
    expect(s.toasts).toContain('info:fileReloaded(a.md):3000');

    s.shell.disk.set('/d/a.md', 'same');
    s.ws.edit('mine now');
    s.shell.disk.set('/d/a.md', 'changed');
    await s.ws.checkDisk();
    await s.ws.checkDisk();
    expect(s.questions).toEqual(['changed a.md']);
    expect(s.ws.tabs[0]?.content).toBe('mine now');

    const t = await withFile(false);
    t.shell.disk.set('/d/a.md', 'missing');
    await t.ws.checkDisk();
    await t.ws.checkDisk();
    expect(titles(t.ws)).toEqual(['a.md*<']);
    expect(t.toasts.filter((x) => x.includes('fileMissing'))).toEqual(['error:fileMissing(a.md):5000']);
  });

  it('keeps the tab dirty and its text when the save fails', async () => {
    const s = await ready();
    s.shell.files.set('/d/readonly.md', 'old');
    await s.ws.openPath('/d/readonly.md');
    s.ws.edit('new text');
    await s.ws.requestSave('save');
    expect(titles(s.ws)).toEqual(['readonly.md*<']);
    expect(s.ws.activeTab?.content).toBe('new text');
    expect(s.shell.files.get('/d/readonly.md')).toBe('old');
    expect(s.toasts).toContain('error:saveFailed:3000');
  });
});

describe('restoring recovered texts', () => {
  it('puts a text into the tab of its open file, opens others dirty, replaces an untouched welcome tab', async () => {
    const s = await ready();
    const restored = s.ws.restore([
      { path: '', title: 'Untitled 3', content: 'lost words' },
      { path: '/d/b.md', title: 'b.md', content: 'b typed' },
    ]);
    expect(titles(s.ws)).toEqual(['Untitled 3*', 'b.md*<']);
    expect(restored.map((t) => t.content)).toEqual(['lost words', 'b typed']);
    expect(s.ws.tabs[1]?.path).toBe('/d/b.md');
    expect(s.ws.tabs[0]?.path).toBeUndefined();

    s.shell.files.set('/d/c.md', 'on disk');
    await s.ws.openPath('/d/c.md');
    s.ws.restore([{ path: '/d/c.md', title: 'c.md', content: 'typed before the crash' }]);
    expect(titles(s.ws)).toEqual(['Untitled 3*', 'b.md*', 'c.md*<']);
    expect(s.ws.activeTab?.content).toBe('typed before the crash');
    expect(s.shell.files.get('/d/c.md')).toBe('on disk');
  });
});
