// The tabs' texts as the shell holds them. The shell reads a tab's text for
// its analysis and for the recovery journal; handing it a text of megabytes
// each time held the page up for a long moment (the text is copied and
// encoded on the page's thread), so the shell keeps a copy of each text and
// gets only what changed since: the common start and end are kept, the
// middle is sent.
import type * as bridge from '../bridge';
import { changeBetween } from '../text/affixes';
import { SerialByKey } from './serial';

export type TextShell = Pick<typeof bridge, 'TextPut' | 'TextEdit' | 'TextDrop'>;

export class ShellTexts {
  readonly #shell: TextShell;
  /** What the shell holds of each tab, and as which version. */
  readonly #held = new Map<string, { revision: number; text: string }>();
  /** Each tab's last step: a step ends with the shell's answer, so none overtakes another. */
  readonly #queue = new SerialByKey();
  #revision = 0;

  constructor(shell: TextShell) {
    this.#shell = shell;
  }

  /**
   * Runs `use` once the shell holds `text` under `key`; the steps of one key
   * run one after another, so no other text replaces it before `use` is done.
   */
  with<T>(key: string, text: string, use: () => Promise<T>): Promise<T> {
    return this.#queue.run(key, async () => {
      await this.#sync(key, text);
      return use();
    });
  }

  /** The tab is gone: so is its text in the shell. */
  drop(key: string): void {
    if (!this.#held.has(key) && !this.#queue.busy(key)) return;
    void this.#queue.run(key, () => {
      this.#held.delete(key);
      return this.#shell.TextDrop(key);
    });
  }

  /**
   * Only the texts of `keys` stay in the shell. A tab in the background is
   * neither analysed nor typed in, so the shell need not hold a megabyte for
   * it; its text goes whole once more when it is wanted again.
   */
  keepOnly(keys: readonly string[]): void {
    const wanted = new Set(keys);
    for (const key of this.#keys()) if (!wanted.has(key)) this.drop(key);
  }

  /** Every key the shell holds a text for, or is about to. */
  #keys(): Set<string> {
    const keys = new Set(this.#held.keys());
    for (const key of this.#queue.keys()) keys.add(key);
    return keys;
  }

  async #sync(key: string, text: string): Promise<void> {
    const held = this.#held.get(key);
    if (held?.text === text) return;
    const revision = ++this.#revision;
    // Unknown until the shell has answered: after a failure the whole text goes.
    this.#held.delete(key);
    if (held) {
      const { prefix, suffix, middle } = changeBetween(held.text, text);
      if (await this.#shell.TextEdit(key, held.revision, revision, prefix, held.text.length - suffix, middle)) {
        this.#held.set(key, { revision, text });
        return;
      }
    }
    await this.#shell.TextPut(key, revision, text);
    this.#held.set(key, { revision, text });
  }
}
