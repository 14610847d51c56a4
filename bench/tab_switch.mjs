// Switching tabs in headless Chromium against `tarnwick serve`:
//   node bench/tab_switch.mjs [--rounds=8] [--kib=1024]
// Opens two large documents (1 MB by default) and two small ones, then clicks
// back and forth between the two of each pair, large and small in turn, and
// times in the page each click until
// - editor: the editor shows the tab's text (the background tab had kept only
//   its text and editor state; the view is built anew), and
// - preview: the preview shows the tab's last block (rendered anew).
// Prints the medians and the large-to-small ratios; it asserts nothing.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { contextOptions, launchBenchBrowser, mixedMarkdown, newWorkspacePage, options, quantile, startServe } from './page_common.mjs';

const { rounds, kib } = options({ rounds: 8, kib: 1024 });

/** Headings, paragraphs with inline markup, tables and code, about `bytes` long; ends in "`name` end". */
function markdown(name, bytes) {
  return `# ${name} start\n\n${mixedMarkdown(bytes, (i) => `${name} section ${i}`)}${name} end\n`;
}

/**
 * Runs in the page: clicks the tab labelled `label` and resolves with the
 * milliseconds until the editor shows `first` and until the preview's last
 * block shows `last`.
 */
function timeSwitch([label, first, last]) {
  const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.getAttribute('aria-label') === label);
  const editorShows = () => [...document.querySelectorAll('.cm-line')].some((line) => line.textContent === first);
  const previewShows = () => {
    // Scrolled to: far from the view, a large document's blocks are kept as text.
    const scroller = document.querySelector('.preview-scroll');
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
    let block = document.querySelector('.preview-scroll .znx-md-content')?.lastElementChild;
    if (block?.classList.contains('znx-md-group')) block = block.lastElementChild;
    return block?.textContent.includes(last) ?? false;
  };
  return new Promise((done) => {
    const start = performance.now();
    const times = { editor: 0, preview: 0 };
    tab.click();
    const look = () => {
      const now = performance.now() - start;
      if (!times.editor && editorShows()) times.editor = now;
      if (!times.preview && previewShows()) times.preview = now;
      if (times.editor && times.preview) done(times);
      else setTimeout(look, 0);
    };
    look();
  });
}

const server = await startServe();
const browser = await launchBenchBrowser();
const folder = mkdtempSync(join(tmpdir(), 'tarnwick-switch-'));
try {
  const { page } = await newWorkspacePage(browser, server, { context: contextOptions, timeout: 120_000 });
  const pairs = { large: ['large-a', 'large-b'], small: ['small-a', 'small-b'] };
  const sizes = { large: kib * 1024, small: 2 * 1024 };
  for (const [kind, names] of Object.entries(pairs)) {
    for (const name of names) {
      const path = join(folder, `${name}.md`);
      writeFileSync(path, markdown(name, sizes[kind]));
      await page.evaluate(([n, d]) => window.__tarnwickEvent(n, JSON.stringify(d), true), ['menu-open-recent', path]);
      await page.locator('.preview-scroll .znx-md-content', { hasText: `${name} end` }).first().waitFor();
    }
  }
  const times = { large: { editor: [], preview: [] }, small: { editor: [], preview: [] } };
  for (let round = 0; round < rounds; round++) {
    for (const kind of ['large', 'small']) {
      for (const name of pairs[kind]) {
        const t = await page.evaluate(timeSwitch, [`${name}.md`, `# ${name} start`, `${name} end`]);
        // The first round only warms the page up.
        if (round > 0) {
          times[kind].editor.push(t.editor);
          times[kind].preview.push(t.preview);
        }
        // Quiet between switches, as between a user's clicks.
        await page.waitForTimeout(300);
      }
    }
  }
  for (const part of ['editor', 'preview']) {
    const large = quantile(times.large[part], 0.5);
    const small = quantile(times.small[part], 0.5);
    console.log(
      `switch to a ${kib} KiB tab, ${part}: median ${large.toFixed(1)} ms, ` +
        `${(large / small).toFixed(1)}x the ${small.toFixed(1)} ms to a small tab (n=${times.large[part].length})`,
    );
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
}
