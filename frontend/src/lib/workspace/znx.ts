// What the editor gets from the workspace for its ZNX assistance: the
// analysis and the two quick fixes the shell can apply.
import type * as bridge from '../bridge';
import type { Diagnostic, TableFitMode, ZnxSource } from '../editor/types';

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
