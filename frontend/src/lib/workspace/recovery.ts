// The page's half of the recovery journal: when the text of an unsaved tab
// goes to the shell, and when its entry goes again. The shell keeps the
// entries in files; a crash of either side loses at most the last second.
import type * as bridge from '../bridge';
import type { ShellTexts } from './shelltexts';
import type { Tab } from './tabs';
import { SerialByKey } from './serial';

/** Quiet time after the last change before a tab's text is journaled. */
export const JOURNAL_DELAY_MS = 1000;

export type JournalShell = Pick<typeof bridge, 'RecoveryWrite' | 'RecoveryDiscard'> &
  Partial<Pick<typeof bridge, 'RecoveryWriteText'>>;

export interface JournalEnv {
  shell: JournalShell;
  /** Told once, at the first failure: the journal keeps trying, quietly. */
  failed(message: string): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  /** The tabs' texts as the shell holds them: a write then sends only the change. */
  texts?: ShellTexts;
}

/**
 * What happens to tabs, as the workspace reports it. The text reaches the
 * journal 1 s after the last change, so at most once a second per tab; a
 * large text reaches the workspace only after a pause in typing anyway, so
 * writing it never falls between two key presses.
 */
export class TabJournal {
  readonly #env: JournalEnv;
  readonly #timers = new Map<string, unknown>();
  /** The text each tab's file held when it was last read or written. */
  readonly #saved = new Map<string, string>();
  /** Tabs with an entry in the journal (or one on its way). */
  readonly #written = new Set<string>();
  /** Each tab's last call to the shell: calls run on the shell's workers, so a
   *  removal must not overtake the write before it. */
  readonly #queue = new SerialByKey();
  #reported = false;

  constructor(env: JournalEnv) {
    this.#env = env;
  }

  /** The tab holds what its file holds (opened, reloaded). */
  opened(tab: Tab): void {
    this.#saved.set(tab.id, tab.content);
    this.#discard(tab.id);
  }

  /**
   * What a restored tab's file holds, learnt after the tab came back: an
   * entry is pointless once the text is the file's again.
   */
  fileRead(tab: Tab, content: string): void {
    this.#saved.set(tab.id, content);
    if (tab.content === content) this.#discard(tab.id);
  }

  /** The tab's text changed. */
  changed(tab: Tab): void {
    if (!tab.isDirty) return;
    // Undone back to what the file holds: nothing to recover.
    if (tab.path !== undefined && this.#saved.get(tab.id) === tab.content) {
      this.#discard(tab.id);
      return;
    }
    this.#cancel(tab.id);
    this.#timers.set(
      tab.id,
      this.#env.setTimer(() => {
        this.#timers.delete(tab.id);
        void this.writeNow(tab);
      }, JOURNAL_DELAY_MS),
    );
  }

  /** `content` was written to the tab's file. */
  saved(tab: Tab, content: string): void {
    this.#saved.set(tab.id, content);
    this.#discard(tab.id);
    // Typed while the file was being written: still unsaved.
    if (tab.isDirty && tab.content !== content) this.changed(tab);
  }

  /** The tab was closed (saved or not: the user has decided). */
  closed(tab: Tab): void {
    this.#discard(tab.id);
    this.#saved.delete(tab.id);
  }

  /** Journals a tab at once (restored tabs, so that their old entries can go). */
  async writeNow(tab: Tab): Promise<boolean> {
    this.#cancel(tab.id);
    if (!tab.isDirty) return false;
    this.#written.add(tab.id);
    const { id, path, title, content } = tab;
    try {
      await this.#queue.run(id, () => this.#write(id, path ?? '', title, content));
      return true;
    } catch (error) {
      console.error('journaling the unsaved text failed:', error);
      if (!this.#reported) {
        this.#reported = true;
        this.#env.failed(error instanceof Error ? error.message : String(error));
      }
      return false;
    }
  }

  /** The text goes as its change from what the shell holds; whole when that fails. */
  async #write(id: string, path: string, title: string, content: string): Promise<void> {
    const { shell, texts } = this.#env;
    const writeKept = shell.RecoveryWriteText;
    if (texts && writeKept) {
      try {
        await texts.with(id, content, () => writeKept(id, path, title, id));
        return;
      } catch (error) {
        console.error('journaling the kept text failed:', error);
      }
    }
    await shell.RecoveryWrite(id, path, title, content);
  }

  /** Whether a tab's change is still waiting to be journaled. */
  pending(id: string): boolean {
    return this.#timers.has(id);
  }

  #cancel(id: string): void {
    const timer = this.#timers.get(id);
    if (timer === undefined) return;
    this.#env.clearTimer(timer);
    this.#timers.delete(id);
  }

  #discard(id: string): void {
    this.#cancel(id);
    if (!this.#written.delete(id)) return;
    void this.#queue.run(id, () => this.#env.shell.RecoveryDiscard(id));
  }
}
