import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { ensureSyntaxTree } from '@codemirror/language';
import { highlightTree, tagHighlighter, tags } from '@lezer/highlight';
import { describe, expect, it } from 'vitest';
import { markdownSupport } from './setup';
import { editorTheme, listMarkTag } from './theme';

/** Each highlighted piece of `doc` with the names of the tags styling it. */
function highlighted(doc: string): [string, string][] {
  const state = EditorState.create({ doc, extensions: markdownSupport() });
  const tree = ensureSyntaxTree(state, doc.length, 5000);
  if (!tree) throw new Error('no syntax tree');
  const names = tagHighlighter([
    { tag: listMarkTag, class: 'listMark' },
    { tag: tags.processingInstruction, class: 'markup' },
    { tag: tags.list, class: 'list' },
    { tag: tags.quote, class: 'quote' },
  ]);
  const pieces: [string, string][] = [];
  highlightTree(tree, names, (from, to, cls) => pieces.push([doc.slice(from, to), cls]));
  return pieces;
}

describe('Markdown highlighting', () => {
  it('list markers have a style of their own; quote and heading marks stay markup', () => {
    const pieces = highlighted('# T\n\n- item\n1. two\n\n> said\n');
    expect(pieces).toContainEqual(['-', 'list listMark']);
    expect(pieces).toContainEqual(['1.', 'list listMark']);
    expect(pieces).toContainEqual(['#', 'markup']);
    expect(pieces).toContainEqual(['>', 'quote markup']);
  });

  it('the themes tell the view whether they are dark', () => {
    const dark = (theme: 'dark' | 'light') =>
      EditorState.create({ extensions: editorTheme(theme) }).facet(EditorView.darkTheme);
    expect([dark('dark'), dark('light')]).toEqual([true, false]);
  });
});
