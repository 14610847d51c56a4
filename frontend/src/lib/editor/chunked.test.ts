import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree, Language } from '@codemirror/language';
import { markdown } from '@codemirror/lang-markdown';
import type { Tree } from '@lezer/common';
import { Parser, TreeFragment, type Input, type PartialParse } from '@lezer/common';
import { cutPoint, SectionedParser } from './chunked';
import { frontMatter } from './frontmatter';

const inner = markdown({ extensions: [frontMatter] }).language.parser;

/** The inner parser, counting the characters it is given. */
class Counting extends Parser {
  parsed = 0;
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    this.parsed += input.length;
    return inner.createParse(input, fragments, ranges);
  }
}

/** Every named node with its place: what highlighting, folding and commands read. */
function nodes(tree: Tree): string {
  const out: string[] = [];
  tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
  return out.join('\n');
}

/** A document of many sections, with the blocks that must never be cut. */
function document(sections: number): string {
  const parts = ['---\ntitle: x\n\nkey: value\n---\n\n'];
  for (let i = 0; i < sections; i++) {
    parts.push(`# Part ${i}\n\nSome *text* with \`code\` and a [link](u${i}).\n\n`);
    parts.push('- a list\n\n  continued\n\nafter the list\n\n');
    parts.push('```js\nconst a = 1;\n\nlater in the code\n```\n\n');
    parts.push('<!-- a comment\n\nstill the comment -->\n\n');
    parts.push('<pre>\n\nraw text\n</pre>\n\n> quoted\n\nplain\n===\n\n');
  }
  return parts.join('');
}

describe('a large text parsed in sections', () => {
  it('cuts only where no block is open', () => {
    const text = document(1);
    const cuts: number[] = [];
    for (let at = 0; at < text.length; ) {
      const cut = cutPoint(text.slice(at), 1).at;
      if (at + cut >= text.length) break;
      cuts.push(at + cut);
      at += cut;
    }
    const lines = cuts.map((cut) => text.slice(cut, text.indexOf('\n', cut)));
    expect(lines).toEqual(['# Part 0', 'Some *text* with `code` and a [link](u0).', 'after the list', 'plain']);
    expect(cutPoint('text\n\n```\ncode\n\nmore', 1000)).toEqual({ at: 20, open: true });
    expect(cutPoint('text\n\n<!-- c\n\nmore -->\n', 1000)).toEqual({ at: 23, open: false });
  });

  it('gives the tree the whole text gives, at once and after edits', { timeout: 30_000 }, () => {
    const text = document(60);
    const counting = new Counting();
    const language = new Language(markdown().language.data, new SectionedParser(counting, 1000, 512), [], 'markdown');
    let state = EditorState.create({ doc: text, extensions: language });
    const parse = (s: EditorState) => ensureSyntaxTree(s, s.doc.length, 1e9)!;
    expect(nodes(parse(state))).toEqual(nodes(inner.parse(text)));
    const middle = Math.floor(text.length / 2);
    const edits = [
      { from: middle, insert: 'typed ' },
      { from: text.indexOf('# Part 30'), to: text.indexOf('# Part 30') + 1, insert: '' },
      { from: text.indexOf('```js', middle), insert: '\n\n' },
      // A fence left open: the text after it is code up to the next fence.
      { from: text.indexOf('# Part 20'), insert: '```\n' },
      { from: text.indexOf('# Part 40'), insert: '<!--\n' },
      { from: 0, insert: 'x' },
      { from: text.length - 5, to: text.length, insert: '' },
    ];
    for (const change of edits) {
      state = state.update({ changes: change }).state;
      counting.parsed = 0;
      const tree = parse(state);
      // Only the sections around the edit are parsed again, unless it left a block open.
      if (!/^(```|<!--)/.test(change.insert)) expect(counting.parsed, JSON.stringify(change)).toBeLessThan(2000);
      expect(nodes(tree), JSON.stringify(change)).toEqual(nodes(inner.parse(state.doc.toString())));
    }
  });

  it.each([
    ['one long paragraph', 'x <!--\n'.repeat(20_000)],
    ['lists nested in one another', Array.from({ length: 300 }, (_, i) => `${'  '.repeat(i)}- item`).join('\n')],
  ])('reads %s with no place to cut only up to where the parse is told to stop', (_name, text) => {
    const counting = new Counting();
    const sectioned = new SectionedParser(counting, 1000, 512);
    // Stopped before its first step and again during it, as the editor does.
    for (const stopEarly of [true, false]) {
      counting.parsed = 0;
      const parse = sectioned.startParse(text);
      if (stopEarly) parse.stopAt(2000);
      let partial: Tree | null = parse.advance();
      if (!stopEarly) {
        // What the first step handed over is not parsed after the stop.
        counting.parsed = 0;
        parse.stopAt(2000);
      }
      while (!partial) partial = parse.advance();
      expect(counting.parsed).toBeLessThan(text.length / 10);
      expect(partial.length).toBeLessThan(text.length / 10);
      // Going on from the partial tree gives the whole text's tree.
      const whole = sectioned.parse(text, TreeFragment.addTree(partial, [], true));
      expect(nodes(whole)).toEqual(nodes(inner.parse(text)));
    }
  });
});
