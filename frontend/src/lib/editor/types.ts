// What the workspace hands the editor for the ZNX assistance and table fitting.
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
