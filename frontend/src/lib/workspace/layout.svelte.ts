// The workspace's frame: how wide the editor is, whether it is shown, focus
// mode, synchronised scrolling and the preview's font size.
import { preferences, type Preferences } from './prefs';

export const SPLIT_MIN = 10;
export const SPLIT_MAX = 90;
export const ZOOM_MIN = 50;
export const ZOOM_MAX = 200;
export const ZOOM_STEP = 5;

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

export class Layout {
  /** Width of the editor pane in percent of the window. */
  splitWidth = $state(50);
  #editorHidden = $state(false);
  isFocusMode = $state(false);
  syncScroll = $state(true);
  /** Preview font size in percent. */
  previewZoom = $state(90);
  /**
   * True while the editor is hidden because the program was started with a
   * document to read: that is the program's choice, not the user's, so it is
   * not remembered until the user toggles the editor.
   */
  autoHidden = $state(false);

  readonly #prefs: Preferences;

  constructor(prefs: Preferences = preferences) {
    this.#prefs = prefs;
    this.#editorHidden = prefs.editorHidden;
  }

  get isEditorHidden(): boolean {
    return this.#editorHidden;
  }

  set isEditorHidden(hidden: boolean) {
    this.#editorHidden = hidden;
    if (!this.autoHidden) this.#prefs.editorHidden = hidden;
  }

  /** Hides the editor for a document opened at start-up, without storing it. */
  hideAutomatically(): void {
    if (this.#editorHidden) return;
    this.autoHidden = true;
    this.#editorHidden = true;
  }

  /** The user's toggle: ends the automatic hiding, so the state is stored again. */
  toggleEditor(): void {
    this.autoHidden = false;
    this.isEditorHidden = !this.#editorHidden;
  }

  toggleFocusMode(): void {
    this.isFocusMode = !this.isFocusMode;
  }

  toggleSyncScroll(): void {
    this.syncScroll = !this.syncScroll;
  }

  setSplit(percent: number): void {
    if (Number.isFinite(percent)) this.splitWidth = clamp(percent, SPLIT_MIN, SPLIT_MAX);
  }

  /** A drag of the splitter to `x` in a window `width` pixels wide. */
  dragSplitTo(x: number, width: number): void {
    if (this.#editorHidden || width <= 0) return;
    this.setSplit((x / width) * 100);
  }

  zoom(steps: number): void {
    this.previewZoom = clamp(this.previewZoom + steps * ZOOM_STEP, ZOOM_MIN, ZOOM_MAX);
  }
}
