// Documents with a selection written inline, for the editing tests:
// «…» marks a selection from its anchor («) to its head (»), so »…« is one
// made backwards; ‸ marks a cursor.
import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';

export function docState(marked: string): EditorState {
  const cursor = marked.indexOf('‸');
  if (cursor >= 0) {
    return EditorState.create({ doc: marked.replace('‸', ''), selection: EditorSelection.cursor(cursor) });
  }
  const open = marked.indexOf('«');
  const close = marked.indexOf('»');
  if (open < 0 || close < 0) throw new Error(`no selection in ${JSON.stringify(marked)}`);
  const doc = marked.replace('«', '').replace('»', '');
  const anchor = open < close ? open : open - 1;
  const head = open < close ? close - 1 : close;
  return EditorState.create({ doc, selection: EditorSelection.single(anchor, head) });
}

export function showState(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const doc = state.doc.toString();
  if (anchor === head) return doc.slice(0, head) + '‸' + doc.slice(head);
  const marks = [
    { at: anchor, mark: '«' },
    { at: head, mark: '»' },
  ].sort((a, b) => b.at - a.at);
  let out = doc;
  for (const { at, mark } of marks) out = out.slice(0, at) + mark + out.slice(at);
  return out;
}

/** Applies the transaction built from `marked` and shows the result the same way. */
export function applyTo(marked: string, build: (state: EditorState) => TransactionSpec): string {
  const state = docState(marked);
  return showState(state.update(build(state)).state);
}
