// Steps that must not overtake each other for the same key (a tab's journal
// entry, the shell's copy of its text), while steps of other keys run freely.

export class SerialByKey {
  /** Each key's last step, settled either way; gone once nothing waits on it. */
  readonly #last = new Map<string, Promise<unknown>>();

  /** Runs `step` after the key's steps before it have ended, failed or not. */
  run<T>(key: string, step: () => Promise<T>): Promise<T> {
    const previous = this.#last.get(key) ?? Promise.resolve();
    const next = previous.then(step, step);
    const settled = next.catch(() => undefined);
    this.#last.set(key, settled);
    void settled.then(() => {
      if (this.#last.get(key) === settled) this.#last.delete(key);
    });
    return next;
  }

  /** The keys with a step still running or waiting. */
  keys(): IterableIterator<string> {
    return this.#last.keys();
  }

  /** Whether a step of `key` is still running or waiting. */
  busy(key: string): boolean {
    return this.#last.has(key);
  }
}
