import { Marked } from 'marked';
import { describe, expect, it } from 'vitest';
import { LinearLexer } from './lexer';
import { chunks, createParser, MAX_MARKERS } from './parse';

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

describe('hostile documents', () => {
  /** The text of HTML, tags dropped and white space closed up. */
  const textOf = (html: string): string => html.replace(/<[^>]*>/g, '').replace(/\s+/g, '');

  it('nests quotes and bullets only so deep; the markers beyond are text', () => {
    const shallow = `${'>'.repeat(10)} ten\n\n${'- '.repeat(10)}ten\n`;
    const html = (text: string): string => createParser().parse(text).blocks.map((block) => block.html).join('');
    expect(html(shallow)).toBe(new Marked({ gfm: true }).parse(shallow));
    const deep = html(`${'>'.repeat(1600)} deep\n\n${'- '.repeat(1600)}item\n`);
    expect(deep.match(/<blockquote>/g)).toHaveLength(MAX_MARKERS);
    expect(deep.match(/<ul>/g)).toHaveLength(MAX_MARKERS);
    expect(deep).toContain(`<p>${'&gt;'.repeat(1600 - MAX_MARKERS)} deep</p>`);
  });

  it('shows a long paragraph in parts that join up to the whole', { timeout: 120_000 }, () => {
    const text = 'word `code` *em* '.repeat(3000) + '\n' + 'x <!--\n'.repeat(6000);
    const md = new Marked({ gfm: true });
    const whole = md.parser(LinearLexer.lexWith(`${text.replaceAll('<!--', '&lt;!--')}end\n`, md.defaults));
    const blocks = createParser().parse(`${text}end\n`).blocks;
    expect(blocks.length).toBeGreaterThan(3);
    expect(blocks[0]!.html).toMatch(/^<p class="znx-md-join-after">/);
    expect(blocks.at(-1)!.html).toMatch(/^<p class="znx-md-join-before">/);
    for (const block of blocks.slice(1, -1)) expect(block.html).toMatch(/^<p class="znx-md-join-before znx-md-join-after">/);
    expect(textOf(blocks.map((block) => block.html).join('')) === textOf(whole)).toBe(true);
    // Each part starts on its own source line.
    expect(blocks[0]!.line).toBe(1);
    expect(blocks.at(-1)!.line).toBeGreaterThan(1000);
  });

  it('numbers thousands of equal headings in order, around ids written out', () => {
    const text = `# A {#a-2}\n\n${'# A\n\n'.repeat(5000)}# B\n`;
    const ids = createParser()
      .parse(text)
      .blocks.flatMap((block) => [...block.html.matchAll(/<h1 id="([^"]+)"/g)].map((match) => match[1]));
    expect(ids.slice(0, 5)).toEqual(['a-2', 'a', 'a-1', 'a-3', 'a-4']);
    expect(ids.slice(-2)).toEqual(['a-5000', 'b']);
    expect(new Set(ids).size).toBe(ids.length);
  });

  // Ceilings for a loaded machine, not speed targets (the bench has those).
  it.each([
    ['1,600 nested quotes', `${'>'.repeat(1600)} deep\n`],
    ['1,000 nested lists', Array.from({ length: 1000 }, (_, i) => `${'  '.repeat(i)}- item`).join('\n')],
    ['100,000 unclosed comments', 'x <!--\n'.repeat(100_000)],
    ['1 MB of backtick runs', '` `` ``` '.repeat(110_000)],
    ['200 KB of emphasis openers', '*a '.repeat(70_000)],
    ['200 KB of strike-through openers', '~~a '.repeat(50_000)],
    ['200 KB of link openers never closed', '[a]('.repeat(50_000)],
    ['20,000 field openers never closed', '[@ '.repeat(20_000)],
  ])('shows %s to the end', { timeout: 120_000 }, (_name, text) => {
    const blocks = createParser().parse(`${text}\n\nthe end\n`).blocks;
    expect(blocks.at(-1)!.html).toBe('<p>the end</p>\n');
    expect(blocks.some((block) => block.html.includes('znx-md-render-error'))).toBe(false);
  });
});
