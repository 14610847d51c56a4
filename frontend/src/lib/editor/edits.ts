// The editing operations the workspace and the toolbar call, as transactions
// on an editor state. Keeping them free of the view lets them run (and be
// tested) without a browser; the component only dispatches them.
import { EditorSelection, type ChangeSet, type EditorState, type TransactionSpec } from '@codemirror/state';
import { offsetAt } from './positions';

/**
 * Puts `prefix` and `suffix` around the main selection and keeps the same text
 * selected between them, so a second formatting command applies to it again.
 */
export function wrapSelection(state: EditorState, prefix: string, suffix: string): TransactionSpec {
  const { from, to, anchor, head } = state.selection.main;
  const inner = state.sliceDoc(from, to);
  return {
    changes: { from, to, insert: prefix + inner + suffix },
    selection: EditorSelection.range(anchor + prefix.length, head + prefix.length),
    scrollIntoView: true,
    userEvent: 'input',
  };
}

/** Inserts `prefix` at the start of the line that holds the main selection's start. */
export function prefixSelection(state: EditorState, prefix: string): TransactionSpec {
  const { from, anchor, head } = state.selection.main;
  const lineStart = state.doc.lineAt(from).from;
  return {
    changes: { from: lineStart, insert: prefix },
    selection: EditorSelection.range(anchor + prefix.length, head + prefix.length),
    scrollIntoView: true,
    userEvent: 'input',
  };
}

/** Replaces the main selection by `text`, the cursor behind it. */
export function insertText(state: EditorState, text: string): TransactionSpec {
  const { from, to } = state.selection.main;
  return replaceOffsets(from, to, text);
}

/**
 * Replaces the range between two shell positions (1-based lines, columns in
 * code points) by `text`, the cursor behind it. A range given end first is
 * taken from its smaller end.
 */
export function replaceRange(
  state: EditorState,
  line: number,
  col: number,
  endLine: number,
  endCol: number,
  text: string,
): TransactionSpec {
  const a = offsetAt(state.doc, line, col);
  const b = offsetAt(state.doc, endLine, endCol);
  return replaceOffsets(Math.min(a, b), Math.max(a, b), text);
}

/**
 * Turns the lines of the main selection into an alert block of `kind`
 * (`NOTE`, `TIP`, …); lines that were quoted already are not quoted twice.
 */
export function insertAlert(state: EditorState, kind: string): TransactionSpec {
  const { from, to } = state.selection.main;
  const first = state.doc.lineAt(from);
  const last = state.doc.lineAt(to);
  const lines = state.sliceDoc(first.from, last.to).split('\n');
  return replaceOffsets(first.from, last.to, alertBlock(kind, lines));
}

/**
 * The text of an alert block holding `lines`: the marker line, then every
 * line quoted once. One existing quote marker (and the space after it) is
 * taken off first, so quoting a quote does not nest it.
 */
export function alertBlock(kind: string, lines: readonly string[]): string {
  const quoted = lines.map((line) => {
    const bare = line.startsWith('>') ? line.slice(line.startsWith('> ') ? 2 : 1) : line;
    return `> ${bare}`;
  });
  return `> [!${kind}]\n${quoted.join('\n')}`;
}

function replaceOffsets(from: number, to: number, text: string): TransactionSpec {
  return {
    changes: { from, to, insert: text },
    selection: EditorSelection.cursor(from + text.length),
    scrollIntoView: true,
    userEvent: 'input',
  };
}

/**
 * The text after `changes`, from the text before them, as the document's own
 * text would read (lines joined with "\n"). Reporting a document of megabytes
 * this way costs as much as the change, not as much as the document.
 */
export function applyChanges(text: string, changes: ChangeSet): string {
  if (changes.length !== text.length) throw new RangeError('the changes were made on another text');
  const parts: string[] = [];
  let at = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    parts.push(text.slice(at, fromA), inserted.toString());
    at = toA;
  });
  if (parts.length === 0) return text;
  parts.push(text.slice(at));
  return parts.join('');
}
