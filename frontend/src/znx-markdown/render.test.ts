// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { createParser } from './parse';
import DOMPurify from 'dompurify';
import { batchable, createRenderer, proseAsSanitised, renderToHTML, type RendererOptions } from './render';

const html = (source: string, options: RendererOptions = {}) => renderToHTML(source, options).html;

function dom(source: string, options: RendererOptions = {}): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = html(source, options);
  return box;
}

describe('fields in the preview', () => {
  it('names unnamed fields by section and leaves a duplicate as text', () => {
    const box = dom('[@ ____]\n\n## Angaben zur Person\n\n[@ ____] [@ ____]\n\n[@#a ____] [@#a ____]');
    const names = [...box.querySelectorAll('[data-field]')].map((e) => e.getAttribute('data-field'));
    expect(names).toEqual(['feld_1', 'angaben-zur-person_1', 'angaben-zur-person_2', 'a']);
    expect(box.textContent).toContain('[@#a ____]');
  });

  it.each([
    ['[@#m\n___\n___\n___]', '.znx-md-field-multiline', 'min-height:4.8em'],
    [`[@#l ${'_'.repeat(100)}]`, '.znx-md-field-line', 'min-width:38.5em'],
    ['[@#l __]', '.znx-md-field-line', 'min-width:2.2em'],
  ])('sizes %s', (source, selector, style) => {
    expect(dom(source).querySelector(selector)?.getAttribute('style')).toBe(style);
  });

  it('shows patterns, values, ticks, signatures and tooltips', () => {
    const box = dom('[@#d TT.MM.JJJJ] [@#v ___Wert___] [@#c x] [@#s Unterschrift: QM] [@#t ___] <!--* Hilfe -->');
    expect(box.querySelector('[data-field="d"] .znx-md-field-pattern')?.textContent).toBe('TT.MM.JJJJ');
    expect(box.querySelector('[data-field="d"]')?.getAttribute('title')).toBe('TT.MM.JJJJ');
    expect(box.querySelector('[data-field="v"]')?.textContent).toBe('Wert');
    expect(box.querySelector('[data-field="c"]')?.classList.contains('znx-md-field-checked')).toBe(true);
    expect(box.querySelector('[data-field="s"] .znx-md-field-role')?.textContent).toBe('QM');
    expect(box.querySelector('[data-field="t"] + .znx-md-field-hint')?.textContent).toBe('Hilfe');
  });

  it('keeps links and escaped or code text that only look like fields', () => {
    const box = dom('[@x](https://example.org) \\[@y] `[@z]`');
    expect(box.querySelector('[data-field]')).toBeNull();
    expect(box.querySelector('a')?.textContent).toBe('@x');
  });

  it('makes a paragraph of one fill tip collapsible and keeps an inline tip inline', () => {
    const box = dom('Intro\n\n<!--! Mit **Datum** ausfüllen -->\n\nSatz <!--! kurz --> weiter', { locale: 'de' });
    const tip = box.querySelector('details.znx-md-tip');
    expect(tip?.querySelector('summary')?.textContent).toBe('Ausfülltipp');
    expect(tip?.querySelector('strong')?.textContent).toBe('Datum');
    expect(tip?.getAttribute('data-line')).toBe('3');
    expect(box.querySelector('p .znx-md-tip-inline')?.textContent).toBe('kurz');
  });
});

describe('document structure', () => {
  it('reads the front matter, numbers blocks by source line and substitutes variables outside code', () => {
    const source = '---\ndoc_id: SOP-QM-001\ntitle: "Reinigung"\nversion: 2 # Kommentar\n---\n\n# {{title}}\n\n`{{title}}` {{other}}\n\n```\n{{title}}\n```\n';
    const result = renderToHTML(source);
    expect(result.meta).toEqual({ docId: 'SOP-QM-001', version: '2', title: 'Reinigung' });
    expect(result.frontMatterLines).toBe(6);
    expect(result.html).toContain('<h1 data-line="7" id="reinigung">Reinigung</h1>');
    expect(result.html).toContain('<code>{{title}}</code> {{other}}');
    expect(result.html).toMatch(/<pre data-line="11"><code>\{\{title\}\}/);
  });

  it('takes the identity from a legacy header without front matter', () => {
    expect(renderToHTML('**Dokumenten-ID:** SOP-QM-001 | **Version:** 2\n\n---\n\n**Titel:** spät').meta).toEqual({
      docId: 'SOP-QM-001',
      version: '2',
      title: '',
    });
  });

  it('finds signature blocks at the end and at the start', () => {
    const end = renderToHTML('Text\n\n<!--znx-signature\nsigned_by: "Anna"\nsigned_at: `2026-01-02`\n-->\n');
    expect(end.signature).toEqual({ form: 'end', fields: { signed_by: 'Anna', signed_at: '2026-01-02' } });
    expect(end.html).not.toContain('signed_by');
    const front = renderToHTML('---\nsignature:\n  signed_by: Bob\n---\n---\ntitle: T\n---\nBody');
    expect(front.signature).toEqual({ form: 'front', fields: { signed_by: 'Bob' } });
    expect(front.meta.title).toBe('T');
    expect(front.html).toBe('<p data-line="8">Body</p>\n');
  });

  it('gives headings unique ids, explicit ones reserved first', () => {
    const box = dom('# Intro\n\n## Intro\n\n## Teil {#intro}\n\n### `Code` *x*');
    expect([...box.querySelectorAll('h1,h2,h3')].map((h) => h.id)).toEqual(['intro-1', 'intro-2', 'intro', 'code-x']);
    expect(box.querySelector('h2#intro')?.textContent).toBe('Teil');
  });

  it.each([
    ['[!NOTE]', 'note', 'Note'],
    ['[!warning]', 'warning', 'Warning'],
  ])('turns a quote starting with %s into an alert', (marker, kind, title) => {
    const box = dom(`> ${marker}\n> Achtung *hier*`, { locale: 'en-GB' });
    const alert = box.querySelector(`.znx-md-alert-${kind}`);
    expect(alert?.querySelector('.znx-md-alert-title')?.textContent).toBe(title);
    expect(alert?.querySelector('em')?.textContent).toBe('hier');
  });

  it('gives tables with a long delimiter row column shares by dashes', () => {
    const long = `| a | b |\n|${'-'.repeat(54)}|${'-'.repeat(18)}|\n| 1 | 2 |`;
    expect(long.split('\n')[1]?.length).toBe(75);
    const box = dom(long);
    expect(box.querySelector('table')?.className).toBe('znx-md-table-full');
    expect([...box.querySelectorAll('col')].map((c) => c.getAttribute('style'))).toEqual(['width:75.0%', 'width:25.0%']);
    const short = dom(`| a |\n|${'-'.repeat(70)}|`);
    expect(short.querySelector('table')?.className).toBe('');
    expect(dom('| a | b |\n|:-|-:|\n| 1 | 2 |').querySelector('td[align="right"]')?.textContent).toBe('2');
  });

  it('renders page breaks, anchors, math placeholders, diagrams, code and footnotes', () => {
    const box = dom(
      '<div class="page-break"></div>\n\n<a id="ziel"></a>\n\n$$\na^2\n$$\n\nInline $x<y$ and $5 and $6.\n\n```mermaid\ngraph TD; A-->B\n```\n\n```js\nlet a = 1;\n```\n\nNote[^1].\n\n[^1]: The note.',
      { locale: 'fr', highlight: (code, lang) => (lang === 'js' ? `<span class="hl">${code}</span>` : undefined) },
    );
    expect(box.querySelector('.znx-md-page-break span')?.textContent).toBe('Saut de page');
    expect(box.querySelector('a#ziel')).not.toBeNull();
    expect(box.querySelector('.znx-md-math-display')?.getAttribute('data-tex')).toBe('a^2');
    expect(box.querySelector('span.znx-md-math')?.getAttribute('data-tex')).toBe('x<y');
    expect(box.textContent).toContain('$5 and $6');
    expect(box.querySelector('pre.znx-md-mermaid')?.textContent).toBe('graph TD; A-->B');
    expect(box.querySelector('code.language-js .hl')).not.toBeNull();
    expect(box.lastElementChild?.matches('section.footnotes')).toBe(true);
  });

  it('marks external links and passes every address through resolveUrl', () => {
    const seen: string[] = [];
    const box = dom('[a](https://x.org) [b](doc.md) ![i](pic.png)\n\n<img src="raw.png"><a href="raw.md">r</a>', {
      rawHtml: 'sanitize',
      resolveUrl: (url, kind) => {
        seen.push(`${kind}:${url}`);
        return `r:${url}`;
      },
    });
    expect(seen.sort()).toEqual(['image:pic.png', 'image:raw.png', 'link:doc.md', 'link:https://x.org', 'link:raw.md']);
    expect(box.querySelector('a.znx-md-external')?.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('drops raw HTML unless asked to keep it, and strips foreign styles', () => {
    expect(html('<span style="color:red">x</span>')).toBe('<p data-line="1">x</p>\n');
    const kept = dom('<span style="color:red" data-znx-style>x</span> [@#f ____]', { rawHtml: 'sanitize' });
    expect(kept.querySelector('span')?.hasAttribute('style')).toBe(false);
    expect(kept.querySelector('[data-field="f"]')?.getAttribute('style')).toBe('min-width:2.2em');
  });

  // Each block is sanitised on its own: the rules hold for the last block as
  // for the first, and for a second document from the same renderer.
  it.each([
    ['<form><i>in form</i></form>', 'form', false],
    ['<textarea>t</textarea>', 'textarea', false],
    ['<button>b</button>', 'button', false],
    ['<style>p{}</style>', 'style', false],
    ['<img src="a.png" srcset="b.png 2x">', 'img[srcset]', false],
    ['<table background="bg.png"><tr><td>c</td></tr></table>', '[background]', false],
    ['<a href="x.md" ping="https://x.org">p</a>', '[ping]', false],
    ['<details><summary>s</summary>d</details>', 'details > summary', true],
    ['<a href="x.md" target="_blank">t</a>', 'a[target]', true],
  ])('sanitises raw HTML in every block: %s', (raw, selector, kept) => {
    const renderer = createRenderer({ rawHtml: 'sanitize' });
    for (const source of [`${raw}\n\npara\n\n${raw}\n`, `# Other\n\n${raw}\n`]) {
      const box = document.createElement('div');
      box.innerHTML = renderer.render(source).html;
      expect(box.querySelectorAll(selector).length).toBe(kept ? (source.startsWith('#') ? 1 : 2) : 0);
      expect(box.querySelector('[data-line]')).not.toBeNull();
    }
  });

  it('linkifies text outside links, code and fields', () => {
    const box = dom('See SOP-1 and `SOP-2` and [SOP-3](x)', {
      linkify: (text) => text.split(/(SOP-\d)/).map((part) => (/^SOP-\d$/.test(part) ? { href: `#${part}`, text: part } : part)),
    });
    expect([...box.querySelectorAll('a.znx-md-ref')].map((a) => a.textContent)).toEqual(['SOP-1']);
  });

  it('re-renders only changed blocks and keeps results right', () => {
    const renderer = createRenderer();
    const first = renderer.render('# A\n\npara one\n\npara two\n');
    const second = renderer.render('# A\n\n\npara one\n\npara two!\n');
    expect(second.blocks.map((b) => b.line)).toEqual([1, 4, 6]);
    expect(second.blocks[1]?.html).toBe(first.blocks[1]?.html);
    expect(second.html).toContain('<p data-line="6">para two!</p>');
  });

  it('keeps the first number of an ordered list, also after a code block that interrupted it', () => {
    expect(html('3. three\n4. four')).toMatch(/<ol [^>]*start="3"/);
    expect(html('1. one\n\n```\ncode\n```\n\n2. two')).toMatch(/<ol [^>]*start="2"/);
  });
});

describe('failures', () => {
  it('shows a parser failure with the text instead of a blank preview', () => {
    const failing = createRenderer({
      math: () => {
        throw new Error('kaputt');
      },
    });
    const box = document.createElement('div');
    box.innerHTML = failing.render('Formel $x$ tief').html;
    expect(box.querySelector('.znx-md-render-error')?.textContent).toContain('kaputt');
    expect(box.querySelector('.znx-md-render-error')?.textContent).toContain('tief');
  });

  it('shows quotes nested 5,000 deep to the end, the levels beyond the deepest as text', () => {
    const box = document.createElement('div');
    box.innerHTML = renderToHTML('>'.repeat(5000) + ' tief').html;
    expect(box.querySelector('.znx-md-render-error')).toBeNull();
    expect(box.textContent).toContain('> tief');
  });
});

describe('parsing elsewhere, finishing here', () => {
  const source = '# T\n\nA [link](a.md) and ![i](p.png) [@#f ____]\n\n<!--! Tipp mit *Betonung* -->\n\n<img src="x" onerror="alert(1)">\n\nend';
  const resolveUrl = (url: string) => `r/${url}`;

  it('gives the same result as rendering at once, however the finishing is cut up', () => {
    const renderer = createRenderer({ rawHtml: 'sanitize', resolveUrl });
    const whole = renderer.render(source);
    const parsed = createParser({ rawHtml: 'sanitize', resolveUrl, ownMark: renderer.ownMark }).parse(source);
    const finishing = renderer.finish(parsed);
    let steps = 1;
    while (!finishing.run(() => true)) steps++;
    expect(steps).toBe(parsed.blocks.length);
    expect(finishing.result()).toEqual(whole);
    expect(whole.html).not.toContain('onerror');
    expect(whole.html).toContain('class="znx-md-tip"><summary>Ausfülltipp</summary><p>Tipp mit <em>Betonung</em>');
  });

  it('keeps what an overtaken finishing sanitised for the next one', () => {
    // The raw image is resolved by the sanitiser: each resolution is one sanitising of its block.
    let sanitised = 0;
    const renderer = createRenderer({ rawHtml: 'sanitize', resolveUrl: (url) => (sanitised++, resolveUrl(url)) });
    const parsed = createParser({ rawHtml: 'sanitize', resolveUrl, ownMark: renderer.ownMark }).parse(source);
    const overtaken = renderer.finish(parsed);
    while (sanitised === 0 && !overtaken.run(() => true));
    expect(sanitised).toBe(1);
    const next = renderer.finish(parsed);
    next.run(() => false);
    expect(sanitised).toBe(1);
    expect(next.result().html).toContain('src="r/x"');
  });

  it('sanitises blocks together as it would one by one', () => {
    // Raw HTML that would reach into the next block when parsed together is
    // sanitised on its own; the rest goes in batches.
    const blocks = [
      '# One',
      '## Two *a* `b` [c](c.md) ![d](d.png)',
      '<b>bold <a href="x">raw</a></b>',
      '<a href="y">left open',
      'after the open link',
      '<p style="color:red" data-line="3">styled</p>',
      '<i>misnested <b>tags</i></b>',
      '| a | b |\n|---|---|\n| 1 | <img src="z" onerror="alert(1)"> |',
      '- [ ] task\n- [x] done',
      '> quoted <svg><a href="q">x</a></svg>',
      '<details><summary>more</summary>inside</details>',
      'a < b & c > d',
      ...Array.from({ length: 150 }, (_, i) => `### Heading ${i} with [link](l${i}.md)`),
      '<div>unclosed',
      'end',
      '<!-- a comment to the end',
    ];
    const source = blocks.join('\n\n');
    const renderer = createRenderer({ rawHtml: 'sanitize', resolveUrl });
    const parsed = createParser({ rawHtml: 'sanitize', resolveUrl, ownMark: renderer.ownMark }).parse(source);
    const oneByOne = parsed.blocks.map((block) => renderer.sanitize(block.html));
    const finishing = renderer.finish(parsed);
    finishing.run(() => false);
    expect(finishing.result().blocks.map((block) => block.html)).toEqual(oneByOne);
    expect(parsed.blocks.filter((block) => batchable(block.html)).length).toBeGreaterThan(150);
  });

  it.each([
    ['<h1 id="a">T <em>x</em></h1>', true],
    ['<p>a<br>b<img src="x" alt=\'y\' /></p>', true],
    ['<table><tbody><tr><td>1</td></tr></tbody></table>', true],
    ['plain text', false],
    ['<p>open', false],
    ['<b><i>x</b></i>', false],
    ['<p>a</p></div>', false],
    ['<p title=unquoted>x</p>', false],
    ['<p>a<!-- b --></p>', false],
    ['<svg><a>x</a></svg>', false],
    ['<textarea><p>x</p></textarea>', false],
    ['<p>a < b</p>', false],
  ])('%s may go in a batch: %s', (html, expected) => {
    expect(batchable(html)).toBe(expected);
  });

  it('sanitises what a parser sends, and resolves addresses once unless the mark is right', () => {
    const renderer = createRenderer({ rawHtml: 'sanitize', resolveUrl });
    const box = document.createElement('div');
    for (const ownMark of [renderer.ownMark, 'guessed']) {
      const parsed = createParser({ rawHtml: 'sanitize', resolveUrl, ownMark }).parse(source);
      const finishing = renderer.finish(parsed);
      finishing.run(() => false);
      box.innerHTML = finishing.result().html;
      expect(box.querySelector('[onerror]')).toBeNull();
      const twice = ownMark !== renderer.ownMark;
      expect(box.querySelector('a[href$="a.md"]')?.getAttribute('href')).toBe(twice ? 'r/r/a.md' : 'r/a.md');
      expect(box.querySelector('[data-znx-own]')).toBeNull();
    }
  });
});

describe('shapes the lexer used to choke on', () => {
  it.each([
    ['display math right after a paragraph line', 'text\n$$\nx^2\n$$\n', '.znx-md-math-display'],
    ['display math after a blank line', 'text\n\n$$x$$\n', '.znx-md-math-display'],
    ['inline math after emphasis and code', '*a* `b` $c$ end', 'span.znx-md-math'],
  ])('%s', (_, source, selector) => {
    expect(dom(source).querySelector(selector)).not.toBeNull();
  });

  it('keeps a dollar without a closing one as text in a long paragraph', () => {
    const text = `costs $5 ${'word '.repeat(2000)}`;
    expect(dom(text).textContent).toContain('costs $5 word');
  });

  // A ceiling for a loaded machine, not a speed target.
  it('renders a list nested 1,000 levels deep as a list', { timeout: 60_000 }, () => {
    const deep = Array.from({ length: 1000 }, (_, i) => `${'  '.repeat(i)}- item ${i}`).join('\n');
    const box = dom(deep);
    expect(box.querySelector('.znx-md-render-error')).toBeNull();
    expect(box.querySelector('ul')).not.toBeNull();
    expect(box.textContent).toContain('item 999');
  });
});

describe('shapes from real documents, rendered again after an edit by the same renderer', () => {
  // One renderer for every row, as in the preview: each row follows other
  // documents, and each is rendered a second time after an edit.
  const renderer = createRenderer({ locale: 'en' });
  const note = (box: HTMLElement, text: string): void => {
    expect(box.querySelector('.znx-md-render-error')).toBeNull();
    const ref = box.querySelector('sup a[data-footnote-ref]');
    expect(ref?.textContent).toBe('1');
    const target = box.querySelector(`section.footnotes li${ref?.getAttribute('href')}`);
    expect(target?.textContent).toContain(text);
    expect(target?.querySelector(`a[href="#${ref?.id}"]`)).not.toBeNull();
  };
  const links = (box: HTMLElement): string[] =>
    [...box.querySelectorAll('a:not([data-footnote-ref]):not([data-footnote-backref])')].map(
      (a) => `${a.textContent} -> ${a.getAttribute('href')}`,
    );
  const rows: [string, string, (box: HTMLElement) => void][] = [
    ['a footnote in a paragraph', 'Note[^1].\n\n[^1]: The note.\n', (box) => note(box, 'The note.')],
    ['a footnote in a quote', '> Quoted[^q].\n\n[^q]: Quote note.\n', (box) => note(box, 'Quote note.')],
    [
      'a footnote in the first paragraph of an alert',
      '> [!TIP]\n> Tip[^t] here.\n\n[^t]: Tip note.\n',
      (box) => {
        note(box, 'Tip note.');
        expect(box.querySelector('.znx-md-alert-tip p:not(.znx-md-alert-title)')?.textContent).toBe('Tip1 here.');
      },
    ],
    ['a footnote in a list', '- one\n- two[^l]\n\n[^l]: List note.\n', (box) => note(box, 'List note.')],
    ['a footnote in a heading', '## Heading[^h]\n\n[^h]: Heading note.\n', (box) => note(box, 'Heading note.')],
    [
      'a footnote in a heading with its own id',
      '## Heading[^h] {#own}\n\n[^h]: Heading note.\n',
      (box) => {
        note(box, 'Heading note.');
        expect(box.querySelector('h2')?.id).toBe('own');
      },
    ],
    ['a footnote in a table', '| a | b |\n|---|---|\n| x[^c] | y |\n\n[^c]: Cell note.\n', (box) => note(box, 'Cell note.')],
    [
      'a footnote referenced twice and one never defined',
      'One[^1], two[^1], none[^9].\n\n[^1]: Twice.\n',
      (box) => {
        note(box, 'Twice.');
        expect(box.querySelectorAll('a[data-footnote-backref]')).toHaveLength(2);
        expect(box.textContent).toContain('none[^9].');
      },
    ],
    [
      'a definition no one refers to that refers to another',
      'See[^b].\n\n[^a]: Unused, see [^b].\n[^b]: Used.\n',
      (box) => note(box, 'Used.'),
    ],
    [
      'a regular-expression class in prose',
      'Match [^a-z] characters and `[^0-9]` in code.\n',
      (box) => {
        expect(box.querySelector('.znx-md-render-error')).toBeNull();
        expect(box.querySelector('p')?.textContent).toBe('Match [^a-z] characters and [^0-9] in code.');
      },
    ],
    [
      'a reference link in the first paragraph of an alert',
      '> [!NOTE]\n> Read [the guide][g] now.\n>\n> And [again][g].\n\n[g]: https://example.org/guide\n',
      (box) => {
        expect(links(box)).toEqual(['the guide -> https://example.org/guide', 'again -> https://example.org/guide']);
        expect(box.querySelector('.znx-md-alert-note')?.textContent).not.toContain('[!NOTE]');
      },
    ],
    [
      'an alert whose marker shares the line with its text',
      '> [!WARNING] Mind [the step][s].\n\n[s]: #step\n',
      (box) => {
        expect(box.querySelector('.znx-md-alert-warning p:not(.znx-md-alert-title)')?.textContent).toBe('Mind the step.');
        expect(links(box)).toEqual(['the step -> #step']);
      },
    ],
    [
      'link definitions after a no-break space',
      '## 1.2.0\n\n- Fix [#1409] and [#1410]\n\n[#1409]:\u00a0https://example.org/pull/1409\n[#1410]:\u00a0https://example.org/pull/1410\u00a0\n[#1411]: https://example.org/pull/1411\n',
      (box) => {
        expect(links(box)).toEqual(['#1409 -> https://example.org/pull/1409', '#1410 -> https://example.org/pull/1410']);
        expect(box.textContent).not.toContain(']:');
      },
    ],
    [
      'link text with brackets nested two and three deep',
      '- [apply(c[, f[, p]])](#apply)\n- [x[a[b[c]]]](#x "T")\n- ![fig [1 [a]]](fig.png)\n- [one [level]](#one)\n- [code `]` [in [text]]](#code)\n',
      (box) => {
        expect(links(box)).toEqual([
          'apply(c[, f[, p]]) -> #apply',
          'x[a[b[c]]] -> #x',
          'one [level] -> #one',
          'code ] [in [text]] -> #code',
        ]);
        expect(box.querySelector('img')?.getAttribute('alt')).toBe('fig [1 [a]]');
        expect(box.querySelector('a[href="#x"]')?.getAttribute('title')).toBe('T');
      },
    ],
    [
      'unbalanced brackets stay text',
      '[a[b[c]](#x) and [[[[ and ]]]]\n',
      (box) => {
        expect(box.querySelector('.znx-md-render-error')).toBeNull();
        expect(box.textContent).toContain('[[[[ and ]]]]');
      },
    ],
  ];

  it.each(rows)('%s', (_, source, check) => {
    for (const text of [source, `${source}\nEdited.\n`, source]) {
      const box = document.createElement('div');
      box.innerHTML = renderer.render(text).html;
      check(box);
    }
  });

  it('renders the same footnote document the same way every time', () => {
    const source = 'A[^x] and B[^y].\n\n[^y]: Why.\n[^x]: Ex.\n';
    const first = renderer.render(source).html;
    renderer.render('Other[^1].\n\n[^1]: other\n');
    expect(renderer.render(source).html).toBe(first);
    expect(renderToHTML(source, { locale: 'en' }).html).toBe(first);
  });

  it('takes an alert marker followed by a hard or a soft line break', () => {
    for (const [source, breaks] of [['> [!NOTE]  \n> Text', false], ['> [!NOTE]\n> Text', true]] as const) {
      const box = dom(source, { breaks });
      expect(box.querySelector('.znx-md-alert-note p:not(.znx-md-alert-title)')?.innerHTML).toBe('Text');
    }
  });
});

describe('prose that needs no sanitiser', () => {
  const purify = DOMPurify(window);
  const clobbers = (id: string) => id in document || id in document.createElement('form');

  it.each([
    '<h1 id="a-1">a</h1>\n',
    '<p>plain text here, it&#39;s &quot;q&quot; &amp; &lt;more&gt;</p>\n',
    '<p><em>em</em> and <strong>strong <code>x &lt; y</code></strong><br>\nnext <del>old</del> <s>gone</s></p>\n',
    '<ul>\n<li>one</li>\n<li><p>two</p>\n<blockquote>\n<p>quoted</p>\n</blockquote>\n</li>\n</ul>\n',
    '<ol>\n<li>first</li>\n<li>second</li>\n</ol>\n',
    '<hr>\n',
  ])('comes out of the sanitiser as the quick path gives it: %s', (html) => {
    const quick = proseAsSanitised(html, clobbers);
    expect(quick).not.toBeNull();
    expect(quick).toBe(purify.sanitize(html));
  });

  it.each([
    ['an id the sanitiser takes away', '<h2 id="location">Location</h2>\n'],
    ['an id outside headings', '<p id="a">x</p>'],
    ['a list that starts elsewhere', '<ol start="3">\n<li>three</li>\n</ol>\n'],
    ['an element with a link', '<p><a href="javascript:alert(1)">x</a></p>'],
    ['an image', '<p><img src=x onerror=alert(1)></p>'],
    ['any other attribute', '<p class="x">x</p>'],
    ['an element outside prose', '<p><script>alert(1)</script></p>'],
    ['an upper-case tag', '<P>x</P>'],
    ['a raw angle bracket', '<p>a > b</p>'],
    ['an entity the parser never writes', '<p>&nbsp;&#x3c;script&#x3e;</p>'],
    ['an unclosed element', '<blockquote>\n'],
    ['crossed elements', '<p><em>a</p></em>'],
    ['a carriage return', '<p>a\rb</p>'],
    ['text before any element', 'x<p>y</p>'],
  ])('leaves %s to the sanitiser', (_, html) => {
    expect(proseAsSanitised(html, clobbers)).toBeNull();
  });
});
