// The workspace's tabs and everything that moves documents between them and
// the shell: start-up, opening, saving, closing, the close guard, the menu
// labels and the analysis of the active tab. The shell, the dialogs, the toast
// and the texts are handed in, so the rules can be exercised without a page.
import type * as bridge from '../bridge';
import { latest, type Analysis, type FileResult, type InitialFile } from '../bridge';
import type { Layout } from './layout.svelte';
import { LARGE_TEXT } from './stats';
import { isMarkdownFile, makeTab, saveAsName, browseTarget, type Tab } from './tabs';
import type { ToastKind } from './toast.svelte';
import type { ShellTexts } from './shelltexts';

/** The shell operations the workspace uses; the bridge module in the page. */
export type Shell = Pick<
  typeof bridge,
  | 'isHosted'
  | 'takeStartup'
  | 'ZNXDocVersion'
  | 'GetFileTitle'
  | 'GetParentDir'
  | 'AddPathToWhitelist'
  | 'OpenFile'
  | 'ReadFile'
  | 'SaveFile'
  | 'SaveFileAs'
  | 'UpdateMenu'
  | 'CloseApp'
  | 'AnalyzeZNX'
  | 'OpenBrowseWindow'
  | 'FileChangedOnDisk'
  | 'ReloadFile'
  | 'ForgetFile'
>;

/** The answer to "changed on disk": write over it, save elsewhere, look at the other version, or leave it. */
export type ChangedAnswer = 'overwrite' | 'saveAs' | 'show' | 'cancel';

/** What the recovery journal hears about tabs (recovery.ts); does nothing until one is attached. */
export interface TabObserver {
  opened(tab: Tab): void;
  changed(tab: Tab): void;
  saved(tab: Tab, content: string): void;
  closed(tab: Tab): void;
}

export type UnsavedAnswer = 'save' | 'discard' | 'cancel';

/** What the workspace needs from the page around it. */
export interface WorkspaceEnv {
  shell: Shell;
  layout: Pick<Layout, 'isEditorHidden' | 'hideAutomatically'>;
  /** The catalogue text of `key` in the current language. */
  t(key: string, ...args: unknown[]): string;
  /** The text for unnamed tabs in a given language. */
  untitledIn(locale: string): string;
  /** The current language. */
  locale(): string;
  /** The welcome document of a language. */
  welcome(locale: string): string;
  /** The labels of the native menu in the current language. */
  menuLabels(version: string): Record<string, string>;
  toast(text: string, durationMs?: number, kind?: ToastKind): void;
  /** The unsaved-changes question: save, don't save, or cancel. */
  askUnsaved(message: string): Promise<UnsavedAnswer>;
  now(): number;
  sleep(ms: number): Promise<void>;
  /** Hands over editor changes still waiting to be reported (large texts report after a pause). */
  flushEdits?(): void;
  /** "changed on disk" for a tab with unsaved changes; cancel when not given. */
  askChanged?(title: string): Promise<ChangedAnswer>;
  /** The tabs' texts as the shell holds them (a closed tab's goes). */
  texts?: Pick<ShellTexts, 'drop'>;
}

/**
 * Steps other parts of the page add to saving: the signature check before a
 * write (changed content, or null to cancel) and the saving of filled forms.
 */
export interface SaveHooks {
  beforeSave(tab: Tab, content: string): Promise<string | null>;
  saveForm(tab: Tab, asNew: boolean): Promise<void>;
}

/** Save and save-as requests closer together than this are one request. */
export const SAVE_REPEAT_MS = 500;
/** Quiet time after the last change before the active tab is analysed. */
export const ANALYSIS_DELAY_MS = 300;
/**
 * The quiet time before a text of `length` characters is analysed: a large
 * text waits 200 ms longer per million characters, since handing megabytes
 * to the shell holds the page up for a moment each time.
 */
export function analysisDelay(length: number): number {
  return length < LARGE_TEXT ? ANALYSIS_DELAY_MS : ANALYSIS_DELAY_MS + Math.floor(length / 5000);
}
/** How often start-up looks for the shell again. */
export const CONNECT_RETRY_MS = 50;

/** The shell's way of saying the open dialog was closed without a choice. */
const OPEN_CANCELLED = 'user cancelled selection';

export class Workspace {
  tabs = $state<Tab[]>([]);
  activeIndex = $state(0);
  /** Set once the shell has answered at start-up. */
  initialised = $state(false);
  version = $state('1.5.1');
  /** The external PDF renderer's version text; empty when it is not installed. */
  znxdocVersion = $state('');
  pdfWatermark = $state('');
  pdfNoImages = $state(false);
  previewMode = $state<'html' | 'pdf'>('html');
  /**
   * The latest analysis of the active tab, null when there is none. Replaced
   * whole, never changed in place: kept raw, since a form's analysis holds
   * tens of thousands of fields that reactive proxies would slow to read.
   */
  analysis = $state.raw<Analysis | null>(null);
  /** One flag for every kind of save: a request while one runs is dropped. */
  saving = $state(false);

  readonly activeTab: Tab | undefined = $derived(this.tabs[this.activeIndex]);
  readonly anyDirty: boolean = $derived(this.tabs.some((tab) => tab.isDirty));

  observer: TabObserver = { opened() {}, changed() {}, saved() {}, closed() {} };

  hooks: SaveHooks = {
    beforeSave: async (_tab, content) => content,
    saveForm: async () => {},
  };

  readonly #env: WorkspaceEnv;
  readonly #lastRequest = { save: -Infinity, saveAs: -Infinity };
  #guardRunning = false;
  #analysisTimer: ReturnType<typeof setTimeout> | undefined;
  /** Got while connecting; taken by `openInitial`. */
  #initial: InitialFile | null = null;
  readonly #analyses = latest();
  /** Files whose change on disk the user has been told of and has not resolved. */
  readonly #conflicts = new Set<string>();
  /** Files noted as deleted or moved, so the note comes once. */
  readonly #missing = new Set<string>();
  #checkingDisk = false;

  constructor(env: WorkspaceEnv) {
    this.#env = env;
  }

  // ---------------------------------------------------------------------------
  // Start-up

  /**
   * Waits for the shell, asking again every 50 ms, and reads what the page
   * shows from the start. Resolves false when `stopped` says the page is gone.
   */
  async connect(stopped: () => boolean = () => false): Promise<boolean> {
    const { shell } = this.#env;
    for (;;) {
      if (stopped()) return false;
      if (shell.isHosted()) break;
      await this.#env.sleep(CONNECT_RETRY_MS);
    }
    // One call brings all the page shows from the start.
    const state = await shell.takeStartup();
    this.version = state.version;
    this.pdfWatermark = state.pdfWatermark;
    this.pdfNoImages = state.pdfNoImages;
    this.#initial = state.initial;
    return !stopped();
  }

  /**
   * Asks whether the PDF tool is there. Its answer may take the start of a
   * program, so the page asks once its first tab is on screen.
   */
  askPdfTool(): void {
    void this.#env.shell.ZNXDocVersion().then((v) => (this.znxdocVersion = v));
  }

  /** Whether `openInitial` will show the welcome document (no file was given at start-up). */
  get startsWithWelcome(): boolean {
    return !this.initialised && this.#initial === null;
  }

  /** Marks the workspace ready and shows the file given at start-up, or the welcome document. */
  async openInitial(): Promise<void> {
    const { layout } = this.#env;
    this.initialised = true;
    const initial = this.#initial;
    this.#initial = null;
    if (initial) {
      this.tabs = [makeTab({ title: initial.title, path: initial.path, content: initial.content })];
      for (const tab of this.tabs) this.observer.opened(tab);
      // A document handed over at start-up is there to be read.
      if (initial.content.trim() !== '' && !layout.isEditorHidden) layout.hideAutomatically();
      void this.#allowFolderOf(initial.path);
    } else {
      this.tabs = [this.#welcomeTab()];
    }
    this.activeIndex = 0;
    void this.sendMenuLabels();
  }

  // ---------------------------------------------------------------------------
  // Tabs

  #welcomeTab(): Tab {
    return makeTab({ title: this.#env.t('untitled'), content: this.#env.welcome(this.#env.locale()) });
  }

  /** Untouched: never saved, never edited, still the welcome text of the current language. */
  isUntouchedWelcome(tab: Tab): boolean {
    return tab.path === undefined && !tab.isDirty && tab.content === this.#env.welcome(this.#env.locale());
  }

  activate(id: string): void {
    this.#flush();
    const index = this.tabs.findIndex((tab) => tab.id === id);
    if (index >= 0) this.activeIndex = index;
  }

  newTab(): void {
    this.#flush();
    this.tabs.push(this.#welcomeTab());
    this.activeIndex = this.tabs.length - 1;
  }

  /** Adds a tab made elsewhere (from a template, a form to fill in) and makes it active. */
  addTab(tab: Tab): void {
    this.#flush();
    this.tabs.push(tab);
    this.activeIndex = this.tabs.length - 1;
  }

  /** Changes a tab's text (the active one unless given) as the editor reports it. */
  edit(content: string, tab: Tab | undefined = this.activeTab): void {
    if (!tab || tab.content === content) return;
    tab.content = content;
    tab.isDirty = true;
    this.observer.changed(tab);
  }

  #flush(): void {
    this.#env.flushEdits?.();
  }

  markActiveDirty(): void {
    if (this.activeTab) this.activeTab.isDirty = true;
  }

  /** Closes a tab, asking first when it has unsaved changes. */
  async closeTab(id: string): Promise<void> {
    this.#flush();
    const tab = this.tabs.find((t) => t.id === id);
    if (!tab) return;
    if (tab.isDirty) {
      const answer = await this.#env.askUnsaved(this.#env.t('unsavedOne', tab.title));
      if (answer === 'cancel') return;
      if (answer === 'save') {
        this.activate(tab.id);
        await this.#save(tab);
        if (tab.isDirty) return;
      }
    }
    // Looked up again: the tab list may have changed while the user was asked.
    const index = this.tabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    this.observer.closed(tab);
    this.#env.texts?.drop(tab.id);
    const path = tab.path;
    if (path !== undefined && !this.tabs.some((t) => t !== tab && t.path === path)) {
      void this.#env.shell.ForgetFile(path);
      this.#conflicts.delete(path);
      this.#missing.delete(path);
    }
    if (this.tabs.length === 1) {
      this.tabs = [this.#welcomeTab()];
      this.activeIndex = 0;
      return;
    }
    this.tabs.splice(index, 1);
    if (index < this.activeIndex || (index === this.activeIndex && index > 0)) this.activeIndex--;
  }

  /**
   * When the language changes, untouched welcome tabs follow it, and unnamed
   * tabs take the new language's name for "untitled".
   */
  relocaliseWelcome(previous: string, next: string): void {
    this.#flush();
    const before = this.#env.welcome(previous);
    const after = this.#env.welcome(next);
    const unnamed = this.#env.untitledIn(previous);
    for (const tab of this.tabs) {
      if (tab.path !== undefined) continue;
      if (!tab.isDirty && tab.content === before) tab.content = after;
      if (tab.title === unnamed) tab.title = this.#env.untitledIn(next);
    }
  }

  // ---------------------------------------------------------------------------
  // Opening

  async #allowFolderOf(path: string): Promise<void> {
    const { shell } = this.#env;
    try {
      const folder = await shell.GetParentDir(path);
      if (folder) await shell.AddPathToWhitelist(folder);
    } catch (error) {
      console.error('allowing the folder of', path, 'failed:', error);
    }
  }

  /**
   * Adds opened files: a file that already has a tab activates it, the others
   * get new tabs (replacing an untouched welcome tab). Returns how many tabs
   * were created.
   */
  async addOpened(items: readonly FileResult[]): Promise<number> {
    this.#flush();
    const { shell } = this.#env;
    const created: Tab[] = [];
    for (const item of items) {
      const open = this.tabs.findIndex((tab) => tab.path === item.path);
      if (open >= 0) {
        this.activeIndex = open;
        continue;
      }
      if (created.some((tab) => tab.path === item.path)) continue;
      const title = await shell.GetFileTitle(item.path);
      const tab = makeTab({ title, path: item.path, content: item.content });
      this.observer.opened(tab);
      created.push(tab);
      void this.#allowFolderOf(item.path);
    }
    if (created.length === 0) return 0;
    const only = this.tabs[0];
    if (this.tabs.length === 1 && only && this.isUntouchedWelcome(only)) {
      this.tabs = created;
    } else {
      this.tabs.push(...created);
    }
    this.activeIndex = this.tabs.length - 1;
    void this.sendMenuLabels();
    return created.length;
  }

  #tabIndexOf(path: string): number {
    return this.tabs.findIndex((tab) => tab.path === path);
  }

  /** The shell's open dialog. */
  async openWithDialog(): Promise<void> {
    let result: FileResult | null;
    try {
      result = await this.#env.shell.OpenFile();
    } catch (error) {
      if (error instanceof Error && error.message === OPEN_CANCELLED) return;
      console.error('OpenFile failed:', error);
      this.#env.toast(this.#env.t('openFailed'), 3000, 'error');
      return;
    }
    if (result?.path) await this.addOpened([result]);
  }

  /**
   * Opens a file by path (a recent file, a linked document). A file that is
   * already open is only activated. `quiet` failures go to the console alone.
   */
  async openPath(path: string, quiet = false): Promise<void> {
    this.#flush();
    const open = this.#tabIndexOf(path);
    if (open >= 0) {
      this.activeIndex = open;
      return;
    }
    let content: string | null;
    try {
      content = await this.#env.shell.ReadFile(path);
    } catch (error) {
      console.error(`reading ${path} failed:`, error);
      if (!quiet) this.#env.toast(this.#env.t('loadFailed'), 3000, 'error');
      return;
    }
    if (content !== null) await this.addOpened([{ path, content }]);
  }

  /** Files dropped on the workspace: Markdown files only, unreadable ones skipped. */
  async openDropped(paths: unknown): Promise<void> {
    if (!Array.isArray(paths)) return;
    const items: FileResult[] = [];
    for (const path of paths) {
      if (typeof path !== 'string' || !isMarkdownFile(path)) continue;
      if (this.#tabIndexOf(path) >= 0) {
        // Already open: only activated, its content stays.
        items.push({ path, content: '' });
        continue;
      }
      try {
        const content = await this.#env.shell.ReadFile(path);
        if (content !== null) items.push({ path, content });
      } catch (error) {
        console.error(`reading the dropped file ${path} failed:`, error);
      }
    }
    const created = await this.addOpened(items);
    if (created > 0) this.#env.toast(this.#env.t('filesLoaded', created));
  }

  // ---------------------------------------------------------------------------
  // Saving

  /**
   * A save or save-as request from the menu or the keyboard. One key press
   * often arrives twice (the native accelerator and the page's own key
   * handler); requests of the same kind within 500 ms are taken as one.
   */
  async requestSave(kind: 'save' | 'saveAs'): Promise<void> {
    this.#flush();
    const now = this.#env.now();
    if (now - this.#lastRequest[kind] < SAVE_REPEAT_MS) return;
    this.#lastRequest[kind] = now;
    const tab = this.activeTab;
    if (!tab) return;
    await (kind === 'save' ? this.#save(tab) : this.#saveAs(tab));
  }

  #canSave(): boolean {
    return this.initialised && this.#env.shell.isHosted() && !this.saving;
  }

  async #save(tab: Tab): Promise<void> {
    if (!this.#canSave()) return;
    if (tab.form) return this.#saveForm(tab, false);
    const path = tab.path;
    if (path === undefined) return this.#saveAs(tab);
    if (!(await this.#mayOverwrite(tab, path))) return;
    await this.#write(tab, async (content) => ((await this.#env.shell.SaveFile(path, content)) ? path : null));
  }

  async #saveAs(tab: Tab): Promise<void> {
    if (!this.#canSave()) return;
    if (tab.form) return this.#saveForm(tab, true);
    const { shell } = this.#env;
    const pathTitle = tab.path === undefined ? undefined : await shell.GetFileTitle(tab.path);
    const name = saveAsName(tab, this.#env.t('untitled'), pathTitle);
    await this.#write(tab, (content) => shell.SaveFileAs(name, content));
  }

  async #saveForm(tab: Tab, asNew: boolean): Promise<void> {
    this.saving = true;
    try {
      await this.hooks.saveForm(tab, asNew);
    } finally {
      this.saving = false;
    }
  }

  /**
   * The common part of save and save as: the busy flag, the signature check,
   * the write (which answers with the written path, or null/"" for nothing
   * written), and what a success changes.
   */
  async #write(tab: Tab, write: (content: string) => Promise<string | null>): Promise<void> {
    if (!this.#canSave()) return;
    this.saving = true;
    try {
      const content = await this.hooks.beforeSave(tab, tab.content);
      if (content === null) return;
      if (content !== tab.content) tab.content = content;
      const written = await write(content);
      if (!written) return;
      if (written !== tab.path) {
        tab.path = written;
        tab.title = await this.#env.shell.GetFileTitle(written);
        void this.#allowFolderOf(written);
      }
      // Edits made while the file was written are not in it.
      if (tab.content === content) tab.isDirty = false;
      this.#conflicts.delete(written);
      this.#missing.delete(written);
      this.observer.saved(tab, content);
      this.#env.toast(this.#env.t('fileSaved'), 2000);
      void this.sendMenuLabels();
    } catch (error) {
      console.error('saving failed:', error);
      this.#env.toast(this.#env.t('saveFailed'), 3000, 'error');
    } finally {
      this.saving = false;
    }
  }

  // ---------------------------------------------------------------------------
  // Files changed by other programs

  /**
   * Before a save: when another program changed the file since it was read
   * or written here, the user decides. True when the save may go ahead.
   */
  async #mayOverwrite(tab: Tab, path: string): Promise<boolean> {
    const change = await this.#env.shell.FileChangedOnDisk(path);
    if (change !== 'changed' && !this.#conflicts.has(path)) return true;
    return (await this.#resolveChange(tab, path)) === 'overwrite';
  }

  async #resolveChange(tab: Tab, path: string): Promise<ChangedAnswer> {
    this.#conflicts.add(path);
    const answer = (await this.#env.askChanged?.(tab.title)) ?? 'cancel';
    if (answer === 'saveAs') await this.#saveAs(tab);
    if (answer === 'show') await this.#showDiskVersion(tab, path);
    return answer;
  }

  /** The file's version on disk in a new tab beside the unsaved one. */
  async #showDiskVersion(tab: Tab, path: string): Promise<void> {
    let content: string | null;
    try {
      content = await this.#env.shell.ReadFile(path);
    } catch (error) {
      console.error(`reading ${path} failed:`, error);
      this.#env.toast(this.#env.t('loadFailed'), 3000, 'error');
      return;
    }
    if (content === null) return;
    const other = makeTab({ title: this.#env.t('diskVersionTitle', tab.title), content });
    // By id: the list holds reactive copies of the tabs put into it.
    const index = this.tabs.findIndex((t) => t.id === tab.id);
    this.tabs.splice(index < 0 ? this.tabs.length : index + 1, 0, other);
    this.activeIndex = this.tabs.findIndex((t) => t.id === other.id);
  }

  /**
   * When the window comes back: clean tabs whose file changed take the new
   * text, tabs with unsaved changes ask once, and a file that is gone leaves
   * its tab unsaved with a note.
   */
  async checkDisk(): Promise<void> {
    const { shell } = this.#env;
    if (this.#checkingDisk || !this.initialised || !shell.isHosted() || this.saving) return;
    this.#checkingDisk = true;
    this.#flush();
    try {
      for (const tab of [...this.tabs]) {
        const path = tab.path;
        if (path === undefined || tab.form) continue;
        const change = await shell.FileChangedOnDisk(path);
        if (change === 'missing') {
          if (this.#missing.has(path)) continue;
          this.#missing.add(path);
          tab.isDirty = true;
          this.observer.changed(tab);
          this.#env.toast(this.#env.t('fileMissing', tab.title), 5000, 'error');
          continue;
        }
        this.#missing.delete(path);
        if (change !== 'changed') continue;
        if (!tab.isDirty) {
          const content = await shell.ReloadFile(path).catch(() => null);
          if (content === null || !this.tabs.includes(tab)) continue;
          tab.content = content;
          this.#conflicts.delete(path);
          this.observer.opened(tab);
          this.#env.toast(this.#env.t('fileReloaded', tab.title), 3000);
        } else if (!this.#conflicts.has(path)) {
          this.activate(tab.id);
          const answer = await this.#resolveChange(tab, path);
          if (answer === 'overwrite') {
            await this.#write(tab, async (content) => ((await shell.SaveFile(path, content)) ? path : null));
          }
        }
      }
    } finally {
      this.#checkingDisk = false;
    }
  }

  // ---------------------------------------------------------------------------
  // Tabs brought back from the recovery journal

  /**
   * Opens recovered texts as unsaved tabs: a file that is open already takes
   * the recovered text, others get new tabs. The files are not touched.
   */
  restore(entries: readonly { path: string; title: string; content: string }[]): Tab[] {
    const restored: Tab[] = [];
    for (const entry of entries) {
      const open = entry.path ? this.#tabIndexOf(entry.path) : -1;
      const existing = open >= 0 ? this.tabs[open] : undefined;
      if (existing) {
        if (existing.content !== entry.content) {
          existing.content = entry.content;
          existing.isDirty = true;
        }
        restored.push(existing);
        continue;
      }
      const tab = makeTab({
        title: entry.title,
        content: entry.content,
        isDirty: true,
        ...(entry.path ? { path: entry.path } : {}),
      });
      const only = this.tabs[0];
      if (this.tabs.length === 1 && only && this.isUntouchedWelcome(only)) this.tabs = [tab];
      else this.tabs.push(tab);
      // The reactive copy the list holds, so later changes show.
      restored.push(this.tabs.find((t) => t.id === tab.id) ?? tab);
    }
    const last = restored[restored.length - 1];
    if (last) this.activeIndex = this.tabs.findIndex((t) => t.id === last.id);
    return restored;
  }

  // ---------------------------------------------------------------------------
  // Closing the program

  /** The shell wants to close while tabs are dirty: ask once, then close or stay. */
  async closeGuard(): Promise<void> {
    if (this.#guardRunning) return;
    this.#flush();
    this.#guardRunning = true;
    try {
      const dirty = this.tabs.filter((tab) => tab.isDirty);
      const first = dirty[0];
      if (first) {
        const message =
          dirty.length === 1 ? this.#env.t('unsavedOne', first.title) : this.#env.t('unsavedMany', dirty.length);
        const answer = await this.#env.askUnsaved(message);
        if (answer === 'cancel') return;
        if (answer === 'save') {
          for (const tab of dirty) {
            this.activate(tab.id);
            await this.#save(tab);
            if (tab.isDirty) return;
          }
        }
      }
      await this.#env.shell.CloseApp();
    } finally {
      this.#guardRunning = false;
    }
  }

  // ---------------------------------------------------------------------------
  // Menu labels, analysis, browse window

  /** Sends the native menu's labels in the current language (only once ready, inside the shell). */
  async sendMenuLabels(): Promise<void> {
    const { shell } = this.#env;
    if (!this.initialised || !shell.isHosted()) return;
    try {
      await shell.UpdateMenu(this.#env.menuLabels(this.version));
    } catch (error) {
      console.error('UpdateMenu failed:', error);
    }
  }

  /**
   * Analyses the active tab after 300 ms without further changes; each call
   * restarts the wait. Only the answer to the newest request is kept.
   */
  scheduleAnalysis(): void {
    clearTimeout(this.#analysisTimer);
    this.#analysisTimer = setTimeout(() => {
      this.#analysisTimer = undefined;
      void this.#analyse();
    }, analysisDelay(this.activeTab?.content.length ?? 0));
  }

  /**
   * A change the editor has not handed on yet (it waits for a pause in a
   * large text): an analysis still waiting waits for typing to stop, rather
   * than handing megabytes to the shell between two key presses.
   */
  postponeAnalysis(): void {
    if (this.#analysisTimer !== undefined) this.scheduleAnalysis();
  }

  async #analyse(): Promise<void> {
    const { shell } = this.#env;
    const tab = this.activeTab;
    if (!tab || !this.initialised || !shell.isHosted()) return;
    const answer = await this.#analyses.next(shell.AnalyzeZNX(tab.content));
    if (!answer.stale) this.analysis = answer.value ?? null;
  }

  stopAnalysis(): void {
    clearTimeout(this.#analysisTimer);
    this.#analysisTimer = undefined;
    this.#analyses.cancel();
  }

  /** Opens the browse window on the folder of the active tab's file. */
  async openBrowse(): Promise<void> {
    const { shell } = this.#env;
    const path = this.activeTab?.path;
    if (!path) {
      this.#env.toast(this.#env.t('browseNeedFile'));
      return;
    }
    try {
      const folder = await shell.GetParentDir(path);
      if (!folder) {
        this.#env.toast(this.#env.t('browseNeedFile'));
        return;
      }
      await shell.AddPathToWhitelist(folder);
      const { root, start } = browseTarget(folder, path);
      await shell.OpenBrowseWindow(root, start);
    } catch (error) {
      console.error('opening the browse window failed:', error);
    }
  }
}
