// The numbers of the status bar.
import type { Analysis } from '../bridge';

export interface DocumentStats {
  words: number;
  characters: number;
  /** Reading time at 225 words a minute, rounded up. */
  minutes: number;
}

export function documentStats(content: string): DocumentStats {
  const trimmed = content.trim();
  const words = trimmed === '' ? 0 : trimmed.split(/\s+/).length;
  return { words, characters: content.length, minutes: Math.ceil(words / 225) };
}

export interface Diagnostic {
  line: number;
  col: number;
  severity: string;
  code: string;
  message: string;
}

export interface ZnxSummary {
  errors: number;
  warnings: number;
  diagnostics: Diagnostic[];
}

function diagnosticsOf(analysis: Analysis): Diagnostic[] {
  const list = analysis['diagnostics'];
  return Array.isArray(list) ? (list.filter((d) => d && typeof d === 'object') as Diagnostic[]) : [];
}

/**
 * What the status bar's ZNX segment shows, or null when it shows nothing:
 * without an analysis, and for a text that is no ZNX document and has no
 * findings either.
 */
export function znxSummary(analysis: Analysis | null | undefined): ZnxSummary | null {
  if (!analysis) return null;
  const diagnostics = diagnosticsOf(analysis);
  if (analysis['detected'] !== true && diagnostics.length === 0) return null;
  let errors = 0;
  let warnings = 0;
  for (const d of diagnostics) {
    if (d.severity === 'error') errors++;
    else if (d.severity === 'warning') warnings++;
  }
  return { errors, warnings, diagnostics };
}

/** One line per finding: the word for "line", its number, ": " and the message. */
export function diagnosticsTooltip(diagnostics: Diagnostic[], lineWord: string): string {
  return diagnostics.map((d) => `${lineWord} ${d.line}: ${d.message}`).join('\n');
}
