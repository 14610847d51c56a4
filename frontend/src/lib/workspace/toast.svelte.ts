// The transient message at the bottom of the workspace. One at a time: a new
// toast replaces the one shown and restarts the time.
export type ToastKind = 'info' | 'error';

export class Toast {
  /** The text shown, or null when no toast is up. */
  dropMessage = $state<string | null>(null);
  toastType = $state<ToastKind>('info');
  #timer: ReturnType<typeof setTimeout> | undefined;

  show(text: string, durationMs = 3000, kind: ToastKind = 'info'): void {
    clearTimeout(this.#timer);
    this.dropMessage = text;
    this.toastType = kind;
    this.#timer = setTimeout(() => {
      this.dropMessage = null;
      this.#timer = undefined;
    }, durationMs);
  }

  clear(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    this.dropMessage = null;
  }
}
