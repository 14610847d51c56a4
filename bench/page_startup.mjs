// Time from loading the page to the welcome tab being on screen.
//
//   node bench/page_startup.mjs [--runs=20]
//   (TARNWICK_BIN picks the program, as for the e2e tests)
//
// Each run loads the page in a fresh browser context (nothing cached) and
// records, on the page's own clock (0 = start of navigation): when the shell's
// answer to `GetStartup` arrived (the page waits for it before anything else),
// and when the first frame was drawn that shows the welcome tab with its text
// in the editor. Target: under 300 ms from the shell's answer to that frame.
import { contextOptions, launchBenchBrowser, options, quantile, startServe, summary } from './page_common.mjs';

const opts = options({ runs: 20 });
const TARGET_MS = 300;

/** Runs in the page before its own scripts. */
function installProbe() {
  window.__startup = { shellAnswered: NaN, visible: NaN };
  const fetchOriginal = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const answer = fetchOriginal(input, init);
    if (typeof init?.body === 'string' && init.body.includes('"GetStartup"')) {
      answer.then(() => {
        if (Number.isNaN(window.__startup.shellAnswered)) window.__startup.shellAnswered = performance.now();
      });
    }
    return answer;
  };
  const shown = () => document.querySelector('[role="tab"]') && document.querySelector('.cm-line');
  const observer = new MutationObserver(() => {
    if (!shown()) return;
    observer.disconnect();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => (window.__startup.visible = performance.now());
    requestAnimationFrame(() => channel.port2.postMessage(0));
  });
  observer.observe(document, { childList: true, subtree: true });
}

const server = await startServe();
const browser = await launchBenchBrowser();
try {
  const afterShell = [];
  const fromLoad = [];
  const shellAt = [];
  for (let run = 0; run < opts.runs; run++) {
    const context = await browser.newContext(contextOptions);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    await page.addInitScript(installProbe);
    await page.goto(server.url);
    const times = await (
      await page.waitForFunction(() => !Number.isNaN(window.__startup.visible) && window.__startup, null, {
        timeout: 15_000,
      })
    ).jsonValue();
    shellAt.push(times.shellAnswered);
    afterShell.push(times.visible - times.shellAnswered);
    fromLoad.push(times.visible);
    await context.close();
  }
  console.log(`shell's first answer after navigation start: ${summary(shellAt)}`);
  console.log(`welcome tab on screen after navigation start: ${summary(fromLoad)}`);
  const p95 = quantile(afterShell, 0.95);
  console.log(
    `welcome tab on screen after the shell's answer: ${summary(afterShell)}  ${p95 < TARGET_MS ? 'within' : 'MISSES'} the ${TARGET_MS} ms target`,
  );
} finally {
  await browser.close();
  await server.stop();
}
