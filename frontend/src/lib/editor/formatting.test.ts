import type { EditorState, TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import * as edits from './edits';
import { formatCommands, type EditorCommands, type FormatCommand } from './formatting';
import { docState, showState } from './testdoc';

/** An editor made of the editing transactions alone, as the component applies them. */
function editorOn(marked: string) {
  let state = docState(marked);
  const apply = (build: (s: EditorState) => TransactionSpec) => {
    state = state.update(build(state)).state;
  };
  const editor: EditorCommands = {
    wrapSelection: (prefix, suffix) => apply((s) => edits.wrapSelection(s, prefix, suffix)),
    prefixSelection: (prefix) => apply((s) => edits.prefixSelection(s, prefix)),
    insertText: (text) => apply((s) => edits.insertText(s, text)),
    insertAlert: (kind) => apply((s) => edits.insertAlert(s, kind)),
  };
  return { editor, shown: () => showState(state) };
}

describe('formatting commands', () => {
  it.each<{ command: FormatCommand; after: string }>([
    { command: 'bold', after: 'Ein **«Wort»** hier' },
    { command: 'italic', after: 'Ein *«Wort»* hier' },
    { command: 'h1', after: '# Ein «Wort» hier' },
    { command: 'h3', after: '### Ein «Wort» hier' },
    { command: 'code', after: 'Ein \n```\n«Wort»\n```\n hier' },
    { command: 'inlineCode', after: 'Ein `«Wort»` hier' },
    { command: 'quote', after: '> Ein «Wort» hier' },
    { command: 'taskList', after: '- [ ] Ein «Wort» hier' },
    { command: 'link', after: 'Ein [«Wort»](https://) hier' },
  ])('$command', ({ command, after }) => {
    const { editor, shown } = editorOn('Ein «Wort» hier');
    formatCommands[command](editor);
    expect(shown()).toBe(after);
  });

  it('a second command applies to the same text, inside the first markers', () => {
    const { editor, shown } = editorOn('«x»');
    formatCommands.bold(editor);
    formatCommands.italic(editor);
    expect(shown()).toBe('***«x»***');
  });
});
