// Opening the field dialog: empty to insert a field at the selection, or
// with the field the shell finds at a position, whose text the result then
// replaces.
import type { Analysis, FieldEdit, FieldSpec } from '../bridge';
import { readAnalysis } from './analysis';
import type { PrefillField } from './types';

/** The range of the edited field in the shell's positions (end exclusive). */
export interface FieldRange {
  line: number;
  col: number;
  endLine: number;
  endCol: number;
}

export interface OpenFieldDialog {
  initial: FieldSpec | null;
  range: FieldRange | null;
}

/** What the dialog writes into. */
export interface FieldTarget {
  insertText(text: string): void;
  replaceRange(line: number, col: number, endLine: number, endCol: number, text: string): void;
}

const whole = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export class FieldEditing {
  /** The open dialog, null while none is. */
  open = $state<OpenFieldDialog | null>(null);
  #request = 0;

  /**
   * `fieldAt` is the shell's `ZNXFieldAt`; `text` the active document's text
   * now (undefined when there is none).
   */
  readonly #fieldAt: (content: string, line: number, col: number) => Promise<FieldEdit | null>;
  readonly #text: () => string | undefined;

  constructor(
    fieldAt: (content: string, line: number, col: number) => Promise<FieldEdit | null>,
    text: () => string | undefined,
  ) {
    this.#fieldAt = fieldAt;
    this.#text = text;
  }

  insert(): void {
    this.#request++;
    this.open = { initial: null, range: null };
  }

  /** Opens the dialog on the field at (line, col); nothing opens when the shell finds none there. */
  async edit(line: number, col: number): Promise<void> {
    const text = this.#text();
    if (text === undefined) return;
    const request = ++this.#request;
    let found: FieldEdit | null;
    try {
      found = await this.#fieldAt(text, line, col);
    } catch (error) {
      console.error('ZNXFieldAt failed:', error);
      return;
    }
    // A later request, or a dialog opened meanwhile, wins; so does a text that changed.
    if (request !== this.#request || !found?.ok || this.#text() !== text) return;
    const spec = typeof found.spec === 'object' && found.spec !== null ? (found.spec as FieldSpec) : {};
    this.open = {
      initial: spec,
      range: { line: whole(found.line), col: whole(found.col), endLine: whole(found.endLine), endCol: whole(found.endCol) },
    };
  }

  /** Puts the dialog's text where it belongs and closes the dialog. */
  apply(text: string, target: FieldTarget | undefined): void {
    const open = this.open;
    this.open = null;
    if (!open || !target) return;
    if (open.range) {
      const { line, col, endLine, endCol } = open.range;
      target.replaceRange(line, col, endLine, endCol, text);
    } else {
      target.insertText(text);
    }
  }

  close(): void {
    this.open = null;
  }
}

/** The used field names and the prefill list the dialog needs, from an analysis. */
export function dialogLists(analysis: Analysis | null | undefined): {
  usedNames: string[];
  prefill: PrefillField[];
} {
  const read = readAnalysis(analysis);
  if (!read) return { usedNames: [], prefill: [] };
  return {
    usedNames: read.fields.filter((field) => field.named && field.name !== '').map((field) => field.name),
    prefill: read.lists.prefill,
  };
}
