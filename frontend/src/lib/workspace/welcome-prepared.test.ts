// @vitest-environment jsdom
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import katex from 'katex';
import { describe, expect, it } from 'vitest';
import { createRenderer, enhance, withLine } from '../../znx-markdown';
import { translate } from '../i18n';
import { imagePlaceholder } from '../preview/policy';
import type { PreparedDocument } from '../preview/prepared';
import { preparedWelcome, welcomeDocument } from './welcome';

// The stored welcome documents must be what the preview would show now: a
// change of the text, the renderer or KaTeX that is not stored again fails
// here (scripts/prepare-welcome.mjs stores them again).
const folder = join(__dirname, 'welcome-prepared');
const files = readdirSync(folder).filter((name) => name.endsWith('.json'));
const stored = (name: string): PreparedDocument => JSON.parse(readFileSync(join(folder, name), 'utf8'));

/** HTML as this document's parser reads and writes it, so browser and test serialisations compare. */
function normal(html: string): string {
  const box = document.createElement('div');
  box.innerHTML = html;
  // The drawn diagram is the browser's (Mermaid measures text as it lays it out); its words are checked apart.
  for (const diagram of box.querySelectorAll('.znx-md-diagram')) diagram.replaceChildren();
  return box.innerHTML;
}

describe('prepared welcome documents', () => {
  it('exist for every language and both themes', () => {
    expect(files.sort()).toEqual(
      ['de', 'en', 'es', 'fr'].flatMap((locale) => [`${locale}-dark.json`, `${locale}-light.json`]),
    );
  });

  it.each(files)('%s is the welcome text as the renderer makes and enhances it now', async (name) => {
    const locale = name.slice(0, 2) as 'en' | 'de' | 'es' | 'fr';
    const prepared = stored(name);
    expect(prepared.source).toBe(welcomeDocument(locale, translate(locale, 'welcomeTitle')));

    const live = createRenderer({ locale, rawHtml: 'sanitize', resolveUrl: imagePlaceholder }).render(prepared.source);
    expect(prepared.blocks.map(({ html, line }) => ({ html, line }))).toEqual(live.blocks);

    for (const [i, block] of live.blocks.entries()) {
      const wrapper = document.createElement('div');
      wrapper.innerHTML = withLine(block);
      await enhance(wrapper, { katex, mermaid: { render: async () => ({ svg: '' }) } });
      expect(normal(prepared.blocks[i]!.shown)).toBe(normal(wrapper.innerHTML));
    }
  });

  it.each(files)('%s draws the diagram of its own text', (name) => {
    const diagrams = stored(name).blocks.filter((block) => block.shown.includes('znx-md-diagram'));
    expect(diagrams).toHaveLength(1);
    const box = document.createElement('div');
    box.innerHTML = diagrams[0]!.shown;
    const source = box.querySelector('template')!.content.textContent!;
    const svg = box.querySelector('.znx-md-diagram svg');
    expect(svg?.id).toBe('znx-md-mermaid-welcome');
    // Every participant's name and every message of the source is drawn.
    const words = [...source.matchAll(/(?:participant \w+ as |: )(.+)$/gm)].map((match) => match[1]!.trim());
    expect(words.length).toBe(7);
    for (const word of words) expect(svg!.textContent).toContain(word);
  });

  it('are found by language and theme, and missing for others', async () => {
    expect((await preparedWelcome('de', 'light'))?.source).toBe(welcomeDocument('de', translate('de', 'welcomeTitle')));
    expect(await preparedWelcome('pt', 'dark')).toBeUndefined();
    expect(await preparedWelcome('en', 'sepia')).toBeUndefined();
  });
});
