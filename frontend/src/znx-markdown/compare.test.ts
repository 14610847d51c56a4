// @vitest-environment jsdom
// The page's renderer and the program's own (behind RenderMarkdown) render
// the same real-shaped documents; their structure must agree once the
// differences they are meant to have are taken out: raw HTML, typographic
// quotes and dashes, emoji, formulas, front matter, footnote markup and the
// alert's title.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { createRenderer } from './render';

// (A string, not a URL: the DOM environment brings a URL class of its own.)
const here = dirname(fileURLToPath(import.meta.url));
const binary = join(here, '../../../build/release/tarnwick');
const haveBinary = existsSync(binary);
const corpus = join(here, 'fixtures/corpus');
const documents = readdirSync(corpus).filter((name) => name.endsWith('.md')).sort();

function native(source: string): string {
  const out = execFileSync(binary, ['call', 'RenderMarkdown', '-'], {
    input: JSON.stringify([source, 'github']),
    encoding: 'utf8',
  });
  return JSON.parse(out) as string;
}

const TYPOGRAPHY: [RegExp, string][] = [
  [/[\u2018\u2019]/g, "'"],
  [/[\u201c\u201d]/g, '"'],
  [/\u2014/g, '---'],
  [/\u2013/g, '--'],
  [/\u2026/g, '...'],
  [/\u00ab/g, '<<'],
  [/\u00bb/g, '>>'],
];

/** Text without the typographer's changes and without emoji in either form. */
function plain(text: string): string {
  let out = text;
  for (const [from, to] of TYPOGRAPHY) out = out.replace(from, to);
  return out
    .replace(/:[a-z0-9_+-]+:/g, '')
    .replace(/[\p{Extended_Pictographic}\u200d\ufe0f]/gu, '')
    .replace(/\s+/g, ' ')
    .trim();
}

const address = (url: string | null): string => {
  try {
    return decodeURI(url ?? '');
  } catch {
    return url ?? '';
  }
};

/** The text of an element without what nests inside it as its own block. */
function ownText(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  for (const inner of copy.querySelectorAll('ul, ol, pre')) inner.remove();
  const box = copy.querySelector('input[type="checkbox"]');
  return `${box ? (box.hasAttribute('checked') ? '[x] ' : '[ ] ') : ''}${plain(copy.textContent ?? '')}`;
}

interface Shape {
  headings: string[];
  lists: string[][];
  tables: string[][][];
  code: string[];
  images: string[];
  links: string[];
  footnotes: string[];
}

function shape(html: string): Shape {
  const root = document.createElement('div');
  root.innerHTML = html;
  // Taken out: front matter (the page reports it beside the HTML), formulas
  // (typeset later on the page, kept as TeX by the program) and the alert's
  // title (the page writes one, the program leaves it to its style sheet).
  for (const gone of root.querySelectorAll(
    'details.frontmatter-container, [class*="znx-docinfo"], .znx-md-math, .math, .znx-md-alert-title',
  )) {
    gone.remove();
  }
  // Footnote markup differs; the notes' texts must not.
  const sections = [...root.querySelectorAll('section')];
  const footnotes = sections.flatMap((section) =>
    [...section.querySelectorAll('li')].map((li) => plain((li.textContent ?? '').replace(/↩\S*/g, ''))),
  );
  for (const section of sections) section.remove();
  for (const ref of root.querySelectorAll('sup')) if (ref.querySelector('a[href^="#f"]')) ref.remove();

  const all = (selector: string): Element[] => [...root.querySelectorAll(selector)];
  return {
    headings: all('h1, h2, h3, h4, h5, h6').map((h) => `${h.tagName.toLowerCase()} #${h.id} ${plain(h.textContent ?? '')}`),
    lists: all('ul, ol').map((list) => [
      list.tagName.toLowerCase(),
      ...[...list.children].filter((li) => li.tagName === 'LI').map(ownText),
    ]),
    tables: all('table').map((table) =>
      [...table.querySelectorAll('tr')].map((row) => [...row.children].map((cell) => plain(cell.textContent ?? ''))),
    ),
    code: all('pre').map((pre) => (pre.textContent ?? '').replace(/\s+$/, '')),
    images: all('img').map((img) => `${plain(img.getAttribute('alt') ?? '')} <- ${address(img.getAttribute('src'))}`),
    links: all('a[href]').map((a) => `${plain(a.textContent ?? '')} -> ${address(a.getAttribute('href'))}`),
    footnotes,
  };
}

describe.skipIf(!haveBinary)(
  `the page's renderer and the program's agree on real-shaped documents${haveBinary ? '' : ' (skipped: build/release/tarnwick is missing)'}`,
  () => {
    // One renderer for all, as in the preview, each document rendered twice.
    const renderer = createRenderer({ locale: 'en' });

    it.each(documents)('%s', (name) => {
      const source = readFileSync(join(corpus, name), 'utf8');
      renderer.render(source);
      const page = shape(renderer.render(source).html);
      const program = shape(native(source));
      expect(page).toEqual(program);
      // The comparison must have something to compare.
      expect(page.headings.length + page.lists.length + page.links.length).toBeGreaterThan(5);
    });
  },
);
