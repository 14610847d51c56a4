// The PDF preview, export and print in a real browser against `tarnwick
// serve`. With build/release/znxdoc built, the real renderer does the work;
// otherwise the protocol's test double (tests/pdf/fake_znxdoc) stands in.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { binary, expectAccessible, launchBrowser, newWorkspacePage, repository, startServe, workspaceContext } from './harness.mjs';

const realRenderer = join(dirname(binary), 'znxdoc');
const usesReal = existsSync(realRenderer);
const double = join(repository, 'tests/pdf/fake_znxdoc');

describe(`PDF preview, export and print (${usesReal ? 'znxdoc' : 'test double'})`, { timeout: 300_000 }, () => {
  let server;
  let browser;
  let context;
  let page;
  let problems;
  let folder;
  let temp;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-pdf-'));
    temp = mkdtempSync(join(tmpdir(), 'tarnwick-pdf-tmp-'));
    server = await startServe({ env: { TMPDIR: temp, ...(usesReal ? {} : { ZNXDOC_PATH: double }) } });
    browser = await launchBrowser();
    ({ context, page, problems } = await newWorkspacePage(browser, server, {
      context: { ...workspaceContext, viewport: { width: 1280, height: 900 } },
      timeout: usesReal ? 60_000 : 15_000,
    }));
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
    for (const f of [folder, temp]) if (f) rmSync(f, { recursive: true, force: true });
  });

  const shellEvent = (name) => page.evaluate((n) => window.__tarnwickEvent(n, '', false), name);

  async function replaceText(text) {
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(text);
  }

  const pages = () => page.locator('[data-testid="pdf-preview"] .pages img');

  it('shows the pages of the welcome document in the PDF panel', async () => {
    // With the keys: the toggle in the preview's toolbar, then Tab into the panel over the live preview.
    const toggle = page.getByRole('button', { name: 'PDF', exact: true });
    await toggle.focus();
    await page.keyboard.press('Enter');
    assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
    await page.getByAltText('Page 1', { exact: true }).waitFor();
    const focusedIn = () => page.evaluate(() => document.activeElement?.closest('[data-testid], .live-preview')?.className);
    await page.keyboard.press('Tab');
    assert.match(await focusedIn(), /pdf-preview/, 'the covered live preview is out of reach');
    // Once shown, nothing renders again until something changes.
    const loading = page.locator('[data-testid="pdf-preview"] .loading');
    await loading.waitFor({ state: 'detached' });
    await page.waitForTimeout(2500);
    assert.equal(await loading.count(), 0, 'no render without a change');
    const count = await pages().count();
    assert.ok(count >= 1, `pages: ${count}`);
    const box = await pages().first().boundingBox();
    assert.ok(box && box.width <= 820 && box.width > 100, `page width ${box?.width}`);
    const src = await pages().first().getAttribute('src');
    assert.match(src, /^data:image\/png;base64,iVBORw0KGgo/);
    assert.equal(await page.locator('[data-testid="pdf-preview"]').getAttribute('aria-busy'), 'false');
    await expectAccessible(page, 'the PDF panel');
    if (process.env.TARNWICK_SCREENSHOTS) {
      await page.screenshot({ path: join(process.env.TARNWICK_SCREENSHOTS, 'pdf-panel.png') });
    }
  });

  it('shows an error line above the last good pages, dimmed', async () => {
    const before = await pages().count();
    await replaceText('---\ntitle: Kaputt\npage-size: Q9\n---\n# Kaputt\n');
    const error = page.locator('[data-testid="pdf-preview"] .error');
    await error.waitFor();
    assert.match(await error.textContent(), /Line 3:/);
    assert.equal(await pages().count(), before, 'the last good pages stay');
    const opacity = await page.locator('[data-testid="pdf-preview"] .pages').evaluate((e) => getComputedStyle(e).opacity);
    assert.equal(opacity, '0.45');
  });

  it('stores a typed watermark and renders with it', async () => {
    await replaceText('# Bericht\n\nEin kurzer Text.\n');
    await page.locator('[data-testid="pdf-preview"] .error').waitFor({ state: 'detached' });
    const input = page.getByRole('textbox', { name: 'Watermark' });
    await input.fill('ENTWURF');
    await input.press('Enter');
    assert.equal(await input.evaluate((e) => e === document.activeElement), false, 'Enter leaves the field');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'pdf-preview', 'for the pages');
    // The page stores it through a call of its own: on a busy machine that takes a moment.
    const configFile = join(server.home, '.config/tarnwick/config.json');
    const stored = () => existsSync(configFile) && JSON.stringify(JSON.parse(readFileSync(configFile, 'utf8'))).includes('ENTWURF');
    for (let i = 0; i < 100 && !stored(); i++) await page.waitForTimeout(100);
    assert.ok(stored(), 'the watermark is in the configuration');
  });

  it('exports through the save dialog; the file holds the pages and the watermark', async () => {
    await server.answerDialogs(join(folder, 'report'));
    await shellEvent('menu-export-pdf');
    const written = join(folder, 'report.pdf');
    await page.getByRole('status').filter({ hasText: `PDF saved: ${written}` }).waitFor();
    const info = execFileSync('pdfinfo', [written], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+[1-9]/);
    // In content order: the watermark is set diagonally across the page, so
    // layout order scatters its letters; it may still break across lines.
    const text = execFileSync('pdftotext', ['-raw', written, '-'], { encoding: 'utf8' });
    assert.match(text.replace(/\s+/g, ''), /ENTWURF/);
    assert.match(text, /Bericht/);
    const dialog = (await server.state()).dialogs.at(-1);
    assert.equal(dialog.title, 'Als PDF exportieren');
    assert.equal(dialog.defaultName, 'document.pdf');
  });

  it('prints by writing the PDF and opening it', async () => {
    await shellEvent('menu-print');
    await page.getByRole('status').filter({ hasText: 'PDF opened in the PDF viewer' }).waitFor();
    const opened = (await server.state()).opened.at(-1);
    assert.equal(opened, join(temp, 'tarnwick-print', 'Dokument.pdf'));
    assert.match(readFileSync(opened, 'latin1').slice(0, 5), /%PDF-/);
    assert.deepEqual(problems, []);
  });
});
