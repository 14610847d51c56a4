// The PDF preview's state and the texts of the PDF toasts. Every preview is a
// full run of the external renderer, so a render starts at once only while
// nothing is shown; afterwards it waits for a pause in the changes, and only
// the answer to the latest call is used.
import type { PDFResult } from '../bridge';

export type Translate = (key: string, ...args: unknown[]) => string;
export type PreviewCall = (content: string, docPath: string) => Promise<PDFResult | null>;

/** Wait after the last change before the renderer runs again. */
export const PDF_PREVIEW_DELAY_MS = 800;

/** "Line 12: message", or the message alone without a line. */
export function errorLineText(t: Translate, result: Pick<PDFResult, 'error' | 'errorLine'>): string {
  if (!result.error) return '';
  return result.errorLine ? `${t('line')} ${result.errorLine}: ${result.error}` : result.error;
}

/** The failure toast of export and print. */
export function pdfFailureToast(t: Translate, result: PDFResult): { text: string; ms: number } {
  return { text: `${t('pdfExportFailed')} ${errorLineText(t, result)}`, ms: 6000 };
}

/** The toast after a written export: the path, then the notes, each after " · ". */
export function pdfExportedToast(t: Translate, result: PDFResult, mathNote: boolean): { text: string; ms: number } {
  const notes: string[] = [];
  if (result.ignored.length > 0) notes.push(t('pdfIgnoredKeys', result.ignored.join(', ')));
  if (mathNote) notes.push(t('pdfMathAsText'));
  notes.push(...result.warnings);
  const head = t('pdfExported', result.path);
  return notes.length > 0 ? { text: `${head} · ${notes.join(' · ')}`, ms: 7000 } : { text: head, ms: 3000 };
}

/** Whether a Markdown text holds a formula ($…$, $$…$$, \(…\) or \[…\]). */
export function hasFormula(text: string): boolean {
  return /\$\$[\s\S]+?\$\$|\\\([\s\S]+?\\\)|\\\[[\s\S]+?\\\]|(^|[^\\$\w])\$[^\s$](?:[^$\n]*[^\s$])?\$(?![\w$])/.test(text);
}

export interface Timers {
  set: (run: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
}

const browserTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class PdfPreviewState {
  pages = $state<string[]>([]);
  warnings = $state<string[]>([]);
  ignored = $state<string[]>([]);
  /** The error as shown: "Line 12: …", the message alone, or "" without error. */
  error = $state('');
  loading = $state(false);

  #calls = 0;
  #timer: unknown;
  #call: PreviewCall;
  #t: Translate;
  #timers: Timers;
  #delayMs: number;

  constructor(call: PreviewCall, t: Translate, timers: Timers = browserTimers, delayMs = PDF_PREVIEW_DELAY_MS) {
    this.#call = call;
    this.#t = t;
    this.#timers = timers;
    this.#delayMs = delayMs;
  }

  /** A new text, path or setting: render at once while nothing is shown, else after the pause. */
  request(content: string, docPath: string): void {
    if (this.#timer !== undefined) this.#timers.clear(this.#timer);
    this.#timer = undefined;
    if (this.pages.length === 0 && !this.loading) {
      void this.#run(content, docPath);
      return;
    }
    this.#timer = this.#timers.set(() => {
      this.#timer = undefined;
      void this.#run(content, docPath);
    }, this.#delayMs);
  }

  /** Stops a waiting render and ignores the answers still to come. */
  dispose(): void {
    if (this.#timer !== undefined) this.#timers.clear(this.#timer);
    this.#timer = undefined;
    this.#calls++;
  }

  async #run(content: string, docPath: string): Promise<void> {
    const call = ++this.#calls;
    this.loading = true;
    let result: PDFResult | null;
    try {
      result = await this.#call(content, docPath);
    } catch (e) {
      result = { pages: [], path: '', warnings: [], ignored: [], error: String(e), errorLine: 0 };
    }
    if (call !== this.#calls) return;
    this.loading = false;
    if (!result) return;
    this.error = errorLineText(this.#t, result);
    this.warnings = result.warnings;
    this.ignored = result.ignored;
    // After an error the last good pages stay (dimmed).
    if (!result.error) this.pages = result.pages;
  }
}
