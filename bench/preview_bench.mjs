// Live-preview figures in headless Chromium against `tarnwick serve`:
//   node bench/preview_bench.mjs            (TARNWICK_BIN picks the program)
// - welcome: first load until the diagram is drawn and the formulas typeset,
//   and how long after its text is on screen the welcome document is complete
//   (diagram drawn, formulas typeset, their fonts loaded), over five loads;
// - edit-1mb: a one-character edit in a 1 MB document until the preview shows
//   it, in all and after the quiet period (the editor hands a text this large
//   to the page after 100 ms + 1 ms per 10,000 characters without typing, and
//   the preview waits 150 ms more);
// - hostile: for each hostile document, whether and when it is previewed
//   completely, and the longest main-thread task while it opens and while
//   typing in it (until the preview shows what was typed);
// - memory: the page's JavaScript heap with ten 1 MB tabs open;
// - images-100: a document with 100 images, 50 in 10 folders beside it and 50
//   on 10 web hosts: how long after its text the last image is settled
//   (shown or hidden once the shell has answered).
// It prints one line per figure; it asserts nothing (targets are on the issue).
// `--only=NAME` runs one figure (welcome, edit-1mb, hostile, memory, images-100);
// `--row=TEXT` only the hostile documents whose name contains TEXT;
// `--profile=DIR` writes a CPU profile of each hostile document's opening
// there (`<name>.cpuprofile`, for the browser's developer tools).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe } from '../tests/e2e/harness.mjs';
import { mixedMarkdown } from './page_common.mjs';

const QUIET_MS = 150;
/** The editor's pause before it hands on a text of `length` characters. */
const reportDelay = (length) => (length < 200_000 ? 0 : 100 + Math.floor(length / 10_000));

const megabyteDocument = (seed) => mixedMarkdown(1_000_000, (i) => `Section ${seed}-${i}`);

const hostile = {
  'nested quotes 1,600': `${'>'.repeat(1600)} deep\n`,
  'nested lists 1,000': Array.from({ length: 1000 }, (_, i) => `${'  '.repeat(i)}- item`).join('\n'),
  'unclosed comments 100,000': 'x <!--\n'.repeat(100_000),
  'backtick runs 1 MB': '` `` ``` '.repeat(110_000),
  'emphasis markers 200 KB': '*a '.repeat(70_000),
  'strike-through markers 200 KB': '~~a '.repeat(50_000),
  'link openers 200 KB': '[a]('.repeat(50_000),
  'equal headings 200 KB': '# a\n\n'.repeat(40_000),
};

/**
 * Whether the preview's last block shows `text`, or an error block shows
 * `head` (the start of the document); runs in the page.
 */
function lastBlockShows([text, head]) {
  if (head && document.querySelector('.preview-scroll .znx-md-render-error')?.textContent.includes(head)) return true;
  // Scrolled to: far from the view, a large document's blocks are kept as text.
  const scroller = document.querySelector('.preview-scroll');
  if (scroller) scroller.scrollTop = scroller.scrollHeight;
  let last = document.querySelector('.preview-scroll .znx-md-content')?.lastElementChild;
  if (last?.classList.contains('znx-md-group')) last = last.lastElementChild;
  return last?.textContent.includes(text) ?? false;
}

/** 100 images: five in each of ten folders below `folder`, five on each of ten hosts. */
function galleryDocument(folder) {
  const lines = ['# Gallery', ''];
  for (let i = 0; i < 100; i++) {
    const group = Math.floor(i / 10);
    if (i % 2 === 0) {
      mkdirSync(join(folder, `shelf${group}`), { recursive: true });
      writeFileSync(join(folder, `shelf${group}`, `p${i}.png`), PNG);
      lines.push(`Picture ${i}: ![p${i}](shelf${group}/p${i}.png)`, '');
    } else {
      lines.push(`Picture ${i}: ![p${i}](https://img${group}.example.invalid/p${i}.png)`, '');
    }
  }
  lines.push('gallery end', '');
  return lines.join('\n');
}
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

const only = process.argv.find((arg) => arg.startsWith('--only='))?.slice('--only='.length);
const wanted = (name) => !only || only === name;
const row = process.argv.find((arg) => arg.startsWith('--row='))?.slice('--row='.length);
const profiles = process.argv.find((arg) => arg.startsWith('--profile='))?.slice('--profile='.length);

async function main() {
  const server = await startServe();
  const browser = await launchBrowser();
  const folder = mkdtempSync(join(tmpdir(), 'tarnwick-bench-'));
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, extraHTTPHeaders: { 'Accept-Encoding': 'gzip' } });
    context.setDefaultTimeout(120_000);
    const open = async (page, path, text) => {
      await page.evaluate(([n, d]) => window.__tarnwickEvent(n, JSON.stringify(d), true), ['menu-open-recent', path]);
      await page.locator('.preview-scroll .znx-md-content', { hasText: text }).first().waitFor();
    };

    // Welcome document: load to diagram and formulas, and from its text on
    // screen to complete (timed in the page).
    if (wanted('welcome')) {
      const totals = [];
      const afterText = [];
      for (let round = 0; round < 5; round++) {
        const page = await context.newPage();
        await page.addInitScript(() => {
          const times = (window.__welcome = { text: 0, complete: 0 });
          const look = () => {
            const content = document.querySelector('.preview-scroll .znx-md-content');
            if (!content || times.complete) return;
            const now = performance.now();
            if (!times.text && content.querySelector('h2')) times.text = now;
            const math = content.querySelectorAll('.znx-md-math');
            const drawn =
              content.querySelector('.znx-md-diagram svg') &&
              math.length > 0 &&
              [...math].every((element) => element.classList.contains('znx-md-math-done'));
            if (drawn && !times.drawn) {
              times.drawn = now;
              // Complete once the fonts the formulas asked for are in.
              requestAnimationFrame(() => document.fonts.ready.then(() => (times.complete = Math.max(performance.now(), now))));
            }
          };
          new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true });
        });
        const started = Date.now();
        await page.goto(`${server.url}&e2e=1`);
        await page.waitForFunction(() => window.__welcome.complete > 0, undefined, { timeout: 60_000 });
        totals.push(Date.now() - started);
        const { text, complete } = await page.evaluate(() => window.__welcome);
        afterText.push(complete - text);
        await page.close();
      }
      const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
      console.log(`welcome: ${median(totals)} ms from navigation to diagram and formulas (median of 5)`);
      console.log(
        `welcome complete: ${Math.round(median(afterText))} ms after its text is on screen ` +
          `(median of 5: ${afterText.map(Math.round).join(', ')}; target 300 ms)`,
      );
    }

    const page = await context.newPage();
    await page.goto(`${server.url}&e2e=1`);
    await page.getByRole('tab').first().waitFor();
    await page.evaluate(() => window.__tarnwickBridge.eventsConnected());
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
      }).observe({ type: 'longtask', buffered: false });
    });

    // One-character edit in a 1 MB document.
    if (wanted('edit-1mb')) {
      const path = join(folder, 'big.md');
      const text = megabyteDocument('big');
      writeFileSync(path, text);
      let started = Date.now();
      await open(page, path, 'Paragraph 1 ');
      console.log(`open-1mb: ${Date.now() - started} ms until the preview shows the document`);
      const samples = [];
      for (let i = 0; i < 5; i++) {
        await page.locator('.cm-content').click();
        await page.keyboard.press('Control+Home');
        await page.keyboard.press('End');
        const marker = `Z${i}`;
        started = await page.evaluate(() => performance.now());
        await page.keyboard.type(marker);
        await page.waitForFunction((m) => document.querySelector('.preview-scroll h2')?.textContent.includes(m), marker, { polling: 'raf' });
        const ended = await page.evaluate(() => performance.now());
        samples.push(ended - started);
      }
      samples.sort((a, b) => a - b);
      const quiet = reportDelay(text.length) + QUIET_MS;
      console.log(
        `edit-1mb: median ${Math.round(samples[2])} ms from the key, ${Math.round(samples[2] - quiet)} ms after the ${quiet} ms quiet period ` +
          `(samples ${samples.map(Math.round).join(', ')})`,
      );
    }

    // Hostile documents: complete or not, and the longest main-thread task
    // while each opens and while typing in it.
    const cdp = profiles ? await context.newCDPSession(page) : null;
    if (cdp) {
      mkdirSync(profiles, { recursive: true });
      await cdp.send('Profiler.enable');
    }
    for (const [name, text] of wanted('hostile') ? Object.entries(hostile) : []) {
      if (row && !name.includes(row)) continue;
      const slug = name.replace(/\W+/g, '-');
      const path = join(folder, `${slug}.md`);
      // Each document ends in its own words: the preview of the one before
      // must not count as this one shown.
      const end = `end of ${slug}`;
      writeFileSync(path, `${text}\n\n${end}\n`);
      await page.evaluate(() => (window.__longest = 0));
      await cdp?.send('Profiler.start');
      const started = Date.now();
      // A document the preview gives up on shows the error block instead.
      // Looked for in the page's last block only, at each frame: searching
      // the text of a megabyte preview would be a long task of its own.
      const shown = await page
        .evaluate(
          ([n, d]) => {
            window.__tarnwickEvent(n, JSON.stringify(d), true);
          },
          ['menu-open-recent', path],
        )
        .then(() => page.waitForFunction(lastBlockShows, [end, text.slice(0, 20)], { polling: 'raf', timeout: 120_000 }))
        .then(() =>
          page.evaluate((head) => (document.querySelector('.preview-scroll .znx-md-render-error')?.textContent.includes(head) ? 'error block' : 'complete'), text.slice(0, 20)),
        )
        .catch((error) => `not shown (${error.message.split('\n')[0]})`);
      const elapsed = Date.now() - started;
      await page.waitForTimeout(300);
      if (cdp) writeFileSync(join(profiles, `${slug}.cpuprofile`), JSON.stringify((await cdp.send('Profiler.stop')).profile));
      const opening = await page.evaluate(() => window.__longest);
      // Typing at the end of the document until the preview shows it.
      const typed = `typed${slug.replace(/-/g, '')}`;
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.evaluate(() => (window.__longest = 0));
      await page.keyboard.type(` ${typed}`, { delay: 30 });
      const typingShown = await page
        .waitForFunction(lastBlockShows, [typed, ''], { polling: 'raf', timeout: 20_000 })
        .then(() => 'shown')
        .catch(() => 'not shown');
      await page.waitForTimeout(300);
      const typing = await page.evaluate(() => window.__longest);
      console.log(
        `hostile ${name}: ${shown} after ${elapsed} ms (target 2000 ms); longest task ${Math.round(opening)} ms opening, ` +
          `${Math.round(typing)} ms typing (the edit ${typingShown}; target 100 ms)`,
      );
    }

    // 100 images in 10 folders and on 10 hosts: from the text to the last image settled.
    if (wanted('images-100')) {
      const gallery = join(folder, 'gallery');
      mkdirSync(gallery, { recursive: true });
      const path = join(gallery, 'gallery.md');
      writeFileSync(path, galleryDocument(gallery));
      const samples = [];
      for (let round = 0; round < 5; round++) {
        const fresh = await context.newPage();
        await fresh.goto(`${server.url}&e2e=1`);
        await fresh.getByRole('tab').first().waitFor();
        await fresh.evaluate(() => window.__tarnwickBridge.eventsConnected());
        await fresh.evaluate(() => {
          const times = (window.__images = { text: 0, settled: 0 });
          const look = () => {
            const content = document.querySelector('.preview-scroll .znx-md-content');
            if (!content?.textContent.includes('gallery end')) return;
            const now = performance.now();
            times.text ||= now;
            const images = [...content.querySelectorAll('img')];
            if (!times.settled && images.length === 100 && !images.some((img) => img.getAttribute('src').includes('#znx-img='))) {
              times.settled = now;
            }
          };
          new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        });
        await fresh.evaluate(([n, d]) => window.__tarnwickEvent(n, JSON.stringify(d), true), ['menu-open-recent', path]);
        await fresh.waitForFunction(() => window.__images.settled > 0, undefined, { timeout: 60_000 });
        const { text, settled } = await fresh.evaluate(() => window.__images);
        samples.push(settled - text);
        await fresh.close();
      }
      samples.sort((a, b) => a - b);
      console.log(
        `images-100: the last image settled a median ${Math.round(samples[2])} ms after the text ` +
          `(samples ${samples.map(Math.round).join(', ')}; target 300 ms)`,
      );
    }

    // Memory with ten 1 MB tabs.
    if (wanted('memory')) {
      for (let i = 0; i < 10; i++) {
        const path = join(folder, `tab${i}.md`);
        writeFileSync(path, megabyteDocument(`tab${i}`));
        await open(page, path, `Section tab${i}-0`);
      }
      const session = await context.newCDPSession(page);
      await session.send('HeapProfiler.collectGarbage');
      const { usedSize } = await session.send('Runtime.getHeapUsage');
      console.log(`memory: ${Math.round(usedSize / 1048576)} MiB of JavaScript heap with ten 1 MB tabs (plus the welcome tab)`);
    }
  } finally {
    await browser.close();
    await server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
