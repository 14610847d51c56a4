// The field dialog's rules: the kinds it offers (dates and times are fields
// with a fixed pattern), the form it opens with, and the field description it
// sends to the shell to be written in the field syntax.
import type { FieldSpec } from '../bridge';

export type DialogKind = 'text' | 'multiline' | 'check' | 'date' | 'time' | 'pattern' | 'signature';

/** The kinds in the order the dialog offers them, with their catalogue keys. */
export const DIALOG_KINDS: readonly { kind: DialogKind; label: string }[] = [
  { kind: 'text', label: 'fieldKindText' },
  { kind: 'multiline', label: 'fieldKindMultiline' },
  { kind: 'check', label: 'fieldKindCheck' },
  { kind: 'date', label: 'fieldKindDate' },
  { kind: 'time', label: 'fieldKindTime' },
  { kind: 'pattern', label: 'fieldKindPattern' },
  { kind: 'signature', label: 'fieldKindSignature' },
];

export const DATE_PATTERN = 'TT.MM.JJJJ';
export const TIME_PATTERN = 'HH:MM';

export const CHARS_MIN = 4;
export const CHARS_MAX = 120;
export const ROWS_MIN = 1;
export const ROWS_MAX = 40;

/** What the dialog's inputs hold. */
export interface FieldForm {
  kind: DialogKind;
  name: string;
  /** Width in characters; the input may hold anything while the user types. */
  chars: number | string | null;
  rows: number | string | null;
  fillPage: boolean;
  /** The own pattern of the kind `pattern`. */
  pattern: string;
  value: string;
  checked: boolean;
  role: string;
  tooltip: string;
}

/** A field description as the shell sends and takes it. */
export interface FieldSpecRecord {
  kind: string;
  name: string;
  chars: number;
  rows: number;
  fillPage: boolean;
  pattern: string;
  value: string;
  checked: boolean;
  role: string;
  tooltip: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The kind the dialog shows for a spec: a pattern of a date or a time is that kind. */
export function dialogKind(spec: FieldSpec | null | undefined): DialogKind {
  const kind = text(spec?.kind);
  if (kind === 'pattern') {
    const pattern = text(spec?.pattern);
    if (pattern === DATE_PATTERN) return 'date';
    if (pattern === TIME_PATTERN) return 'time';
    return 'pattern';
  }
  if (kind === 'multiline' || kind === 'check' || kind === 'signature') return kind;
  return 'text';
}

/** The form the dialog opens with: the field's values, or a new text field. */
export function formFromSpec(spec: FieldSpec | null | undefined): FieldForm {
  const kind = dialogKind(spec);
  return {
    kind,
    name: text(spec?.name),
    chars: count(spec?.chars) || 20,
    rows: count(spec?.rows) || 3,
    fillPage: spec?.fillPage === true,
    pattern: kind === 'pattern' ? text(spec?.pattern) : '',
    value: text(spec?.value),
    checked: spec?.checked === true,
    role: text(spec?.role),
    tooltip: text(spec?.tooltip),
  };
}

function whole(value: number | string | null, min: number, max: number, fallback: number): number {
  const n = typeof value === 'number' ? value : Number.parseInt(String(value ?? ''), 10);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

/** The description sent to the shell for the form's current state. */
export function specFromForm(form: FieldForm): FieldSpecRecord {
  const { kind } = form;
  const sized = kind === 'text' || kind === 'multiline';
  const pattern = kind === 'date' ? DATE_PATTERN : kind === 'time' ? TIME_PATTERN : kind === 'pattern' ? form.pattern : '';
  return {
    kind: kind === 'date' || kind === 'time' ? 'pattern' : kind,
    name: form.name.trim(),
    chars: sized ? whole(form.chars, CHARS_MIN, CHARS_MAX, 0) : 0,
    rows: kind === 'multiline' ? whole(form.rows, ROWS_MIN, ROWS_MAX, 1) : 0,
    fillPage: kind === 'multiline' && form.fillPage,
    pattern,
    value: kind === 'check' || kind === 'signature' ? '' : form.value,
    checked: kind === 'check' && form.checked,
    role: kind === 'signature' ? form.role : '',
    tooltip: form.tooltip,
  };
}

/** Whether the name is taken by another named field of the document. */
export function isDuplicateName(name: string, initialName: string, usedNames: readonly string[]): boolean {
  const trimmed = name.trim();
  return trimmed !== '' && trimmed !== initialName && usedNames.includes(trimmed);
}

/** Hands out numbers for calls and tells whether an answer belongs to the latest one. */
export class LatestCall {
  #latest = 0;
  next(): number {
    return ++this.#latest;
  }
  isLatest(ticket: number): boolean {
    return ticket === this.#latest;
  }
}
