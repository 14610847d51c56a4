// The workspace in a real browser against the real program in `serve` mode:
// files in a temporary folder are opened, edited and saved through the
// program's own dialogs (answered from the serve mode's queue), and the
// shell's events reach the page as they would from the native menu.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startServe, watchProblems } from './harness.mjs';

const TEST_TIMEOUT_MS = 40_000;

describe('workspace', { timeout: 240_000 }, () => {
  let server;
  let browser;
  let context;
  let folder;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-ws-'));
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  async function shellRequest(path, init = {}) {
    const response = await fetch(`${server.origin}${path}`, {
      ...init,
      headers: { 'X-Tarnwick-Token': server.token, ...init.headers },
    });
    assert.ok(response.ok, `${path} answered ${response.status}`);
    return response;
  }

  /** Queues the answers of the next file dialogs ("" cancels). */
  const answerDialogs = (...answers) => shellRequest('/__test/answers', { method: 'POST', body: JSON.stringify(answers) });
  /** What the program's main window would show: title and menu bar. */
  const shellState = async () => (await shellRequest('/__test/state')).json();

  /** A fresh page on the workspace, once it shows its first tab. */
  async function openWorkspace({ colorScheme = 'light' } = {}) {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme });
    context.setDefaultTimeout(10_000);
    const page = await context.newPage();
    const problems = watchProblems(page);
    await page.goto(`${server.url}&e2e=1`);
    await page.getByRole('tab').first().waitFor();
    // Events arrive over a stream the page opens when it registers its handlers.
    await page.evaluate(() => window.__tarnwickBridge.eventsConnected());
    return { page, problems };
  }

  /** An event as the native menu would send it. */
  function shellEvent(page, name, data) {
    return page.evaluate(([n, d]) => window.__tarnwickEvent(n, d === undefined ? '' : JSON.stringify(d), d !== undefined), [
      name,
      data,
    ]);
  }

  /** Asks `probe` every 100 ms until it gives something truthy (5 s at most) and returns that. */
  async function eventually(probe) {
    for (let i = 0; i < 50; i++) {
      const value = await probe();
      if (value) return value;
      await new Promise((done) => setTimeout(done, 100));
    }
    return probe();
  }

  function file(name, content) {
    const path = join(folder, name);
    writeFileSync(path, content);
    return path;
  }

  const tabNames = (page) => page.getByRole('tab').locator('.label').allTextContents();

  async function typeAtEnd(page, text) {
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  }

  it('opens a file through the menu, edits it, saves it and saves it under a new name', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('notes.md', '# Notes\n\nfirst line\n');
    const { page, problems } = await openWorkspace();
    assert.deepEqual(await tabNames(page), ['Untitled']);

    // File ▸ Open: the program emits the menu event and asks its dialog.
    await answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name: 'notes.md' }).waitFor();
    assert.deepEqual(await tabNames(page), ['notes.md'], 'the untouched welcome tab is replaced');
    await page.locator('.preview-scroll .znx-md-content', { hasText: 'first line' }).waitFor();

    await typeAtEnd(page, 'second line');
    await page.getByRole('tab', { name: 'notes.md *' }).waitFor();
    await page.waitForFunction(() => document.title === 'notes.md * - Tarnwick');
    assert.equal((await shellState()).title, 'notes.md * - Tarnwick');

    await page.keyboard.press('Control+s');
    await page.getByRole('status').filter({ hasText: 'File saved' }).waitFor();
    assert.equal(readFileSync(path, 'utf8'), '# Notes\n\nfirst line\nsecond line');
    await page.getByRole('tab', { name: 'notes.md', exact: true }).waitFor();
    assert.equal((await shellState()).title, 'notes.md - Tarnwick');

    // Save as proposes the file's own name and moves the tab to the new file.
    const copy = join(folder, 'copy.md');
    await answerDialogs(copy);
    await page.keyboard.press('Control+Shift+s');
    await page.getByRole('tab', { name: 'copy.md' }).waitFor();
    assert.equal(readFileSync(copy, 'utf8'), '# Notes\n\nfirst line\nsecond line');
    const saveDialog = (await shellState()).dialogs.at(-1);
    assert.equal(saveDialog.kind, 'save');
    assert.equal(saveDialog.defaultName, 'notes.md');
    assert.equal(await page.locator('.status-bar .path').textContent(), copy);
    assert.deepEqual(problems, []);
  });

  it('opens dropped Markdown files and ignores the others', { timeout: TEST_TIMEOUT_MS }, async () => {
    const paths = [file('a.MD', 'A'), file('b.markdown', 'B'), file('c.txt', 'C')];
    const { page, problems } = await openWorkspace();
    await shellEvent(page, 'files-dropped', paths);
    await page.getByRole('status').filter({ hasText: 'Loaded 2 files' }).waitFor();
    assert.deepEqual(await tabNames(page), ['a.MD', 'b.markdown']);
    assert.equal(await page.getByRole('tab', { selected: true }).locator('.label').textContent(), 'b.markdown');
    assert.deepEqual(problems, []);
  });

  it('asks before closing a tab with unsaved changes', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('draft.md', 'draft\n');
    const { page, problems } = await openWorkspace();
    await answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name: 'draft.md' }).waitFor();
    await typeAtEnd(page, 'more');
    const tab = page.getByRole('tab', { name: 'draft.md *' });
    const dialog = page.getByRole('dialog');

    // Cancel keeps the tab and its changes.
    await tab.getByRole('button', { name: 'Close tab' }).click();
    await dialog.getByText('“draft.md” has unsaved changes. Save them?').waitFor();
    assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['Cancel', "Don't save", 'Save']);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await tabNames(page), ['draft.md *']);

    // Save writes the file, then the tab closes; the last tab gives way to a welcome tab.
    await tab.getByRole('button', { name: 'Close tab' }).click();
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByRole('tab', { name: 'Untitled' }).waitFor();
    assert.equal(readFileSync(path, 'utf8'), 'draft\nmore');

    // Don't save closes without writing.
    await page.getByRole('tab', { name: 'Untitled' }).click();
    await typeAtEnd(page, 'scribble');
    await page.getByRole('tab', { name: 'Untitled *' }).getByRole('button', { name: 'Close tab' }).click();
    await dialog.getByRole('button', { name: "Don't save" }).click();
    await page.getByRole('tab', { name: 'Untitled', exact: true }).waitFor();
    assert.doesNotMatch(await page.locator('.preview-scroll .znx-md-content').textContent(), /scribble/);
    assert.deepEqual(problems, []);
  });

  it('switches the language of the page and of the native menu', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    await page.locator('.status-bar', { hasText: 'words' }).waitFor();
    const fileMenu = async () => (await shellState()).menu?.[0]?.label;
    assert.equal(await fileMenu(), 'File');

    await shellEvent(page, 'set-locale', 'de');
    await page.locator('.status-bar', { hasText: 'Wörter' }).waitFor();
    await page.getByRole('tab', { name: 'Unbenannt' }).getByRole('button', { name: 'Tab schließen' }).waitFor();
    // The untouched welcome document follows the language.
    await page.locator('.preview-scroll h1', { hasText: 'Willkommen bei Tarnwick' }).waitFor();
    await eventually(async () => (await fileMenu()) === 'Datei');
    assert.equal(await fileMenu(), 'Datei');
    const languages = (await shellState()).menu[2].items[0].items;
    assert.deepEqual(
      languages.map((item) => [item.data, item.checked]),
      [['en', false], ['de', true], ['es', false], ['fr', false]],
    );

    // A language the catalogue does not have changes nothing.
    await shellEvent(page, 'set-locale', 'xx');
    await page.waitForTimeout(200);
    assert.equal(await fileMenu(), 'Datei');
    await page.locator('.status-bar', { hasText: 'Wörter' }).waitFor();
    assert.deepEqual(problems, []);
  });

  it('keeps the chosen theme across a reload', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace({ colorScheme: 'light' });
    const workspace = page.locator('.workspace');
    const themeButton = page.getByRole('button', { name: /^Toggle App Theme/ });
    // Nothing stored: the system's light colours apply.
    assert.equal(await themeButton.getAttribute('title'), 'Toggle App Theme (System Default)');
    assert.match(await workspace.getAttribute('class'), /theme-light/);

    await themeButton.click();
    assert.equal(await themeButton.getAttribute('title'), 'Toggle App Theme (Dark)');
    assert.match(await workspace.getAttribute('class'), /theme-dark/);
    await page.reload();
    await page.getByRole('tab').first().waitFor();
    assert.match(await workspace.getAttribute('class'), /theme-dark/);
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick_theme')), 'dark');

    await themeButton.click();
    await themeButton.click();
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick_theme')), 'auto');
    await page.reload();
    await page.getByRole('tab').first().waitFor();
    assert.match(await workspace.getAttribute('class'), /theme-light/);
    assert.equal(await themeButton.getAttribute('title'), 'Toggle App Theme (System Default)');
    assert.deepEqual(problems, []);
  });

  it('shows a start-up file in the preview only, without storing that choice', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('startup.md', '# Read me\n');
    const { page } = await openWorkspace();
    await page.evaluate((p) => window.__tarnwickBridge.SetInitialFile(p), path);
    await page.reload();
    await page.getByRole('tab', { name: 'startup.md' }).waitFor();
    assert.equal(await page.locator('.cm-content').count(), 0, 'the editor is hidden');
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-editor-hidden')), null);

    // Showing the editor by hand is the user's choice and is stored.
    await page.getByRole('button', { name: 'Edit' }).click();
    await page.locator('.cm-content').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-editor-hidden')), '0');
    await page.evaluate(() => window.__tarnwickBridge.SetInitialFile(''));
  });

  it('shows the findings of the analysis of the active tab in the status bar', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('sop.md', '---\ndoc_id: SOP-QM-001\ntitle: Test\n---\n\n# Test\n\nName: [@#name ____\n');
    const { page, problems } = await openWorkspace();
    const status = page.locator('.status-bar');
    await page.locator('.status-bar', { hasText: 'words' }).waitFor();
    assert.doesNotMatch(await status.textContent(), /ZNX extension/, 'the welcome document is no ZNX document');

    await shellEvent(page, 'menu-open-recent', path);
    const znx = status.locator('.znx');
    await znx.getByText('1 error(s)').waitFor();
    await znx.getByText('1 warning(s)').waitFor();
    assert.match(await znx.getAttribute('title'), /^Line 1: Version fehlt.*\nLine 8: `\[@` ohne schließendes `\]`\.$/s);

    // Closing the field leaves the warning alone.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('End');
    await page.keyboard.type(']');
    await znx.getByText('1 error(s)').waitFor({ state: 'detached' });
    assert.equal((await znx.textContent()).replace(/\s+/g, ' ').trim(), 'ZNX extension: 1 warning(s)');
    assert.deepEqual(problems, []);
  });

  it('resizes, hides and focuses the panes and zooms the preview', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    const splitter = page.getByRole('slider', { name: 'Resize editor and preview' });
    const editorPane = page.locator('.editor-pane');
    assert.equal(await splitter.getAttribute('aria-valuenow'), '50');
    await splitter.focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await splitter.getAttribute('aria-valuenow'), '48');
    assert.equal(Math.round((await editorPane.boundingBox()).width), Math.round(1280 * 0.48));

    // Dragging far beyond the window keeps the editor at 90 %.
    const box = await splitter.boundingBox();
    await page.mouse.move(box.x + 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(1279, box.y + 100, { steps: 4 });
    await page.mouse.up();
    assert.equal(await splitter.getAttribute('aria-valuenow'), '90');

    // Ctrl+E hides the editor and remembers it.
    await page.locator('.preview-scroll').click();
    await page.keyboard.press('Control+e');
    await editorPane.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-editor-hidden')), '1');
    await page.getByRole('button', { name: 'Edit' }).click();
    await editorPane.waitFor();

    // Focus mode hides the tab bar and the editor without touching the stored state.
    await page.getByRole('button', { name: 'Focus Mode' }).click();
    await page.getByRole('tablist').waitFor({ state: 'detached' });
    assert.equal(await editorPane.count(), 0);
    await page.keyboard.press('Control+e');
    await page.getByRole('button', { name: 'Exit Focus Mode' }).click();
    await editorPane.waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-editor-hidden')), '0');

    const zoomIn = page.getByRole('button', { name: '+', exact: true });
    for (let i = 0; i < 30; i++) await zoomIn.click({ force: true });
    await page.getByText('200%').waitFor();
    assert.equal(await page.locator('.preview-scroll .znx-md').evaluate((e) => getComputedStyle(e).fontSize), '32px');
    assert.deepEqual(problems, []);
  });

  it('scrolls the preview with the editor and back while synchronised scrolling is on', { timeout: TEST_TIMEOUT_MS }, async () => {
    // One paragraph per line: the preview keeps its blocks in step with the source lines.
    const lines = Array.from({ length: 400 }, (_, i) => `line ${2 * i + 1}`).join('\n\n');
    const path = file('long.md', lines);
    const { page, problems } = await openWorkspace();
    await shellEvent(page, 'menu-open-recent', path);
    await page.getByRole('tab', { name: 'long.md' }).waitFor();
    const editorScroller = page.locator('.cm-scroller');
    const preview = page.locator('.preview-scroll');
    await preview.locator('[data-line="799"]').waitFor();
    // The source line of the first block at the top of the preview.
    const previewTopLine = () =>
      preview.evaluate((e) => {
        const top = e.getBoundingClientRect().top;
        const block = [...e.querySelectorAll('[data-line]')].find((b) => b.getBoundingClientRect().bottom > top + 1);
        return Number(block?.getAttribute('data-line'));
      });

    await editorScroller.evaluate((e) => e.scrollTo(0, 3000));
    await page.waitForFunction(() => document.querySelector('.preview-scroll').scrollTop > 1000);
    // The editor's line at the top of its view.
    const first = await editorScroller.evaluate((e) => {
      const box = e.querySelector('.cm-content').getBoundingClientRect();
      const top = e.getBoundingClientRect().top;
      const hit = document.elementFromPoint(box.left + 30, top + 12);
      return hit?.closest('.cm-line')?.textContent ?? `${hit?.className}`;
    });
    const lineAtTop = await previewTopLine();
    assert.ok(Math.abs(lineAtTop - Number(first.replace(/\D+/, ''))) <= 3, `preview at ${lineAtTop}, editor near ${first}`);

    // The other way round, once the 80 ms after the last synchronised scroll are over.
    await page.waitForTimeout(150);
    await preview.evaluate((e) => e.scrollTo(0, 0));
    await page.waitForFunction(() => document.querySelector('.cm-scroller').scrollTop === 0);

    // Switched off, the panes scroll on their own.
    await page.getByRole('button', { name: 'Synchronized Scrolling' }).click();
    await page.waitForTimeout(150);
    await editorScroller.evaluate((e) => e.scrollTo(0, 3000));
    await page.waitForTimeout(300);
    assert.equal(await preview.evaluate((e) => e.scrollTop), 0);
    assert.deepEqual(problems, []);
  });

  it('opens the browse window on the folder of the active file', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('browse-me.md', '# Browse\n');
    const { page, problems } = await openWorkspace();
    // Without a file there is no folder to browse.
    await page.keyboard.press('Control+Shift+b');
    await page.getByRole('status').filter({ hasText: 'Open a file first to browse its directory' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Browser mode' }).count(), 0);

    await shellEvent(page, 'menu-open-recent', path);
    await page.getByRole('button', { name: 'Browser mode' }).click();
    const windows = await eventually(async () => {
      const { browse } = await shellState();
      return browse.length > 0 && browse;
    });
    const url = new URL(windows.at(-1).url, server.origin);
    assert.equal(url.searchParams.get('browse'), folder);
    assert.equal(url.searchParams.get('path'), 'browse-me.md');
    assert.deepEqual(problems, []);
  });

  it('asks once about unsaved tabs when the window closes, then ends the program', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page } = await openWorkspace();
    await typeAtEnd(page, 'one');
    await page.evaluate(() => window.__tarnwickBridge.MenuNewTab());
    await page.getByRole('tab').nth(1).waitFor();
    await typeAtEnd(page, 'two');
    await page.getByRole('tab', { name: 'Untitled *' }).nth(1).waitFor();

    const dialog = page.getByRole('dialog');
    await shellEvent(page, 'app-close-requested');
    await dialog.getByText('2 documents have unsaved changes. Save them?').waitFor();
    // Save, then cancel the save dialog of the first untitled tab: the program stays.
    const dialogsBefore = (await shellState()).dialogs.length;
    await answerDialogs('');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const saveDialogs = await eventually(async () => {
      const asked = (await shellState()).dialogs.slice(dialogsBefore);
      return asked.length > 0 && asked;
    });
    assert.deepEqual(
      saveDialogs.map((d) => [d.kind, d.defaultName]),
      [['save', 'document.md']],
    );
    assert.equal(await page.getByRole('tab', { name: 'Untitled *' }).count(), 2);

    // Don't save closes the program.
    await shellEvent(page, 'app-close-requested');
    await dialog.getByRole('button', { name: "Don't save" }).click();
    const ended = await eventually(() =>
      fetch(`${server.origin}/__test/state`, { headers: { 'X-Tarnwick-Token': server.token } }).then(
        () => false,
        () => true,
      ),
    );
    assert.ok(ended, 'the program still answers after CloseApp');
  });
});
