// The editor's ZNX assistance put together: the analysis loop, marks, lint
// with quick fixes, completions, the field and table hints and the data-URI
// folding. The component hands in what it knows of the workspace.
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { lintGutter, setDiagnostics, type Action } from '@codemirror/lint';
import {
  analysisField,
  lintMessages,
  markTheme,
  readAnalysis,
  replaceDocument,
  setAnalysis,
} from './analysis';
import { znxCompletions } from './completions';
import { dataUriFolding } from './datauri';
import { fieldHint } from './fieldhint';
import { editorPhrases } from './phrases';
import { tableHint } from './tables';
import type { Analysis, Diagnostic, TableFit, TableFitMode, ZnxSource } from './types';

/** Quiet time after the last change before the text is analysed. */
export const ANALYSIS_DELAY_MS = 300;
/** Texts at least this long wait longer: handing megabytes to the shell holds the page up a moment. */
const LARGE_TEXT = 200_000;

/** The quiet time before a text of `length` characters is analysed (as the workspace waits for its own). */
export function analysisDelay(length: number): number {
  return length < LARGE_TEXT ? ANALYSIS_DELAY_MS : ANALYSIS_DELAY_MS + Math.floor(length / 5000);
}

/** What the component gives the assistance. */
export interface AssistHost {
  /** The document's text now, without joining it up anew when the component has it. */
  text(): string;
  onznxanalysis?(analysis: Analysis): void;
}

/**
 * Replaces the document with the answer of `work` for the text it had when
 * asked, unless the text changed while waiting (or the answer is none).
 */
export async function replaceWhenUnchanged(
  view: EditorView,
  host: AssistHost,
  work: (text: string) => Promise<string | null | undefined>,
): Promise<boolean> {
  // Any edit makes a new document object, and so does another tab's text.
  const doc = view.state.doc;
  const text = host.text();
  let next: string | null | undefined;
  try {
    next = await work(text);
  } catch (error) {
    console.error('the ZNX operation failed:', error);
    return false;
  }
  if (typeof next !== 'string' || next === text) return false;
  if (view.state.doc !== doc) return false;
  replaceDocument(view, text, next);
  view.focus();
  return true;
}

function quickFix(source: ZnxSource, host: AssistHost, diagnostic: Diagnostic): Action | null {
  const label = source.fixLabel(diagnostic.code);
  if (!label) return null;
  return {
    name: label,
    apply: (view) => {
      void replaceWhenUnchanged(view, host, (text) => source.fix(diagnostic.code, text, diagnostic));
    },
  };
}

/**
 * Asks for an analysis when the editor starts and after every pause in
 * typing; an answer for a text that has changed since is dropped, so the
 * marks and lint always belong to the text they were made for.
 */
function analysisLoop(source: ZnxSource, host: AssistHost): Extension {
  return ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let alive = true;

    async function run(): Promise<void> {
      timer = undefined;
      const doc = view.state.doc;
      const text = host.text();
      let raw: Analysis | null | undefined;
      try {
        raw = await source.analyze(text);
      } catch (error) {
        console.error('AnalyzeZNX failed:', error);
        return;
      }
      if (!alive || view.state.doc !== doc) return;
      const analysis = readAnalysis(raw);
      if (!analysis || !raw) return;
      const lint = setDiagnostics(
        view.state,
        lintMessages(view.state.doc, analysis, (diagnostic) => quickFix(source, host, diagnostic)),
      );
      const effects = [setAnalysis.of(analysis), ...[lint.effects ?? []].flat()];
      view.dispatch({ effects });
      host.onznxanalysis?.(raw);
    }

    function schedule(ms: number): void {
      clearTimeout(timer);
      timer = setTimeout(() => void run(), ms);
    }

    // At once for an ordinary text; a large one waits as after an edit, so
    // opening it does not hand megabytes to the shell before it is shown.
    const length = view.state.doc.length;
    schedule(length < LARGE_TEXT ? 0 : analysisDelay(length));
    return {
      update(update: ViewUpdate) {
        if (update.docChanged) schedule(analysisDelay(update.state.doc.length));
      },
      destroy() {
        alive = false;
        clearTimeout(timer);
      },
    };
  });
}

/** The parts that need the ZNX connection: analysis, marks, lint and completions. */
export function znxAssist(source: ZnxSource, host: AssistHost): Extension {
  return [
    analysisField,
    markTheme(),
    analysisLoop(source, host),
    lintGutter(),
    EditorState.languageData.of(() => [{ autocomplete: znxCompletions }]),
  ];
}

/** Where a context menu or the table button asks to open a menu. */
export type MenuRequest =
  | { kind: 'field'; left: number; top: number; line: number; col: number }
  | { kind: 'table'; left: number; top: number; line: number };

export interface LocalConfig {
  locale: string;
  t: (key: string) => string;
  /** Present when the workspace fits tables. */
  tableFit?: TableFit | undefined;
  /** Present when the workspace edits fields. */
  oneditfield?: ((line: number, col: number) => void) | undefined;
  /** Opens one of the editor's menus. */
  openMenu(request: MenuRequest): void;
  /** Present when the ZNX connection is. */
  znx: boolean;
}

/** The parts that follow the language: the hints, the editor's phrases and the data-URI folding. */
export function localAssist(config: LocalConfig): Extension {
  const { t } = config;
  const parts: Extension[] = [
    editorPhrases(config.locale),
    dataUriFolding({ imageLabel: t('dataUriImage'), expandTitle: t('dataUriExpand'), locale: config.locale }),
  ];
  if (config.tableFit) {
    parts.push(
      tableHint({
        label: t('tableHintLabel'),
        title: t('tableMenuTitle'),
        open: (line, at) => config.openMenu({ kind: 'table', line, ...at }),
      }),
    );
  }
  if (config.znx && config.oneditfield) {
    parts.push(fieldHint({ label: t('fieldHintLabel'), title: t('fieldHintTitle'), onedit: config.oneditfield }));
  }
  return parts;
}

/** Fits the table whose delimiter row is `line`, when the text did not change meanwhile. */
export function fitTable(view: EditorView, host: AssistHost, tableFit: TableFit, line: number, mode: TableFitMode) {
  return replaceWhenUnchanged(view, host, (text) => tableFit(text, line, mode));
}
