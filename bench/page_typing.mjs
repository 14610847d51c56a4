// Typing latency in the workspace's editor with a large document open.
//
//   node bench/page_typing.mjs [--keys=200] [--lines=100000] [--gap=120] [--settle=1000] [--profile=PREFIX] [--journal=both] [--pause=600]
//   (--settle: ms to wait after opening the document before typing; a long
//   wait lets the preview finish the whole document first)
//   (TARNWICK_BIN picks the program, as for the e2e tests)
//
// The document (about 5 MB in 100,000 lines of ordinary Markdown) is opened
// through the program's open dialog, the cursor is put in its middle, and
// single characters are typed like a person would: one every `gap` ms with a
// longer pause every 25 keys, so the page's delayed work (analysis, counts)
// runs in between as it would for a user. A latency is the time from the key
// event to the end of the first frame painted after the editor changed.
// Target: under 16 ms at the 95th percentile. A small document is measured
// the same way first, as the baseline of the page and browser themselves.
// --journal=both (the default) types into the large document twice, with the
// recovery journal of unsaved tabs off and on, and prints the ratio; "on" or
// "off" measures one of them. --pause is the longer pause every 25 keys; one
// over a second lets the journal write the text between keys.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { contextOptions, launchBenchBrowser, options, quantile, startServe, summary } from './page_common.mjs';

const opts = options({ keys: 200, lines: 100_000, gap: 120, settle: 1000, profile: '', journal: 'both', pause: 600 });
const PAUSE_EVERY = 25;
const TARGET_MS = 16;

/** A deterministic Markdown document of `lines` lines, about 50 bytes each. */
function largeDocument(lines) {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const words = 'lorem ipsum dolor sit amet tarnwick editor preview markdown text table field value document section'.split(' ');
  const sentence = (n) => Array.from({ length: n }, () => words[Math.floor(random() * words.length)]).join(' ');
  const out = [];
  let inCode = false;
  for (let i = 0; out.length < lines; i++) {
    if (i % 400 === 0) out.push(`## Section ${i / 400 + 1}`);
    else if (i % 97 === 0) {
      out.push(inCode ? '```' : '```js');
      inCode = !inCode;
    } else if (inCode) out.push(`const value${i} = compute(${i}, "${sentence(3)}");`);
    else if (i % 13 === 0) out.push(`- ${sentence(7)} **${words[i % words.length]}**`);
    else if (i % 29 === 0) out.push(`| ${sentence(2)} | ${sentence(2)} | ${i} |`);
    else if (i % 7 === 0) out.push('');
    else out.push(`${sentence(7)} \`${words[i % words.length]}\` ${sentence(1)}.`);
  }
  if (inCode) out[out.length - 1] = '```';
  return `${out.join('\n')}\n`;
}

/** Listens for keys in the page and records each one's latency in `window.__latencies`. */
function installProbe() {
  window.__latencies = [];
  window.__longTasks = [];
  if (window.__probeInstalled) return;
  window.__probeInstalled = true;
  const content = document.querySelector('.cm-content');
  let started = 0;
  let pending = false;
  const channel = new MessageChannel();
  // A message posted from an animation-frame callback arrives after that
  // frame has been drawn.
  channel.port1.onmessage = () => window.__latencies.push(performance.now() - started);
  window.addEventListener(
    'keydown',
    (event) => {
      // The event's own time stamp: a key that waited behind busy work counts that wait.
      started = event.timeStamp;
      pending = true;
    },
    true,
  );
  // Created after the editor's own observer, so it runs once the editor has
  // taken the change in (and the page's reactions to it are queued).
  new MutationObserver(() => {
    if (!pending) return;
    pending = false;
    requestAnimationFrame(() => channel.port2.postMessage(0));
  }).observe(content, { childList: true, subtree: true, characterData: true });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
  }).observe({ type: 'longtask' });
}

/** Puts the cursor at the end of line `line` of the editor. */
async function placeCursor(page, line) {
  const placed = await page.evaluate((n) => {
    // The editor view hangs off its content element (where depends on the
    // editor's version).
    const content = document.querySelector('.cm-content');
    const view = content?.cmTile?.root?.view ?? content?.cmView?.rootView?.view;
    if (!view) return false;
    const target = view.state.doc.line(Math.min(n, view.state.doc.lines));
    view.dispatch({ selection: { anchor: target.to }, scrollIntoView: true });
    view.focus();
    return true;
  }, line);
  if (!placed) {
    // Without access to the view: the end of the document will do.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
  }
  return placed;
}

async function measure(page, keys) {
  await page.evaluate(installProbe);
  const text = 'the quick brown fox jumps over the lazy dog ';
  for (let i = 0; i < keys; i++) {
    await page.keyboard.press(text[i % text.length] === ' ' ? 'Space' : text[i % text.length]);
    await page.waitForFunction((n) => window.__latencies.length > n, i, { polling: 'raf', timeout: 10_000 });
    await page.waitForTimeout((i + 1) % PAUSE_EVERY === 0 ? opts.pause : opts.gap);
  }
  return page.evaluate(() => ({ latencies: window.__latencies, longTasks: window.__longTasks }));
}

async function openDocument(page, server, path) {
  await fetch(`${server.origin}/__test/answers`, {
    method: 'POST',
    headers: { 'X-Tarnwick-Token': server.token },
    body: JSON.stringify([path]),
  });
  await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
  await page.getByRole('tab', { name: 'large.md' }).waitFor({ timeout: 300_000 });
  await page.locator('.cm-content').waitFor();
}

/**
 * Runs `work`; with `--profile=PREFIX`, records the page's CPU profile
 * meanwhile into PREFIX-NAME.cpuprofile (for the browser's performance panel).
 */
async function profiled(page, name, work) {
  if (!opts.profile) return work();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const traced = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline', transferMode: 'ReportEvents' });
  const result = await work();
  await cdp.send('Tracing.end');
  await traced;
  // The main thread's own work by kind (style, layout, paint, script…).
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const totals = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.dur || (main && (e.pid !== main.pid || e.tid !== main.tid))) continue;
    totals.set(e.name, (totals.get(e.name) ?? 0) + e.dur / 1000);
  }
  const top = [...totals].sort((a, b) => b[1] - a[1]).slice(0, 14);
  console.log(`  main thread: ${top.map(([name, ms]) => `${name} ${ms.toFixed(0)}`).join(', ')} (ms, nested events overlap)`);
  const { profile } = await cdp.send('Profiler.stop');
  const file = `${opts.profile}-${name}.cpuprofile`;
  writeFileSync(file, JSON.stringify(profile));
  console.log(`  profile: ${file}`);
  await cdp.detach();
  return result;
}

function report(label, { latencies, longTasks }) {
  const p95 = quantile(latencies, 0.95);
  console.log(`${label}: ${summary(latencies)}  ${p95 < TARGET_MS ? 'within' : 'MISSES'} the ${TARGET_MS} ms target`);
  if (longTasks.length > 0) {
    console.log(`  long tasks (> 50 ms) meanwhile: ${longTasks.length}, longest ${Math.max(...longTasks).toFixed(0)} ms`);
  }
}

const server = await startServe();
const browser = await launchBenchBrowser();
try {
  const path = join(server.home, 'large.md');
  const content = largeDocument(opts.lines);
  writeFileSync(path, content);
  console.log(`document: ${(content.length / 1e6).toFixed(2)} MB, ${opts.lines} lines; ${opts.keys} keys, ${opts.gap} ms apart`);

  /** One page (journal on or off): the welcome baseline, then the large document. */
  async function run(journal, baseline) {
    const context = await browser.newContext(contextOptions);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    await page.goto(`${server.url}&e2e=1&journal=${journal}`);
    await page.getByRole('tab').first().waitFor();
    await page.evaluate(() => window.__tarnwickBridge.eventsConnected());
    if (baseline) {
      await placeCursor(page, 12);
      report('welcome document (baseline)', await profiled(page, 'welcome', () => measure(page, Math.min(opts.keys, 100))));
    }
    await openDocument(page, server, path);
    const middle = await placeCursor(page, Math.floor(opts.lines / 2));
    await page.waitForTimeout(opts.settle);
    const result = await profiled(page, `large-journal-${journal}`, () => measure(page, opts.keys));
    report(`large document, journal ${journal}, typing ${middle ? 'in the middle' : 'at the end'}`, result);
    await context.close();
    return result;
  }

  const runs = opts.journal === 'both' ? ['off', 'on'] : [opts.journal];
  const results = {};
  for (const [i, journal] of runs.entries()) results[journal] = await run(journal, i === 0);
  if (results.on && results.off) {
    const ratio = (q) => quantile(results.on.latencies, q) / quantile(results.off.latencies, q);
    console.log(`journal on / off: median ${ratio(0.5).toFixed(2)}, p95 ${ratio(0.95).toFixed(2)}`);
  }
} finally {
  await browser.close();
  await server.stop();
}
