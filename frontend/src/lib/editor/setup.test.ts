import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { ensureSyntaxTree } from '@codemirror/language';
import { highlightTree, tagHighlighter, tags } from '@lezer/highlight';
import { describe, expect, it } from 'vitest';
import { markdown } from '@codemirror/lang-markdown';
import { LINK_SCAN_BUDGET, MAX_INLINE, MAX_LIST_DEPTH, MAX_QUOTE_DEPTH, unclosedGuards } from './guards';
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

describe('front matter', () => {
  /** The names of the syntax nodes of `doc`. */
  function nodes(doc: string): string {
    const state = EditorState.create({ doc, extensions: markdownSupport() });
    return ensureSyntaxTree(state, doc.length, 5000)!.toString();
  }

  it('a leading block is front matter with YAML inside, not a setext heading', () => {
    const tree = nodes('---\ntitle: "Plan"\nevent_kinds: [NO_DATA]\n---\n# Body\n');
    expect(tree).toMatch(/^Document\(FrontMatter\(FrontMatterMark,Stream\(Document\(BlockMapping\(Pair/);
    expect(tree).toContain('ATXHeading1');
    expect(tree).not.toContain('SetextHeading');
    const styles = highlightedWith('---\ntitle: "Plan"\n...\n');
    expect(styles).toContainEqual(['---', 'meta']);
    expect(styles).toContainEqual(['"Plan"', 'string']);
  });

  it.each([
    ['not closed', '---\ntitle: x\n'],
    ['not on the first line', '\n---\ntitle: x\n---\n'],
  ])('a block %s stays Markdown', (_name, doc) => {
    expect(nodes(doc)).not.toContain('FrontMatter');
  });

  function highlightedWith(doc: string): [string, string][] {
    const state = EditorState.create({ doc, extensions: markdownSupport() });
    const tree = ensureSyntaxTree(state, doc.length, 5000)!;
    const pieces: [string, string][] = [];
    const names = tagHighlighter([
      { tag: tags.meta, class: 'meta' },
      { tag: tags.string, class: 'string' },
    ]);
    highlightTree(tree, names, (from, to, cls) => pieces.push([doc.slice(from, to), cls]));
    return pieces;
  }
});

/** `depth` lists, each an item deeper than the one before, with the markers `marker` gives. */
const nestedLists = (depth: number, marker: (level: number) => string): string => {
  let indent = '';
  const lines: string[] = [];
  for (let i = 0; i < depth; i++) {
    lines.push(`${indent}${marker(i)} item ${i}`);
    indent += ' '.repeat(marker(i).length + 1);
  }
  return lines.join('\n');
};

describe('guards against unclosed code spans and HTML comments', () => {
  /** The syntax tree of `doc` as text, with or without the guards. */
  function tree(doc: string, guarded: boolean): string {
    const state = EditorState.create({ doc, extensions: markdown({ extensions: guarded ? [unclosedGuards] : [] }) });
    return ensureSyntaxTree(state, doc.length, 5000)!.toString();
  }

  it.each([
    ['code spans', 'a `b` c ``d ` e`` f ```g``` h'],
    ['an unclosed code span', 'a `b c\n\nd ``e`'],
    ['runs of other lengths only', 'x `` y ` z ``` w ` v'],
    ['a run right after an escaped backtick', 'a \\``b` c'],
    ['comments', 'a <!-- b --> c <!----> d <!--> e <!---> f'],
    ['an unclosed comment', 'a <!-- b\nc --\n\nd -->'],
    ['a comment closed only before the opener', 'a --> b <!-- c'],
    ['processing instructions and declarations', 'a <?php x ?> b <!DOCTYPE html> c <![CDATA[ x ]]> d'],
    ['unclosed ones of each', 'a <? b <!DOC c <![CDATA[ d'],
    ['an unclosed comment that is an autolink', 'mail <!--x@example.org> me'],
    ['plain tags and autolinks', '<b>bold</b> <https://example.org> <a href="x">y</a>'],
    ['many unclosed openers', 'x <!--\n'.repeat(200) + 'end `` ` ``` '.repeat(50)],
    ['links and images', '[a](b) [c]( <d> "t") ![e](f(g)h) [i](j k) [l][m] [n]( o'],
    ['a long destination', `![x](data:image/png;base64,${'A'.repeat(5000)}) and [y](z)`],
    ['unclosed destinations', '[a](b [c](d(e [f](\n\ng)'],
    ['quotes and lists nested', '> a\n> > b\n> > - c\n> >   > d\n\n>>>>>>>>>> ten\n>no space'],
    ['quotes nested as deep as they go', `${'>'.repeat(MAX_QUOTE_DEPTH - 1)} deep\n`],
    ['lists nested as deep as they go', nestedLists(MAX_LIST_DEPTH / 2, (i) => (i % 2 ? '1.' : '-'))],
  ])('parse %s as before', (_name, doc) => {
    expect(tree(doc, true)).toBe(tree(doc, false));
  });

  it('look for inline markup in the first part of a very long paragraph only', () => {
    const head = 'a *b* `c` '.repeat(MAX_INLINE / 10 - 1);
    const doc = `${head}*d* \`e\` ${'x '.repeat(MAX_INLINE)}*late*\n\nnext *f*\n`;
    const guarded = tree(doc, true);
    const count = (text: string, name: string): number => text.split(`${name}(`).length - 1;
    // Every mark before the limit, none after it, and the next paragraph as ever.
    expect(count(guarded, 'Emphasis')).toBe(count(tree(head, false), 'Emphasis') + 2);
    expect(count(guarded, 'InlineCode')).toBe(count(tree(head, false), 'InlineCode') + 1);
    // A code span opened before the limit and closed only past it is text
    // too: the paragraph is not searched past the limit for its closer.
    const across = tree(`${head}\`\`open ${'x '.repeat(MAX_INLINE)}\`\` shut\n`, true);
    expect(count(across, 'InlineCode')).toBe(count(tree(head, false), 'InlineCode'));
  });

  it('search a paragraph for link destinations only so far; later long ones are text', () => {
    // Each "](" searched the rest of the paragraph for a destination.
    const openers = MAX_INLINE / 5;
    const doc = `${'[a]('.repeat(openers)} [b](c)`;
    const guarded = tree(doc, true);
    const links = guarded.split('Link(').length - 1;
    // The first searches are made as ever (and find no destination), later long ones not ...
    expect(links).toBeGreaterThan(LINK_SCAN_BUDGET / (4 * openers));
    expect(links).toBeLessThan(openers / 4);
    // ... while a short destination is still found.
    expect(guarded.match(/URL/g)).toHaveLength(1);
    expect(guarded).toMatch(/Link\(LinkMark,LinkMark,LinkMark,URL,LinkMark\)\)\)$/);
  });

  it('follow lists only so deep; deeper items are text of the deepest', () => {
    const doc = `${nestedLists(1000, () => '-')}\n\nafter\n`;
    const state = EditorState.create({ doc, extensions: markdownSupport() });
    const syntax = ensureSyntaxTree(state, doc.length, 20_000)!;
    let lists = 0;
    syntax.iterate({ enter: (node) => void (node.name === 'BulletList' && lists++) });
    expect(lists).toBe(MAX_LIST_DEPTH / 2);
    expect(syntax.resolve(doc.length - 2).name).toBe('Paragraph');
  });

  it('follow quotes only so deep, so that the classes of a piece stay short', () => {
    const doc = `${'>'.repeat(1600)} deep\n${'> '.repeat(1600)}spaced\n`;
    const state = EditorState.create({ doc, extensions: markdownSupport() });
    const syntax = ensureSyntaxTree(state, doc.length, 5000)!;
    let quotes = 0;
    syntax.iterate({ enter: (node) => void (node.name === 'Blockquote' && quotes++) });
    expect(quotes).toBe(MAX_QUOTE_DEPTH);
    const classes: string[] = [];
    highlightTree(syntax, tagHighlighter([{ tag: tags.quote, class: 'quote' }]), (_from, _to, cls) => classes.push(cls));
    expect(Math.max(...classes.map((cls) => cls.length))).toBeLessThanOrEqual(MAX_QUOTE_DEPTH * 'quote '.length);
    // The levels beyond are the text of the deepest quote.
    expect(syntax.toString()).toContain('Paragraph');
  });
});
