// What the editor gets from the workspace for its ZNX assistance: the
// analysis and the two quick fixes the shell can apply.
import type * as bridge from '../bridge';
import type { Diagnostic, TableFitMode, ZnxSource } from '../editor/types';
import type { ShellTexts } from './shelltexts';

type ZnxShell = Pick<typeof bridge, 'AnalyzeZNX' | 'ZNXMoveHeader' | 'ZNXFitTable'>;

/** Catalogue keys of the fix labels, by diagnostic code. */
const FIX_LABELS: Record<string, string> = {
  'header-in-body': 'fixMoveHeader',
  'table-column-narrow': 'tableFitContent',
};

export function znxSource(shell: ZnxShell, t: (key: string) => string): ZnxSource {
  return {
    analyze: (text) => shell.AnalyzeZNX(text),
    fixLabel: (code) => {
      const key = FIX_LABELS[code];
      return key === undefined ? null : t(key);
    },
    fix: async (code: string, text: string, diagnostic: Diagnostic) => {
      if (code === 'header-in-body') return shell.ZNXMoveHeader(text);
      if (code === 'table-column-narrow') return shell.ZNXFitTable(text, diagnostic.line, 'content');
      return null;
    },
  };
}

export function tableFit(shell: Pick<typeof bridge, 'ZNXFitTable'>) {
  return (text: string, line: number, mode: TableFitMode) => shell.ZNXFitTable(text, line, mode);
}

/**
 * The shell's analysis, asked once per text: the editor and the workspace
 * both want the analysis of the same text after the same pause, and a
 * document of megabytes should cross to the shell once, not twice.
 */
export function sharedAnalysis<T>(analyze: (text: string) => Promise<T>): (text: string) => Promise<T> {
  let last: { text: string; answer: Promise<T> } | undefined;
  return (text) => {
    if (last && last.text === text) return last.answer;
    const answer = analyze(text);
    const entry = { text, answer };
    last = entry;
    // No answer is not kept: the next request asks again.
    const forget = () => {
      if (last === entry) last = undefined;
    };
    answer.then((value) => (value === null || value === undefined ? forget() : undefined), forget);
    return answer;
  };
}

/**
 * The shell's analysis of `text`: of the text the shell keeps for the tab
 * that holds it, so that only its change since the last time crosses, or of
 * the whole text for any other (or when that fails).
 */
export function keptAnalysis(
  shell: Pick<typeof bridge, 'AnalyzeZNX' | 'AnalyzeText'>,
  texts: Pick<ShellTexts, 'with'>,
  holder: (text: string) => string | undefined,
): (text: string) => Promise<bridge.Analysis | null> {
  return async (text) => {
    const key = holder(text);
    if (key === undefined) return shell.AnalyzeZNX(text);
    try {
      return await texts.with(key, text, () => shell.AnalyzeText(key));
    } catch (error) {
      console.error('analysing the kept text failed:', error);
      return shell.AnalyzeZNX(text);
    }
  };
}
