// Starts `tarnwick serve` and a headless browser for the page tests, and stops
// both again however a test ends. The program gets a home of its own, so a
// test never reads or changes the configuration of the person running it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repository = resolve(here, '../..');

/** The program under test; TARNWICK_BIN points elsewhere (another build folder). */
export const binary = process.env.TARNWICK_BIN || join(repository, 'build/release/tarnwick');
/** Debian's browser: nothing here may download one. */
export const browserPath = process.env.TARNWICK_CHROMIUM || '/usr/bin/chromium';
export const releaseNumber = readFileSync(join(repository, 'VERSION'), 'utf8').trim();

/** The id the service table gives an operation: FNV-1a (32 bits) of its qualified name. */
export function operationId(name) {
  let hash = 0x811c9dc5;
  for (const byte of Buffer.from(`main.App.${name}`, 'utf8')) {
    hash = Math.imul(hash ^ byte, 0x01000193);
  }
  return hash >>> 0;
}

const STARTUP_TIMEOUT_MS = 15_000;
const STOP_TIMEOUT_MS = 3_000;

// Children still running when the test process ends for any reason are killed.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

/**
 * Runs `tarnwick serve --port 0` and resolves once it has said where it
 * listens: { url (with the token), origin, token, home, stop(), output(),
 * request(path, init), answerDialogs(...answers), state() }.
 * `env` adds variables to the program's environment.
 */
export async function startServe({ env: extra = {} } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: run make build first`);
  const home = mkdtempSync(join(tmpdir(), 'tarnwick-e2e-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_CACHE_HOME: join(home, '.cache'),
    ...extra,
  };
  const child = spawn(binary, ['serve', '--port', '0'], { cwd: home, env, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  exited.then(() => running.delete(child));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
      await exited;
      clearTimeout(timer);
    }
    rmSync(home, { recursive: true, force: true });
  };

  try {
    const address = await new Promise((found, fail) => {
      const timer = setTimeout(
        () => fail(new Error(`no "serving" line within ${STARTUP_TIMEOUT_MS} ms; stdout: ${stdout} stderr: ${stderr}`)),
        STARTUP_TIMEOUT_MS,
      );
      child.stdout.setEncoding('utf8').on('data', (chunk) => {
        stdout += chunk;
        const match = /serving (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)/.exec(stdout);
        if (match) {
          clearTimeout(timer);
          found({ origin: match[1], token: match[2] });
        }
      });
      exited.then(({ code, signal }) => {
        clearTimeout(timer);
        fail(new Error(`tarnwick serve ended (${signal ?? `exit ${code}`}) before serving: ${stderr.trim()}`));
      });
    });
    /** A request to the program with its token; fails the flow unless answered 2xx. */
    const request = async (path, init = {}) => {
      const response = await fetch(`${address.origin}${path}`, {
        ...init,
        headers: { 'X-Tarnwick-Token': address.token, ...init.headers },
      });
      assert.ok(response.ok, `${path} answered ${response.status}`);
      return response;
    };
    return {
      ...address,
      url: `${address.origin}/?token=${address.token}`,
      home,
      stop,
      output: () => stderr,
      request,
      /** Queues the answers of the next file dialogs ("" cancels). */
      answerDialogs: (...answers) => request('/__test/answers', { method: 'POST', body: JSON.stringify(answers) }),
      /** What the program's main window would show: title and menu bar. */
      state: async () => (await request('/__test/state')).json(),
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Writes `content` to `folder`/`name` (making folders on the way) and gives its path. */
export function writeFixture(folder, name, content) {
  const path = join(folder, name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, content);
  return path;
}

/** The names of the workspace's tabs, in order. */
export const tabNames = (page) => page.getByRole('tab').locator('.label').allTextContents();

/**
 * The active tab's whole text. The editor draws only the lines near its view,
 * so the text is read from the editor's state, not from the drawn lines.
 */
export const editorText = (page) =>
  page.locator('.cm-content').evaluate((e) => {
    const view = e.cmTile?.root?.view ?? e.cmView?.rootView?.view;
    if (!view) throw new Error('no editor view on .cm-content');
    return view.state.doc.toString();
  });

/**
 * Headless Debian Chromium, set up to talk to nothing but the test server;
 * `extraArgs` go on its command line too.
 */
export function launchBrowser(extraArgs = []) {
  if (!existsSync(browserPath)) throw new Error(`${browserPath} is missing: apt-get install chromium`);
  return chromium.launch({
    executablePath: browserPath,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

/**
 * Collects what the page complains about, so a test can insist on a quiet
 * console: uncaught exceptions and console errors.
 */
export function watchProblems(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  return problems;
}

// ---- Accessibility: axe-core inside the page flows ----
// Kept as one block: flows call `expectAccessible` at the states they
// already open, so the checks cost no extra browser start-up.

const axeSource = readFileSync(join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');

/**
 * Colour pairs whose contrast the program does not choose (they are fixed
 * for the product): the table in docs/accessibility.md, read from there so
 * the list and the document cannot drift apart. Each row names a text colour
 * and a background colour as #rrggbb.
 */
export const fixedColourPairs = (() => {
  const text = readFileSync(join(repository, 'docs/accessibility.md'), 'utf8');
  const pairs = new Set();
  for (const line of text.split('\n')) {
    const match = /^\|\s*`(#[0-9a-f]{6})`\s*\|\s*`(#[0-9a-f]{6})`\s*\|/i.exec(line);
    if (match) pairs.add(`${match[1].toLowerCase()} on ${match[2].toLowerCase()}`);
  }
  return pairs;
})();

const SERIOUS = new Set(['serious', 'critical']);

/**
 * Findings that are wrong about the editor: its scrolling box holds the text
 * field (a contenteditable element, in the Tab order though it has no
 * tabindex), and its completion list is worked from that field (arrow keys,
 * aria-activedescendant) without the focus ever moving into the list.
 */
const EDITOR_WAIVERS = { 'scrollable-region-focusable': '.cm-scroller, .cm-tooltip-autocomplete' };

/**
 * Runs axe-core on `page` (the whole document, less the `exclude` selectors)
 * and throws when it finds a serious or critical violation, except a
 * contrast below the minimum between colours listed in `fixedColourPairs`.
 * `label` names the state in the message; `waive` maps a rule to a selector
 * whose elements that one rule passes over (say why where it is used).
 */
export async function expectAccessible(page, label, { exclude = [], waive: own = {} } = {}) {
  const waive = { ...EDITOR_WAIVERS, ...own };
  const hasAxe = await page.evaluate(() => typeof window.axe !== 'undefined');
  if (!hasAxe) await page.evaluate(axeSource);
  const results = await page.evaluate(
    async ([excluded, waivers]) => {
      const found = await window.axe.run(
        { include: [document], exclude: excluded.map((selector) => [selector]) },
        { resultTypes: ['violations'] },
      );
      // Marked here, where the elements are at hand.
      for (const violation of found.violations) {
        const selector = waivers[violation.id];
        if (!selector) continue;
        for (const node of violation.nodes) {
          const element = document.querySelector(node.target.at(-1));
          node.waived = !!element?.closest(selector);
        }
      }
      return found;
    },
    [exclude, waive],
  );
  const found = [];
  for (const violation of results.violations) {
    if (!SERIOUS.has(violation.impact)) continue;
    const waived = waive[violation.id];
    const nodes = violation.nodes.filter((node) => {
      if (waived && node.waived) return false;
      if (violation.id !== 'color-contrast') return true;
      const data = node.any.find((check) => check.id === 'color-contrast')?.data;
      const pair = data && `${String(data.fgColor).toLowerCase()} on ${String(data.bgColor).toLowerCase()}`;
      return !pair || !fixedColourPairs.has(pair);
    });
    for (const node of nodes) {
      const data = node.any.find((check) => check.id === 'color-contrast')?.data;
      const colours = data ? ` (${data.fgColor} on ${data.bgColor}, ${data.contrastRatio}:1)` : '';
      found.push(`${violation.id} [${violation.impact}] ${node.target.join(' ')}${colours}: ${node.failureSummary?.split('\n').slice(1, 2).join('').trim()}`);
    }
  }
  if (found.length > 0) throw new Error(`${label}: ${found.length} accessibility violation(s):\n  ${found.join('\n  ')}`);
}

/** Removes the entries of unsaved texts from the program's recovery journal (its lock stays). */
export function clearJournal(server) {
  const journal = join(server.home, '.local/state/tarnwick/recovery');
  if (!existsSync(journal)) return;
  for (const folder of readdirSync(journal)) {
    for (const name of readdirSync(join(journal, folder))) {
      if (name.endsWith('.json')) rmSync(join(journal, folder, name), { force: true });
    }
  }
}

/**
 * The browser context options most flows use. They ask for gzip rather than
 * brotli: the test server compresses every answer anew, and brotli at its
 * default quality takes seconds for the page's script on a busy machine.
 */
export const workspaceContext = { viewport: { width: 1280, height: 800 }, extraHTTPHeaders: { 'Accept-Encoding': 'gzip' } };

/**
 * A fresh browser context with one page on the program's workspace, once the
 * page shows its first tab and listens for the program's events:
 * { context, page, problems }. Options: `context` (the context's options,
 * `workspaceContext` unless given), `timeout` (the context's default
 * timeout), `query` (added to the address), `prepare(context, page)` (runs
 * before the page is loaded), `ready(page)` (what the page is waited for,
 * instead of the first tab and the event stream), `keepJournal` (leave the
 * recovery journal's entries, which are removed otherwise).
 */
export async function newWorkspacePage(browser, server, { context: options = workspaceContext, timeout = 10_000, query = '&e2e=1', prepare, ready, keepJournal = false } = {}) {
  // The program lives on between flows: what earlier pages left unsaved in
  // its recovery journal would come back as tabs on this one.
  if (!keepJournal) clearJournal(server);
  const context = await browser.newContext(options);
  context.setDefaultTimeout(timeout);
  const page = await context.newPage();
  const problems = watchProblems(page);
  await prepare?.(context, page);
  await page.goto(`${server.url}${query}`);
  if (ready) await ready(page);
  else {
    await page.getByRole('tab').first().waitFor();
    // Events arrive over a stream the page opens when it registers its handlers.
    await page.evaluate(() => window.__tarnwickBridge.eventsConnected());
  }
  return { context, page, problems };
}

/** Asks `probe` every 100 ms until it gives something truthy (8 s at most) and returns that. */
export async function eventually(probe) {
  for (let i = 0; i < 80; i++) {
    const value = await probe();
    if (value) return value;
    await new Promise((done) => setTimeout(done, 100));
  }
  return probe();
}
