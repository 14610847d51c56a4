import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { stringOf, textOf } from './doctext';

describe('the editor text of a string', () => {
  it.each([
    ['', ''],
    ['one line', 'one line'],
    ['a\nb\n', 'a\nb\n'],
    ['\n\n\n', '\n\n\n'],
    ['dos\r\nline\r\n', 'dos\nline\n'],
    ['old mac\rline', 'old mac\nline'],
    ['mixed\r\n\r\rend\n', 'mixed\n\n\nend\n'],
  ])('%j has the lines the editor would split it into', (doc, joined) => {
    const text = textOf(doc);
    const own = EditorState.create({ doc }).doc;
    expect(text.lines).toBe(own.lines);
    expect(text.toString()).toBe(own.toString());
    expect(stringOf(text)).toBe(joined);
  });

  it('gives the string of a text changed since by its lines', () => {
    const text = textOf('a\nb');
    const changed = text.replace(0, 1, textOf('z'));
    expect(stringOf(changed)).toBe('z\nb');
  });
});
