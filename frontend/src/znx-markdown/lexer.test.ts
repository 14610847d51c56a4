import { Marked } from 'marked';
import markedFootnote from 'marked-footnote';
import { describe, expect, it } from 'vitest';
import { backtickRuns, LinearLexer } from './lexer';

const cases: [string, string][] = [
  ['code spans of each length', 'a `b` c ``d ` e`` f ```g``` h'],
  ['unclosed and unmatched runs', 'a `b c ``d ``` e ` f'],
  ['a run right after an escaped backtick', 'a \\``b` c \\\\`d`'],
  ['code spans with spaces and line ends', '` a ` `` `b` `` `\nc\n` `  `'],
  ['backtick runs repeated', '` `` ``` '.repeat(40)],
  ['emphasis around code and across it', '*a `*` b* **c `**` d** _e `_` f_'],
  ['links with code and brackets in their text', '[a `]` b](/x) [c [d] e](/y "t") ![i `x`](/i.png)'],
  ['reference links and their definitions', '[a] [b][a] [c][] [`a`] [nope]\n\n[a]: /a\n[c]: /c "C"'],
  ['tags, comments and autolinks', '<b>x</b> <!-- c `d` --> <https://example.org> `<i>` <a href="`">y</a>'],
  ['escapes of every mark', '\\* \\_ \\` \\[ \\] \\< \\> \\\\ \\# `\\`'],
  ['strikethrough, URLs and breaks', '~~a `~~` b~~ www.example.org/x  \nnext\\\nlast'],
  ['footnote references', 'text[^1] and `[^1]`\n\n[^1]: note with `code`'],
  ['nested quotes and lists', '> a `b`\n> - c ``d``\n>   > e'],
];

/** Marked's own tokens and the linear lexer's, with the same options. */
function both(text: string): [string, string] {
  // The footnote extension keeps what it found in its instance: one each.
  const configured = (): Marked => new Marked({ gfm: true }).use(markedFootnote({ description: '', refMarkers: false }));
  return [JSON.stringify(configured().lexer(text)), JSON.stringify(LinearLexer.lexWith(text, configured().defaults))];
}

describe('the linear lexer', () => {
  it.each(cases)('gives marked’s tokens for %s', (_name, text) => {
    const [marked, linear] = both(text);
    expect(linear === marked, linear).toBe(true);
  });

  it('lists backtick runs by their length', () => {
    const runs = backtickRuns('a ` b `` c ``` d ` e ``');
    expect(Object.fromEntries(runs)).toEqual({ 1: [2, 17], 2: [6, 21], 3: [11] });
  });

  // A ceiling for a loaded machine, not a speed target (the bench has those).
  it('reads a megabyte of backtick runs, every run in place', { timeout: 120_000 }, () => {
    const text = '` `` ``` '.repeat(110_000);
    const md = new Marked({ gfm: true });
    const tokens = LinearLexer.lexWith(text, md.defaults);
    const paragraph = tokens[0] as { tokens: { type: string; raw: string }[] };
    expect(paragraph.tokens.map((token) => token.raw).join('') === text).toBe(true);
    expect(paragraph.tokens.filter((token) => token.type === 'codespan').length).toBe(82_500);
    // The same code spans as marked finds in a part of it.
    const part = '` `` ``` '.repeat(300);
    const [marked, linear] = both(part);
    expect(linear === marked).toBe(true);
  });
});
