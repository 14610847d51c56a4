// Typing latency in the workspace's editor with a large document open.
//
//   node bench/page_typing.mjs [--keys=200] [--lines=100000] [--fields=20000] [--gap=120] [--pause=1600]
//                              [--settle=1000] [--docs=plain,form] [--profile=PREFIX] [--journal=both]
//   (--settle: ms to wait after opening the document before typing; a long
//   wait lets the preview finish the whole document first)
//   (TARNWICK_BIN picks the program, as for the e2e tests)
//
// Two large documents of about 5 MB are opened in turn through the program's
// open dialog: `plain`, 100,000 lines of ordinary Markdown, and `form`, a ZNX
// form with 20,000 fields of every kind, tooltips, fill tips and tables, which
// the editor marks and lints from the shell's analysis. The cursor is put in
// the middle, and single characters are typed like a person would: one every
// `gap` ms with a pause of `pause` ms every 25 keys, long enough for the
// page's delayed work (the report of the text, the analysis and the marks and
// lint built from its answer) to run in between as it would for a user.
//
// A key's latency is measured in the page: the browser's Event Timing entry
// of the keydown (from the event to the next paint) where it reports one,
// which it does from 16 ms; below that, the time from the key event to the
// end of the first frame painted after the editor changed. Target: under
// 16 ms at the 95th percentile. The welcome document is measured the same
// way first; the large documents must stay within 1.25 times its figures
// (median and 95th percentile), both once the document has settled and in
// the first 2 s after it opened (keys `gap` ms apart from the moment its tab
// is shown).
//
// --journal=both (the default) also types into the plain large document in
// two pages at once, one with the recovery journal of unsaved tabs off and
// one with it on, in alternating rounds of 25 keys, and prints the ratio of
// the two (on / off, median and 95th percentile): the journal must not slow
// typing down. --journal=on leaves that comparison out; --journal=off
// leaves it out and measures the documents with the journal off.
import { readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { contextOptions, launchBenchBrowser, newWorkspacePage, options, quantile, startServe, summary } from './page_common.mjs';

const opts = options({
  keys: 200,
  lines: 100_000,
  fields: 20_000,
  gap: 120,
  pause: 1600,
  settle: 1000,
  docs: 'plain,form',
  profile: '',
  journal: 'both',
});
const PAUSE_EVERY = 25;
/** How long after opening a document counts as "right after opening". */
const FIRST_MS = 2000;
const TARGET_MS = 16;
/** How much slower than the welcome document a large document may type. */
const RATIO_LIMIT = 1.25;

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

/** A field of the kind `i` picks, numbered `n`. */
function formField(i, n) {
  switch (i % 10) {
    case 0:
      return `[@#name_${n} ______________________________] <!--* Name, Vorname -->`;
    case 1:
      return `[@#datum_${n} TT.MM.JJJJ]`;
    case 2:
      return `[@#zeit_${n} HH:MM=08\\:00]`;
    case 3:
      return `[@#ok_${n}]`;
    case 4:
      return `[@#done_${n} x]`;
    case 5:
      return `[@#sig_${n} Unterschrift: Leitung QM]`;
    case 6:
      return `[@#notiz_${n}\n${'_'.repeat(70)}\n${'_'.repeat(70)}]`;
    case 7:
      return '[@ ____Kühlraum A____]';
    case 8:
      return `[@#wert_${n} ___5 °C___] <!--* Messwert laut Anzeige -->`;
    default:
      return `[@#ort_${n} ${'_'.repeat(30)}]`;
  }
}

const FORM_PROSE =
  'Die Temperatur im Kühlraum wird täglich geprüft und im Protokoll eingetragen. Abweichungen ' +
  'über ±2 °C meldet die prüfende Person sofort der Leitung; `code` und **Fett** stehen im ' +
  'Text, ebenso ein Link [Handbuch](handbuch.md).\n\n';

/** A ZNX form of about `bytes` bytes with `fields` fields in 200 sections. */
function formDocument(fields, bytes) {
  const sections = 200;
  const perSection = Math.ceil(fields / sections);
  const out = [
    '---\ndoc_id: FB-QM-042\nversion: "3.1"\ntitle: Prüfprotokoll Kühlräume\nevent_kinds: [OUT_OF_RANGE, NO_DATA]\n---\n\n',
    '# Prüfprotokoll Kühlräume\n\n',
  ];
  let n = 0;
  for (let s = 0; s < sections; s++) {
    out.push(`## Abschnitt ${s + 1}: Kontrolle\n\n<!--! Bitte vollständig ausfüllen. -->\n\n`);
    for (let k = 0; k < perSection && n < fields; k++, n++) {
      out.push(`- ${formField(n, n)}\n`);
      if (k % 10 === 9) out.push(`\n| Gerät | Ort | Prüfer |\n| --- | --- | --- |\n| KS-${n} | Lager A | [@#tab_${n} ____] |\n\n`);
    }
    out.push('\n');
  }
  const body = out.join('');
  const prose = Math.max(0, Math.floor((bytes - body.length) / FORM_PROSE.length / sections));
  // The prose goes between the sections, so the cursor in the middle sits among fields.
  return body
    .split(/(?=^## Abschnitt)/m)
    .map((part) => part + FORM_PROSE.repeat(prose))
    .join('');
}

/**
 * Listens for keys in the page and records each one's latency in
 * `window.__latencies` (with its start in `window.__starts`), and the
 * browser's Event Timing entries of keydowns in `window.__eventTimings`.
 */
function installProbe() {
  window.__latencies = [];
  window.__starts = [];
  window.__eventTimings = [];
  window.__longTasks = [];
  if (window.__probeInstalled) return;
  window.__probeInstalled = true;
  const content = document.querySelector('.cm-content');
  let started = 0;
  let pending = false;
  const channel = new MessageChannel();
  // A message posted from an animation-frame callback arrives after that
  // frame has been drawn.
  channel.port1.onmessage = () => {
    window.__latencies.push(performance.now() - started);
    window.__starts.push(started);
  };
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
  // The browser reports an event's time to the next paint from 16 ms on.
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name === 'keydown') window.__eventTimings.push({ start: entry.startTime, duration: entry.duration });
    }
  }).observe({ type: 'event', durationThreshold: 16 });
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

const TYPED = 'the quick brown fox jumps over the lazy dog ';

/** Presses the `i`th key of the typed text and waits for its frame. */
async function press(page, i) {
  await page.keyboard.press(TYPED[i % TYPED.length] === ' ' ? 'Space' : TYPED[i % TYPED.length]);
  // A key that takes longer than this is reported as such, not waited for.
  await page
    .waitForFunction((n) => window.__latencies.length > n, i, { polling: 'raf', timeout: 60_000 })
    .catch(() => console.log(`  key ${i + 1}: no frame within 60 s`));
}

async function measure(page, keys) {
  await page.evaluate(installProbe);
  for (let i = 0; i < keys; i++) {
    await press(page, i);
    await page.waitForTimeout((i + 1) % PAUSE_EVERY === 0 ? opts.pause : opts.gap);
  }
  return collect(page);
}

/**
 * Keys `gap` ms apart (no longer pauses) until `end` (a `performance.now()`
 * time of this process), at least one: a page too busy to answer before
 * then makes its first key wait, as it would a person's.
 */
async function measureUntil(page, end) {
  await page.evaluate(installProbe);
  let i = 0;
  do {
    await press(page, i++);
    await page.waitForTimeout(opts.gap);
  } while (performance.now() < end);
  return collect(page);
}

/** The figures of the keys since the probe was installed. */
async function collect(page) {
  // Entries are delivered after the frame: give the last ones a moment.
  await page.waitForTimeout(200);
  const { latencies, starts, eventTimings, longTasks } = await page.evaluate(() => ({
    latencies: window.__latencies,
    starts: window.__starts,
    eventTimings: window.__eventTimings,
    longTasks: window.__longTasks,
  }));
  // A key the browser's Event Timing saw (16 ms or more) counts with its figure.
  let timed = 0;
  const merged = latencies.map((latency, i) => {
    const entry = eventTimings.find((e) => Math.abs(e.start - starts[i]) < 1);
    if (!entry) return latency;
    timed++;
    return Math.max(latency, entry.duration);
  });
  return { latencies: merged, longTasks, timed };
}

async function openDocument(page, server, path) {
  await fetch(`${server.origin}/__test/answers`, {
    method: 'POST',
    headers: { 'X-Tarnwick-Token': server.token },
    body: JSON.stringify([path]),
  });
  // The menu's event handed to this page itself: the program sends its
  // events to one page, and the journal comparison has two.
  await page.evaluate(() => window.__tarnwickEvent('menu-open-file', '', false));
  await page.getByRole('tab', { name: basename(path) }).waitFor({ timeout: 300_000 });
  await page.getByRole('tab', { name: basename(path), selected: true }).waitFor({ timeout: 300_000 });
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

function report(label, { latencies, longTasks, timed }) {
  const p95 = quantile(latencies, 0.95);
  console.log(`${label}: ${summary(latencies)}  ${p95 < TARGET_MS ? 'within' : 'MISSES'} the ${TARGET_MS} ms target`);
  console.log(`  keys the Event Timing API reported (16 ms or more): ${timed} of ${latencies.length}`);
  if (longTasks.length > 0) {
    console.log(`  long tasks (> 50 ms) meanwhile: ${longTasks.length}, longest ${Math.max(...longTasks).toFixed(0)} ms`);
  }
}

/** The large document's figures against the welcome document's. */
function compare(label, baseline, measured) {
  const ratio = (q) => quantile(measured.latencies, q) / quantile(baseline.latencies, q);
  const [median, p95] = [ratio(0.5), ratio(0.95)];
  const verdict = median <= RATIO_LIMIT && p95 <= RATIO_LIMIT ? 'within' : 'OVER';
  console.log(`  ${label} / welcome: median ${median.toFixed(2)}x, p95 ${p95.toFixed(2)}x  ${verdict} the ${RATIO_LIMIT}x limit`);
}

/** A workspace page; `query` is added to its address (`&journal=off`). */
async function openPage(browser, server, query = '') {
  const { context, page } = await newWorkspacePage(browser, server, {
    context: contextOptions,
    timeout: 30_000,
    query: `&e2e=1${query}`,
    prepare: (_, p) => p.on('pageerror', (error) => console.error(`page error: ${error.message}`)),
  });
  return { context, page };
}

/**
 * The recovery journal's cost: the plain large document typed into in two
 * pages, the journal off in one and on in the other, in alternating rounds,
 * so that both meet the same machine load.
 */
async function compareJournal(browser, server) {
  const path = join(server.home, 'journal.md');
  const content = largeDocument(opts.lines);
  writeFileSync(path, content);
  console.log(`journal off / on: ${(content.length / 1e6).toFixed(2)} MB, ${opts.keys} keys each in rounds of ${PAUSE_EVERY}`);
  const sides = [];
  for (const journal of ['off', 'on']) {
    const side = await openPage(browser, server, `&journal=${journal}`);
    const started = performance.now();
    await openDocument(side.page, server, path);
    console.log(`  journal ${journal}: the document opened in ${((performance.now() - started) / 1000).toFixed(1)} s`);
    await placeCursor(side.page, Math.floor(content.split('\n').length / 2));
    sides.push({ journal, ...side, figures: { latencies: [], longTasks: [], timed: 0 } });
  }
  await sides[1].page.waitForTimeout(opts.settle);
  for (let done = 0; done < opts.keys; done += PAUSE_EVERY) {
    for (const side of sides) {
      await side.page.bringToFront();
      await placeCursor(side.page, Math.floor(content.split('\n').length / 2));
      const round = await measure(side.page, Math.min(PAUSE_EVERY, opts.keys - done));
      side.figures.latencies.push(...round.latencies);
      side.figures.longTasks.push(...round.longTasks);
      side.figures.timed += round.timed;
    }
  }
  for (const side of sides) report(`large document, journal ${side.journal}`, side.figures);
  // The journal did its work: the typed text is in it.
  const journalDir = join(server.home, '.local/state/tarnwick/recovery');
  const entries = readdirSync(journalDir, { recursive: true }).filter((name) => String(name).endsWith('.json'));
  console.log(`  entries in the journal after typing: ${entries.length}`);
  const [off, on] = sides.map((side) => side.figures.latencies);
  const ratio = (q) => quantile(on, q) / quantile(off, q);
  console.log(`journal on / off: median ${ratio(0.5).toFixed(2)}x, p95 ${ratio(0.95).toFixed(2)}x`);
  for (const side of sides) await side.context.close();
}

const docs = opts.docs.split(',').filter(Boolean);
const server = await startServe();
const browser = await launchBenchBrowser();
try {
  // --journal=off: the measurements above without the journal.
  const { context, page } = await openPage(browser, server, opts.journal === 'off' ? '&journal=off' : '');
  // The welcome document's first analysis has come and gone.
  await page.waitForTimeout(1000);

  await placeCursor(page, 12);
  const baseline = await profiled(page, 'welcome', () => measure(page, Math.min(opts.keys, 100)));
  report('welcome document (baseline)', baseline);

  for (const doc of docs) {
    const path = join(server.home, doc === 'form' ? 'form.md' : 'large.md');
    const content = doc === 'form' ? formDocument(opts.fields, 5_000_000) : largeDocument(opts.lines);
    writeFileSync(path, content);
    const lines = content.split('\n').length;
    const what = doc === 'form' ? `${opts.fields} fields, ` : '';
    console.log(`${doc} document: ${(content.length / 1e6).toFixed(2)} MB, ${what}${lines} lines; ${opts.keys} keys, ${opts.gap} ms apart`);
    await openDocument(page, server, path);
    const opened = performance.now();
    // In the form, a line of prose in the middle (not inside a field).
    const all = content.split('\n');
    let line = Math.floor(lines / 2);
    // In the form: the first line of prose after a section's fields, so
    // that fields are in view while typing.
    if (doc === 'form') {
      while (line < all.length && !(all[line - 1].startsWith('Die Temperatur') && !all[line - 3].startsWith('Die'))) line++;
    }
    const middle = await placeCursor(page, line);
    if (doc === 'plain') {
      // Right after opening: the preview, outline and the rest are still busy with the new text.
      const early = await profiled(page, `${doc}-first`, () => measureUntil(page, opened + FIRST_MS));
      report(`${doc} document, typing in the first ${FIRST_MS / 1000} s after opening`, early);
      compare(`${doc} (first ${FIRST_MS / 1000} s)`, baseline, early);
    }
    await page.waitForTimeout(opts.settle);
    if (doc === 'form') {
      // Typing starts once the editor has marked the fields.
      await page.locator('.cm-znx-field').first().waitFor({ timeout: 120_000 });
    }
    const figures = await profiled(page, doc, () => measure(page, opts.keys));
    report(`${doc} document, typing ${middle ? 'in the middle' : 'at the end'}`, figures);
    compare(doc, baseline, figures);
  }
  await context.close();
  if (opts.journal === 'both') await compareJournal(browser, server);
} finally {
  await browser.close();
  await server.stop();
}
