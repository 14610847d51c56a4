import { describe, expect, it } from 'vitest';
import { chunks, createParser } from './parse';

const documents: [string, string][] = [
  ['paragraphs and headings', '# A\n\none\ntwo\n\n## B\n\nthree\n\nfour\n'],
  ['a loose list and its continuation', '- a\n\n- b\n\n  still b\n\nafter\n'],
  ['an ordered list after a blank line', '1. a\n\n2. b\n\n10) c\n\nend\n'],
  ['fenced code with blank lines', '```js\nlet a;\n\nlet b;\n\nx\n```\n\nafter\n'],
  ['a longer fence closed only by its own length', '````\n```\n\ninside\n````\n\nafter\n'],
  ['display math over blank lines', '$$\na\n\nb\n$$\n\nafter\n'],
  ['an HTML comment over blank lines', '<!--\n\nhidden\n\n-->\n\nafter\n'],
  ['a pre block over blank lines', '<pre>\n\nkept\n\n</pre>\n\nafter\n'],
  ['quotes, tables and indented code', '> q\n\n> r\n\n| a |\n|---|\n| 1 |\n\n    code\n\n    more\n\nend\n'],
  ['setext headings and rules', 'Title\n=====\n\ntext\n\n---\n\nSub\n---\n\nend'],
];

describe('lexing in chunks', () => {
  it.each(documents)('cuts %s only where a block starts afresh', (_, text) => {
    const parts = chunks(text);
    expect(parts.join('')).toBe(text);
    for (const part of parts.slice(1)) expect(part).toMatch(/^[^\s<>[|:=+*-]/);
  });

  it.each(documents)('renders %s as the whole text lexed at once', (_, text) => {
    // A link definition at the end makes the parser lex the whole text at once.
    const whole = createParser().parse(`${text}\n\n[unused]: /x\n`).blocks;
    const parser = createParser();
    parser.parse(text);
    // The second time from chunks that are mostly remembered.
    const edited = `${text}\n\nappended\n`;
    const inChunks = parser.parse(edited).blocks;
    expect(inChunks.slice(0, -1)).toEqual(whole);
    expect(inChunks.at(-1)?.html).toBe('<p>appended</p>\n');
  });

  it('reuses what did not change and follows a fence opened by an edit', () => {
    const parser = createParser();
    const text = '# A\n\npara one\n\npara two\n\npara three\n';
    parser.parse(text);
    const opened = parser.parse(text.replace('para one', '```\npara one')).blocks;
    expect(opened.map((b) => b.html.slice(0, 10))).toEqual(['<h1 id="a"', '<pre><code']);
    expect(opened[1]?.html).toContain('para three');
  });
});
