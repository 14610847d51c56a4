// What the workspace hands the editor for the ZNX assistance and table fitting,
// and the parts of the shell's analysis the editor reads.
import type { Analysis } from '../bridge';

export type { Analysis };

/** One finding of the shell's analysis; line and column are 1-based, the column in code points. */
export interface Diagnostic {
  line: number;
  col: number;
  /** `error`, `warning` or `info`. */
  severity: string;
  code: string;
  message: string;
}

/** A form field of the analysed text, from its `[@` to just behind its `]`. */
export interface FieldSpan {
  line: number;
  col: number;
  endLine: number;
  endCol: number;
  name: string;
  named: boolean;
  /** `check`, `text`, `multiline` or `signature`. */
  kind: string;
  pattern: string;
  /** Named after a field the monitoring system fills in from an event. */
  prefill: boolean;
}

/** A tooltip (`<!--* … -->`) or fill tip (`<!--! … -->`) of the analysed text. */
export interface HintSpan {
  line: number;
  col: number;
  endLine: number;
  endCol: number;
  /** `tooltip` or `fill-hint`. */
  kind: string;
}

export interface PrefillField {
  name: string;
  /** The field exactly as it is written into a document. */
  marker: string;
  label: string;
}

export interface SymbolGroup {
  name: string;
  symbols: string[];
}

/** The shared vocabularies for completions and pickers. */
export interface ZnxLists {
  eventKinds: string[];
  prefill: PrefillField[];
  frontMatterKeys: string[];
  symbols: SymbolGroup[];
}

/** The analysis as the editor reads it: every list present, every member of its type. */
export interface ZnxAnalysis {
  detected: boolean;
  diagnostics: Diagnostic[];
  fields: FieldSpan[];
  hints: HintSpan[];
  lists: ZnxLists;
}

/** How a table is refitted: columns as wide as needed, or full width shared by content. */
export type TableFitMode = 'auto' | 'content';

/** The editor's line to the shell's ZNX functions; every answer may be absent. */
export interface ZnxSource {
  analyze(text: string): Promise<Analysis | null | undefined>;
  fixLabel(code: string): string | null | undefined;
  fix(code: string, text: string, diagnostic: Diagnostic): Promise<string | null | undefined>;
}

/** Refits the table whose delimiter row is on `line`; the new text, or nothing. */
export type TableFit = (text: string, line: number, mode: TableFitMode) => Promise<string | null | undefined>;
