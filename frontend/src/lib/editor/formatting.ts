// The plain formatting commands shared by the editor's toolbar and the
// formatting events of the native menu, so both insert the same text.
import type { TableFitMode } from './types';

/** What the formatting commands need of an editor. */
export interface EditorCommands {
  wrapSelection(prefix: string, suffix: string): void;
  prefixSelection(prefix: string): void;
  insertText(text: string): void;
  insertAlert(kind: AlertKind): void;
  /** Refits the table under the cursor; editors without table fitting lack it. */
  fitTableAtCursor?(mode: TableFitMode): void;
  /** Inserts a building block as a snippet with fields. */
  insertSnippet?(item: { template: string }): void;
}

export type FormatCommand = 'bold' | 'italic' | 'h1' | 'h2' | 'h3' | 'code' | 'inlineCode' | 'quote' | 'list' | 'taskList' | 'link';

const FENCE = '\n```\n';

export const formatCommands: Record<FormatCommand, (editor: EditorCommands) => void> = {
  bold: (e) => e.wrapSelection('**', '**'),
  italic: (e) => e.wrapSelection('*', '*'),
  h1: (e) => e.prefixSelection('# '),
  h2: (e) => e.prefixSelection('## '),
  h3: (e) => e.prefixSelection('### '),
  code: (e) => e.wrapSelection(FENCE, FENCE),
  inlineCode: (e) => e.wrapSelection('`', '`'),
  quote: (e) => e.prefixSelection('> '),
  list: (e) => e.prefixSelection('- '),
  taskList: (e) => e.prefixSelection('- [ ] '),
  link: (e) => e.wrapSelection('[', '](https://)'),
};

/**
 * The formatting events of the native menu and the command each one runs;
 * events of other names are no formatting commands.
 */
export const formatEvents: Readonly<Record<string, FormatCommand>> = {
  'format-bold': 'bold',
  'format-italic': 'italic',
  'format-h1': 'h1',
  'format-h2': 'h2',
  'format-h3': 'h3',
  'format-code': 'code',
};

/** The table the toolbar inserts: three columns and one empty row. */
export const TABLE_TEMPLATE = '| Spalte 1 | Spalte 2 | Spalte 3 |\n| --- | --- | --- |\n|  |  |  |\n';

export type AlertKind = 'NOTE' | 'TIP' | 'IMPORTANT' | 'WARNING' | 'CAUTION';

/** The alert kinds in menu order, with their catalogue key and bar colour. */
export const ALERT_KINDS: readonly { kind: AlertKind; label: string; colour: string }[] = [
  { kind: 'NOTE', label: 'alertNote', colour: '#0969da' },
  { kind: 'TIP', label: 'alertTip', colour: '#1a7f37' },
  { kind: 'IMPORTANT', label: 'alertImportant', colour: '#8250df' },
  { kind: 'WARNING', label: 'alertWarning', colour: '#9a6700' },
  { kind: 'CAUTION', label: 'alertCaution', colour: '#cf222e' },
];
