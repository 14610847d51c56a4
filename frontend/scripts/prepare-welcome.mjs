// Renders the welcome document in each language and theme in a real page and
// stores what the preview shows (src/lib/workspace/welcome-prepared/), so the
// first tab shows it at once. Run it after changing the welcome text, the
// renderer, KaTeX, Mermaid or a theme's diagram colours, with the program built:
//   node frontend/scripts/prepare-welcome.mjs
// (the page's checks fail while a stored document is out of date).
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startServe } from '../../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '../src/lib/workspace/welcome-prepared');
const locales = ['en', 'de', 'es', 'fr'];
const themes = ['dark', 'light'];

const server = await startServe();
const browser = await launchBrowser();
try {
  mkdirSync(out, { recursive: true });
  for (const locale of locales) {
    for (const theme of themes) {
      const context = await browser.newContext({ locale, colorScheme: theme, viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(`${server.url}&welcome=live`);
      await page.locator(`.workspace.theme-${theme}`).waitFor();
      // Complete: the diagram drawn, every formula typeset.
      await page.waitForFunction(
        () => {
          const content = document.querySelector('.preview-scroll .znx-md-content');
          const math = content?.querySelectorAll('.znx-md-math') ?? [];
          return (
            content?.querySelector('.znx-md-diagram svg') &&
            math.length > 0 &&
            [...math].every((element) => element.classList.contains('znx-md-math-done'))
          );
        },
        undefined,
        { timeout: 60_000 },
      );
      const prepared = await page.evaluate(() => window.__tarnwickPreparedWelcome());
      const lang = await page.locator('.preview-scroll .znx-md').getAttribute('lang');
      if (lang !== locale) throw new Error(`the page rendered the ${lang} welcome, not the ${locale} one`);
      // The diagram's own id, which no live render hands out.
      for (const block of prepared.blocks) block.shown = block.shown.replace(/znx-md-mermaid-\d+/g, 'znx-md-mermaid-welcome');
      writeFileSync(join(out, `${locale}-${theme}.json`), `${JSON.stringify(prepared, null, 1)}\n`);
      console.log(`${locale}-${theme}: ${prepared.blocks.length} blocks`);
      await context.close();
    }
  }
} finally {
  await browser.close();
  await server.stop();
}
