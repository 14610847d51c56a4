// The built page in a real browser, against the real program in `serve` mode:
// the HTTP side of the bridge end to end.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { expectAccessible, launchBrowser, operationId, releaseNumber, startServe, watchProblems } from './harness.mjs';

const TEST_TIMEOUT_MS = 30_000;

describe('page served by tarnwick serve', { timeout: 120_000 }, () => {
  let server;
  let browser;
  let context;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
  });

  after(async () => {
    // Each step on its own: a failed start leaves some of them unset.
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
  });

  /** A fresh page in a fresh context: no cookie from an earlier test. */
  async function openPage(query = '') {
    await context?.close();
    context = await browser.newContext();
    // Well inside the test's own limit, so a missing answer fails with
    // Playwright's description of what it waited for.
    context.setDefaultTimeout(10_000);
    const page = await context.newPage();
    const problems = watchProblems(page);
    return { page, problems, go: () => page.goto(server.url + query) };
  }

  it('shows the program name and the release number the program reports', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems, go } = await openPage('&e2e=1');
    const startupCall = page.waitForResponse(
      (r) => r.url().endsWith('/__bridge/call') && r.request().postDataJSON()?.name === 'GetStartup',
    );
    await go();
    const answer = await (await startupCall).json();
    assert.equal(answer.ok, true);
    assert.equal(answer.result.version, releaseNumber);
    // The workspace shows both in its about box.
    await page.getByRole('tab').first().waitFor();
    await page.evaluate(() => window.__tarnwickBridge.eventsConnected());
    await page.evaluate(() => window.__tarnwickEvent('menu-about', '', false));
    await page.getByRole('dialog', { name: 'About Tarnwick' }).getByText(`Tarnwick v${releaseNumber}`).waitFor();
    await expectAccessible(page, 'the about dialog');
    assert.deepEqual(problems, []);
  });

  it('saves and reads a file through the adapters', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems, go } = await openPage('&e2e=1');
    await go();
    await page.waitForFunction(() => window.__tarnwickBridge !== undefined);
    const path = join(server.home, 'saved.md');
    const content = '# Grüße\n\nzwei Zeilen, ein Umlaut: ä\n';

    const written = await page.evaluate(([p, c]) => window.__tarnwickBridge.SaveFile(p, c), [path, content]);
    assert.equal(written, path);
    assert.equal(readFileSync(path, 'utf8'), content);

    const read = await page.evaluate((p) => window.__tarnwickBridge.ReadFile(p), path);
    assert.equal(read, content);

    // A failure reaches the page as a rejection with the program's text.
    const failure = await page.evaluate((p) => window.__tarnwickBridge.ReadFile(p).then(
      () => 'resolved',
      (error) => `${error instanceof Error}: ${error.message}`,
    ), join(server.home, 'missing.md'));
    assert.match(failure, /^true: .*No such file or directory/);
    assert.deepEqual(problems, []);
  });

  it('delivers an event triggered by a call, without data', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, go } = await openPage('&e2e=1');
    await go();
    await page.waitForFunction(() => window.__tarnwickBridge !== undefined);
    const received = await page.evaluate(async () => {
      const bridge = window.__tarnwickBridge;
      const event = new Promise((resolve) => bridge.onEvent('menu-new-tab', (data) => resolve({ data })));
      await bridge.eventsConnected();
      await bridge.call('MenuNewTab', bridge.fnv1a32('main.App.MenuNewTab'), []);
      const timeout = new Promise((resolve) => setTimeout(() => resolve('no event within 2 s'), 2000));
      return Promise.race([event, timeout]);
    });
    assert.deepEqual(received, { data: undefined });
  });

  it('passes the page self-test over HTTP', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, go } = await openPage('&selftest=1');
    // The desktop shell receives the report through a message handler; here
    // the page gets a stand-in for that one handler only, so its calls still
    // take the HTTP transport.
    await page.addInitScript(() => {
      window.webkit = {
        messageHandlers: { tarnwickSelfTest: { postMessage: (text) => (window.__selfTestReport = text) } },
      };
    });
    await go();
    const text = await (await page.waitForFunction(() => window.__selfTestReport, null, { timeout: 20_000 })).jsonValue();
    const report = JSON.parse(text);
    assert.equal(report.failed, 0, report.lines.join('\n'));
    assert.equal(report.passed, report.lines.length);
    assert.ok(report.passed >= 10, report.lines.join('\n'));
  });

  it('refuses requests without the token', { timeout: TEST_TIMEOUT_MS }, async () => {
    const message = JSON.stringify({ id: operationId('GetVersion'), name: 'GetVersion', args: [] });
    const page = await fetch(`${server.origin}/`);
    assert.equal(page.status, 403);
    const call = await fetch(`${server.origin}/__bridge/call`, {
      method: 'POST',
      body: message,
    });
    assert.equal(call.status, 403);
    // The same request with the token goes through, so the refusal was about the token.
    const withToken = await fetch(`${server.origin}/__bridge/call`, {
      method: 'POST',
      headers: { 'X-Tarnwick-Token': server.token },
      body: message,
    });
    assert.deepEqual(await withToken.json(), { ok: true, result: releaseNumber });
  });
});
