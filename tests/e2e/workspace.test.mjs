// The workspace in a real browser against the real program in `serve` mode:
// files in a temporary folder are opened, edited and saved through the
// program's own dialogs (answered from the serve mode's queue), and the
// shell's events reach the page as they would from the native menu.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { editorText, eventually, expectAccessible, launchBrowser, newWorkspacePage, startServe, tabNames, workspaceContext, writeFixture } from './harness.mjs';

const TEST_TIMEOUT_MS = 40_000;

describe('workspace', { timeout: 330_000 }, () => {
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

  /** A fresh page on the workspace, once it shows its first tab; `options` as the harness takes them. */
  async function openWorkspace({ colorScheme = 'light', ...options } = {}) {
    await context?.close();
    let page;
    let problems;
    ({ context, page, problems } = await newWorkspacePage(browser, server, {
      context: { ...workspaceContext, colorScheme },
      ...options,
    }));
    return { page, problems };
  }

  /** An event as the native menu would send it. */
  function shellEvent(page, name, data) {
    return page.evaluate(([n, d]) => window.__tarnwickEvent(n, d === undefined ? '' : JSON.stringify(d), d !== undefined), [
      name,
      data,
    ]);
  }

  /** The window title the page gave the shell, once it is `expected`; the page sends it on its own time. */
  async function titleOnceSet(expected) {
    const found = await eventually(async () => {
      const title = (await server.state()).title;
      return title === expected && title;
    });
    return found || (await server.state()).title;
  }

  const file = (name, content) => writeFixture(folder, name, content);

  /** The program's configuration file as it is on disk now. */
  const config = () => JSON.parse(readFileSync(join(server.home, '.config/tarnwick/config.json'), 'utf8'));

  /** File ▸ Open answered with `path`: the program emits the menu event and asks its dialog. */
  async function openThroughDialog(page, path) {
    await server.answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name: basename(path) }).waitFor();
  }

  /** The names of the shell operations the page calls from now on, in order. */
  function recordCalls(page) {
    const names = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/__bridge/call')) names.push(request.postDataJSON()?.name);
    });
    return names;
  }

  /** The status bar's count of characters of the active tab. */
  const characters = async (page) => Number(/(\d+) characters/.exec(await page.locator('.status-bar').textContent())?.[1]);

  /** Replaces the whole text of the editor, as a paste would. */
  async function replaceText(page, text) {
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(text);
  }

  async function typeAtEnd(page, text) {
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  }

  it('opens a file through the menu, edits it, saves it and saves it under a new name', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('notes.md', '# Notes\n\nfirst line\n');
    const { page, problems } = await openWorkspace();
    assert.deepEqual(await tabNames(page), ['Untitled']);
    await page.locator('.preview-scroll[aria-busy="false"] .znx-md-content').waitFor();
    await expectAccessible(page, 'workspace with the welcome document');

    // File ▸ Open: the program emits the menu event and asks its dialog.
    await server.answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name: 'notes.md' }).waitFor();
    assert.deepEqual(await tabNames(page), ['notes.md'], 'the untouched welcome tab is replaced');
    await page.locator('.preview-scroll .znx-md-content', { hasText: 'first line' }).waitFor();

    await typeAtEnd(page, 'second line');
    await page.getByRole('tab', { name: 'notes.md *' }).waitFor();
    await page.waitForFunction(() => document.title === 'notes.md * - Tarnwick');
    assert.equal(await titleOnceSet('notes.md * - Tarnwick'), 'notes.md * - Tarnwick');

    await page.keyboard.press('Control+s');
    await page.getByRole('status').filter({ hasText: 'File saved' }).waitFor();
    await expectAccessible(page, 'the toast');
    const slide = await page.locator('.toast').evaluate((e) => getComputedStyle(e).animationName);
    assert.match(slide, /slide-up/, 'the toast slides in');
    assert.equal(readFileSync(path, 'utf8'), '# Notes\n\nfirst line\nsecond line');
    await page.getByRole('tab', { name: 'notes.md', exact: true }).waitFor();
    assert.equal(await titleOnceSet('notes.md - Tarnwick'), 'notes.md - Tarnwick');

    // Save as proposes the file's own name and moves the tab to the new file.
    const copy = join(folder, 'copy.md');
    await server.answerDialogs(copy);
    await page.keyboard.press('Control+Shift+s');
    await page.getByRole('tab', { name: 'copy.md' }).waitFor();
    assert.equal(readFileSync(copy, 'utf8'), '# Notes\n\nfirst line\nsecond line');
    const saveDialog = (await server.state()).dialogs.at(-1);
    assert.equal(saveDialog.kind, 'save');
    assert.equal(saveDialog.defaultName, 'notes.md');
    assert.equal(await page.locator('.status-bar .path').textContent(), copy);
    assert.deepEqual(problems, []);
  });

  it('opens dropped Markdown files whatever the case of their extension and ignores the others', { timeout: TEST_TIMEOUT_MS }, async () => {
    const [text, ...markdown] = [file('c.txt', 'C'), file('a.MD', 'A'), file('B.MD', 'B')];
    const { page, problems } = await openWorkspace();
    const recentBefore = config().recent_files;

    // The text file alone: nothing opens and nothing is said.
    await shellEvent(page, 'files-dropped', [text]);
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole('status').count(), 0);
    assert.deepEqual(await tabNames(page), ['Untitled']);

    await shellEvent(page, 'files-dropped', [text, ...markdown]);
    await page.getByRole('status').filter({ hasText: 'Loaded 2 files' }).waitFor();
    assert.deepEqual(await tabNames(page), ['a.MD', 'B.MD'], 'the untouched welcome tab is replaced');
    assert.equal(await page.getByRole('tab', { selected: true }).locator('.label').textContent(), 'B.MD');
    // Dropped files are read, not opened through the program: they do not
    // become recent files, but their folder is allowed for the preview.
    assert.ok(await eventually(() => config().whitelisted_paths.includes(folder)), 'the folder is allowed');
    assert.deepEqual(config().recent_files, recentBefore);
    assert.deepEqual(problems, []);
  });

  it('asks before closing a tab with unsaved changes', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('draft.md', 'draft\n');
    const { page, problems } = await openWorkspace();
    await server.answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name: 'draft.md' }).waitFor();
    await typeAtEnd(page, 'more');
    const tab = page.getByRole('tab', { name: 'draft.md *' });
    const dialog = page.getByRole('dialog');

    // Cancel keeps the tab and its changes.
    await tab.locator('.close').click();
    await dialog.getByText('“draft.md” has unsaved changes. Save them?').waitFor();
    await expectAccessible(page, 'the confirmation dialog');
    assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['Cancel', "Don't save", 'Save']);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await tabNames(page), ['draft.md *']);

    // Save writes the file, then the tab closes; the last tab gives way to a welcome tab.
    await tab.locator('.close').click();
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByRole('tab', { name: 'Untitled' }).waitFor();
    assert.equal(readFileSync(path, 'utf8'), 'draft\nmore');

    // Don't save closes without writing.
    await page.getByRole('tab', { name: 'Untitled' }).click();
    await typeAtEnd(page, 'scribble');
    await page.getByRole('tab', { name: 'Untitled *' }).locator('.close').click();
    await dialog.getByRole('button', { name: "Don't save" }).click();
    await page.getByRole('tab', { name: 'Untitled', exact: true }).waitFor();
    // The preview follows after its quiet period.
    const preview = page.locator('.preview-scroll .znx-md-content');
    await eventually(async () => !/scribble/.test(await preview.textContent()));
    assert.doesNotMatch(await preview.textContent(), /scribble/);
    assert.deepEqual(problems, []);
  });

  it('switches the language of the page, of untouched welcome tabs and of the native menu', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    await page.locator('.status-bar', { hasText: 'words' }).waitFor();
    const fileMenu = async () => (await server.state()).menu?.[0]?.label;
    assert.equal(await fileMenu(), 'File');
    // A second welcome tab, edited: it is the user's text from now on.
    await page.evaluate(() => window.__tarnwickBridge.MenuNewTab());
    await page.getByRole('tab').nth(1).waitFor();
    await typeAtEnd(page, 'my own words');
    const edited = await editorText(page);
    assert.match(edited, /^# Welcome to Tarnwick\n/);

    await shellEvent(page, 'set-locale', 'de');
    await page.locator('.status-bar', { hasText: 'Wörter' }).waitFor();
    assert.deepEqual(await tabNames(page), ['Unbenannt', 'Unbenannt *']);
    assert.equal(await page.locator('.tab .close[title="Tab schließen"]').count(), 2);
    assert.equal(await editorText(page), edited, 'the edited welcome tab keeps its text');
    await page.getByRole('tab', { name: 'Unbenannt', exact: true }).click();
    assert.match(await editorText(page), /^# Willkommen bei Tarnwick\n/);
    await eventually(async () => (await fileMenu()) === 'Datei');
    assert.equal(await fileMenu(), 'Datei');
    const languages = (await server.state()).menu[2].items[0].items;
    assert.deepEqual(
      languages.map((item) => [item.data, item.checked]),
      [['en', false], ['de', true], ['es', false], ['fr', false]],
    );
    assert.equal(await titleOnceSet('Unbenannt - Tarnwick'), 'Unbenannt - Tarnwick');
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
    await page.locator('.preview-scroll[aria-busy="false"] .znx-md-content').waitFor();
    await expectAccessible(page, 'workspace in the dark theme');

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

    const zoomIn = page.getByRole('button', { name: 'Zoom in', exact: true });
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
      const { browse } = await server.state();
      return browse.length > 0 && browse;
    });
    const url = new URL(windows.at(-1).url, server.origin);
    assert.equal(url.searchParams.get('browse'), folder);
    assert.equal(url.searchParams.get('path'), 'browse-me.md');
    assert.deepEqual(problems, []);
  });

  it('keeps one tab per file, whichever way the file is opened again', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('once.md', 'on disk\n');
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path);
    await typeAtEnd(page, 'edited');
    await page.getByRole('tab', { name: 'once.md *' }).waitFor();
    // The file changes on disk meanwhile; the open tab is what the user works on.
    writeFileSync(path, 'changed elsewhere\n');
    await page.evaluate(() => window.__tarnwickBridge.MenuNewTab());
    await page.getByRole('tab', { name: 'Untitled' }).waitFor();

    const calls = recordCalls(page);
    await shellEvent(page, 'menu-open-recent', path);
    await page.getByRole('tab', { name: 'once.md *', selected: true }).waitFor();
    await shellEvent(page, 'files-dropped', [path]);
    await openThroughDialog(page, path);
    await page.waitForTimeout(300);
    assert.deepEqual(await tabNames(page), ['once.md *', 'Untitled']);
    assert.equal(await page.getByRole('tab', { selected: true }).locator('.label').textContent(), 'once.md *');
    assert.equal(await editorText(page), 'on disk\nedited');
    assert.equal(await page.getByRole('status').count(), 0, 'no "Loaded" toast for a file already open');
    assert.ok(!calls.includes('ReadFile'), `the page read the file again: ${calls}`);
    // Opening through the dialog made it the most recent file, once.
    assert.deepEqual(config().recent_files.filter((p) => p === path), [path]);
    assert.equal(config().recent_files[0], path);
    assert.equal(readFileSync(path, 'utf8'), 'changed elsewhere\n');
    assert.deepEqual(problems, []);
  });

  it('gives a tab back its text, selection, undo history, place and preview after another tab was shown, and shows a new one from its top', { timeout: TEST_TIMEOUT_MS }, async () => {
    const long = Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join('\n') + '\n';
    const first = file('history-a.md', long);
    const other = Array.from({ length: 300 }, (_, i) => `other ${i + 1}`).join('\n') + '\n';
    const second = file('history-b.md', other);
    const { page, problems } = await openWorkspace();
    const preview = page.locator('.preview-scroll .znx-md-content');
    /** The editor's main selection, read from its state (the DOM selection follows it only when focused). */
    const selection = () =>
      page.locator('.cm-content').evaluate((e) => {
        const { anchor, head } = (e.cmTile?.root?.view ?? e.cmView?.rootView?.view).state.selection.main;
        return { anchor, head };
      });
    await openThroughDialog(page, first);
    // Inserted at once: one step of the undo history, however slow the machine types.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.insertText('added');
    // "ded" selected backwards: the anchor stays at the end.
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowLeft');
    await page.getByRole('tab', { name: 'history-a.md *' }).waitFor();
    await openThroughDialog(page, second);
    assert.equal(await editorText(page), other);
    await preview.filter({ hasText: 'other' }).waitFor();
    // Not where the tab before it was scrolled to (its end), but at its top,
    // where its cursor is; the preview follows.
    await page.locator('.cm-line', { hasText: /^other 1$/ }).waitFor();
    assert.equal(await page.locator('.cm-scroller').evaluate((e) => e.scrollTop), 0);
    assert.ok(await eventually(async () => (await page.locator('.preview-scroll').evaluate((e) => e.scrollTop)) < 100), 'the preview stays at the end');

    await page.getByRole('tab', { name: 'history-a.md *' }).click();
    await eventually(async () => (await editorText(page)) === long + 'added');
    // The preview is the returning tab's, built anew.
    await preview.filter({ hasText: 'line 300 added' }).waitFor();
    assert.doesNotMatch(await preview.textContent(), /other/);
    // Scrolled to the end as it was: the first line is out of view. The editor
    // scrolls when it next measures, a frame after its state came back.
    assert.ok(await eventually(async () => (await page.locator('.cm-line', { hasText: /^line 1$/ }).count()) === 0), 'line 1 still in view');
    const end = (long + 'added').length;
    assert.deepEqual(await selection(), { anchor: end, head: end - 3 });
    // Focused the editor's own way: a plain DOM focus lets the browser put its
    // caret on the first drawn line, which the editor may take for a click.
    await page.locator('.cm-content').evaluate((e) => (e.cmTile?.root?.view ?? e.cmView?.rootView?.view).focus());
    await page.keyboard.insertText('!');
    assert.equal(await editorText(page), long + 'ad!');
    // Each step undoes on its own: the edit after the return, then the one before the switch.
    await page.keyboard.press('Control+z');
    assert.equal(await editorText(page), long + 'added');
    assert.deepEqual(await selection(), { anchor: end, head: end - 3 });
    await page.keyboard.press('Control+z');
    assert.equal(await editorText(page), long);
    assert.deepEqual(problems, []);
  });

  it('replaces the welcome tab by the first file only while it is untouched, and never leaves no tab', { timeout: TEST_TIMEOUT_MS }, async () => {
    const first = file('first.md', 'first\n');
    const second = file('second.md', 'second\n');
    const { page, problems } = await openWorkspace();
    const dialog = page.getByRole('dialog');

    await typeAtEnd(page, 'scribble');
    await openThroughDialog(page, first);
    assert.deepEqual(await tabNames(page), ['Untitled *', 'first.md'], 'an edited welcome tab stays');
    assert.equal(await titleOnceSet('first.md - Tarnwick'), 'first.md - Tarnwick');

    // Closing a clean tab asks nothing; the one before it becomes active.
    await page.getByRole('tab', { name: 'first.md' }).locator('.close').click();
    assert.deepEqual(await tabNames(page), ['Untitled *']);
    // The only tab, discarded: a fresh welcome tab takes its place.
    await page.locator('.tab .close').click();
    await dialog.getByRole('button', { name: "Don't save" }).click();
    await page.getByRole('tab', { name: 'Untitled', exact: true }).waitFor();
    assert.doesNotMatch(await editorText(page), /scribble/);
    assert.match(await editorText(page), /^# Welcome to Tarnwick\n/);
    // The only tab, clean: closed without a question, a welcome tab again.
    await page.locator('.tab .close').click();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(await tabNames(page), ['Untitled']);

    // That fresh welcome tab is untouched, so the next file replaces it.
    await openThroughDialog(page, second);
    assert.deepEqual(await tabNames(page), ['second.md']);
    assert.equal(await titleOnceSet('second.md - Tarnwick'), 'second.md - Tarnwick');
    assert.deepEqual(config().recent_files.slice(0, 2), [second, first]);
    assert.equal(readFileSync(first, 'utf8'), 'first\n');
    assert.deepEqual(problems, []);
  });

  describe('save as', () => {
    const znxDocument = '---\ndoc_id: SOP-QM-001\nversion: "1.0"\ntitle: Reinigung\n---\n\n# Reinigung\n';
    const cases = [
      { name: 'proposes document.md for an untitled tab', text: 'plain\n', proposed: 'document.md', answer: 'plain.md', saved: 'plain.md' },
      {
        name: 'gives a name typed without extension the .md',
        text: 'typed\n',
        proposed: 'document.md',
        answer: 'notes',
        saved: 'notes.md',
      },
      {
        name: 'proposes the reference number of a ZNX document',
        text: znxDocument,
        proposed: 'SOP-QM-001.md',
        answer: 'SOP-QM-001.md',
        saved: 'SOP-QM-001.md',
      },
    ];
    for (const c of cases) {
      it(c.name, { timeout: TEST_TIMEOUT_MS }, async () => {
        const target = join(mkdtempSync(join(folder, 'save-as-')), c.answer);
        const saved = join(dirname(target), c.saved);
        const { page, problems } = await openWorkspace();
        await replaceText(page, c.text);
        await page.getByRole('tab', { name: 'Untitled *' }).waitFor();
        const dialogsBefore = (await server.state()).dialogs.length;
        await server.answerDialogs(target);
        await page.keyboard.press('Control+Shift+s');
        await page.getByRole('tab', { name: c.saved, exact: true }).waitFor();

        const asked = (await server.state()).dialogs.slice(dialogsBefore);
        assert.deepEqual(asked.map((d) => [d.kind, d.defaultName]), [['save', c.proposed]]);
        assert.equal(readFileSync(saved, 'utf8'), c.text);
        assert.equal(config().recent_files[0], saved);
        assert.ok(await eventually(() => config().whitelisted_paths.includes(dirname(saved))), 'the folder is allowed');
        assert.equal(await titleOnceSet(`${c.saved} - Tarnwick`), `${c.saved} - Tarnwick`);
        assert.equal(await page.locator('.status-bar .path').textContent(), saved);
        assert.deepEqual(problems, []);
      });
    }
  });

  it('saves once for one Ctrl+S press that arrives as a key and as a menu event', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('once-saved.md', 'start\n');
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path);
    await typeAtEnd(page, 'A');
    const calls = recordCalls(page);
    const saves = () => calls.filter((name) => name === 'SaveFile').length;

    // The native accelerator makes the program emit the menu event; the page sees the key too.
    await Promise.all([page.keyboard.press('Control+s'), page.evaluate(() => window.__tarnwickBridge.MenuSaveFile())]);
    await page.getByRole('tab', { name: 'once-saved.md', exact: true }).waitFor();
    await page.waitForTimeout(300);
    assert.equal(saves(), 1);
    assert.equal(readFileSync(path, 'utf8'), 'start\nA');
    assert.equal(await page.getByRole('status').count(), 1);

    // A press after the half second is a new request.
    await page.waitForTimeout(300);
    await typeAtEnd(page, 'B');
    await page.keyboard.press('Control+s');
    await page.getByRole('tab', { name: 'once-saved.md', exact: true }).waitFor();
    assert.equal(saves(), 2);
    assert.equal(readFileSync(path, 'utf8'), 'start\nAB');

    // An untitled tab: the pair asks for one file name, not two.
    await page.evaluate(() => window.__tarnwickBridge.MenuNewTab());
    await typeAtEnd(page, 'C');
    const dialogsBefore = (await server.state()).dialogs.length;
    const fresh = join(folder, 'from-pair.md');
    // One answer only: a second dialog would find none and fail the save.
    await server.answerDialogs(fresh);
    await page.waitForTimeout(500);
    await Promise.all([page.keyboard.press('Control+s'), page.evaluate(() => window.__tarnwickBridge.MenuSaveFile())]);
    await page.getByRole('tab', { name: 'from-pair.md' }).waitFor();
    await page.waitForTimeout(300);
    assert.equal((await server.state()).dialogs.length - dialogsBefore, 1);
    assert.match(readFileSync(fresh, 'utf8'), /C$/);
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.deepEqual(config().recent_files.slice(0, 2), [fresh, path]);
    assert.deepEqual(problems, []);
  });

  it('is used with the keyboard alone: open, edit, save, switch and close tabs, open and leave the dialogs', { timeout: 60_000 }, async () => {
    const first = file('keys-a.md', '# Keys A\n\nfirst\n');
    const second = file('keys-b.md', '# Keys B\n');
    const { page, problems } = await openWorkspace();
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        return {
          role: element?.getAttribute('role') ?? element?.tagName.toLowerCase(),
          name: element?.getAttribute('aria-label') ?? element?.textContent?.trim(),
          inEditor: !!element?.closest('.cm-content'),
          inDialog: !!element?.closest('[role="dialog"]'),
        };
      });
    const dialog = page.getByRole('dialog');

    // Ctrl+O is the native menu's: it sends the menu event, as here.
    for (const path of [first, second]) {
      await server.answerDialogs(path);
      await shellEvent(page, 'menu-open-file');
      await page.getByRole('tab', { name: basename(path) }).waitFor();
    }
    // (Tabs an earlier flow left unsaved may come back before them.)
    assert.deepEqual((await tabNames(page)).slice(-2), ['keys-a.md', 'keys-b.md']);

    // The tab bar is one Tab stop (the active tab); the editor's toolbar is the next one, then the text.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), { role: 'tab', name: 'keys-b.md', inEditor: false, inDialog: false });
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('tab', { name: 'keys-a.md', selected: true }).waitFor();
    assert.equal((await focused()).name, 'keys-a.md');
    await page.keyboard.press('Tab');
    assert.match((await focused()).name, /^B – Bold/, 'the editor toolbar');
    await page.keyboard.press('ArrowRight');
    assert.match((await focused()).name, /^I – Italic/);
    // A pop-up menu at the end of the toolbar: opened with Enter, left with Escape.
    await page.keyboard.press('End');
    const menuButton = (await focused()).name;
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor();
    assert.equal((await focused()).role, 'menuitem');
    await page.keyboard.press('ArrowDown');
    assert.equal((await focused()).role, 'menuitem');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.equal((await focused()).name, menuButton, 'Escape gives the focus back to the menu button');
    await page.keyboard.press('Tab');
    assert.equal((await focused()).inEditor, true);

    // Edit and save; asked for less motion, the toast appears without sliding.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.keyboard.press('Control+End');
    await page.keyboard.type('typed by keys');
    await page.getByRole('tab', { name: 'keys-a.md *' }).waitFor();
    await page.keyboard.press('Control+s');
    await page.getByRole('status').filter({ hasText: 'File saved' }).waitFor();
    assert.equal(await page.locator('.toast').evaluate((e) => getComputedStyle(e).animationName), 'none');
    assert.equal(readFileSync(first, 'utf8'), '# Keys A\n\nfirst\ntyped by keys');

    // Ctrl+Tab and Ctrl+Shift+Tab go round the tabs.
    await page.keyboard.press('Control+Tab');
    await page.getByRole('tab', { name: 'keys-b.md', selected: true }).waitFor();
    await page.keyboard.press('Control+Shift+Tab');
    await page.getByRole('tab', { name: 'keys-a.md', selected: true }).waitFor();
    await page.keyboard.press('Control+Tab');
    await page.getByRole('tab', { name: 'keys-b.md', selected: true }).waitFor();

    // Dialogs keep the focus while open and give it back when left.
    await page.locator('.cm-content').focus();
    await page.keyboard.press('Control+Shift+f');
    await dialog.getByRole('heading', { name: 'Insert form field' }).waitFor();
    assert.equal((await focused()).inDialog, true, 'the field dialog has the focus');
    for (let i = 0; i < 12; i++) await page.keyboard.press('Tab');
    assert.equal((await focused()).inDialog, true, 'Tab stays in the dialog');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await focused()).inEditor, true);

    await shellEvent(page, 'menu-about');
    await page.getByRole('dialog', { name: 'About Tarnwick' }).waitFor();
    assert.deepEqual(await focused(), { role: 'button', name: 'Close', inEditor: false, inDialog: true });
    await page.keyboard.press('Tab');
    assert.equal((await focused()).name, 'Close', 'a single button keeps the focus');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await focused()).inEditor, true);

    await shellEvent(page, 'menu-new-from-template');
    await page.getByRole('dialog', { name: 'New document from a template' }).waitFor();
    assert.equal((await focused()).inDialog, true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await focused()).inEditor, true);

    // Ctrl+W asks about unsaved text; the question's buttons go round with Tab.
    await page.keyboard.type('!');
    await page.keyboard.press('Control+w');
    await dialog.getByText('“keys-b.md” has unsaved changes. Save them?').waitFor();
    assert.equal((await focused()).name, 'Save');
    await page.keyboard.press('Tab');
    assert.equal((await focused()).name, 'Cancel');
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focused()).name, 'Save');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await focused()).inEditor, true);
    assert.deepEqual((await tabNames(page)).slice(-2), ['keys-a.md', 'keys-b.md *']);
    await page.keyboard.press('Control+w');
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focused()).name, "Don't save");
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual((await tabNames(page)).slice(-1), ['keys-a.md']);

    // Delete closes the focused tab; the focus stays in the tab bar.
    await page.getByRole('tab', { name: 'keys-a.md' }).focus();
    await page.keyboard.press('Delete');
    await page.getByRole('tab', { name: 'keys-a.md' }).waitFor({ state: 'detached' });
    assert.equal((await focused()).role, 'tab', 'the focus stays in the tab bar');

    // The preview takes the focus and scrolls with the keys.
    const long = file('keys-long.md', `# Long\n\n${Array.from({ length: 150 }, (_, i) => `Paragraph ${i}.`).join('\n\n')}\n`);
    await server.answerDialogs(long);
    await shellEvent(page, 'menu-open-file');
    await page.getByRole('tab', { name: 'keys-long.md', selected: true }).waitFor();
    const preview = page.locator('.preview-scroll');
    await page.locator('.preview-scroll[aria-busy="false"]', { hasText: 'Paragraph 149.' }).waitFor();
    await preview.focus();
    await page.keyboard.press('End');
    await eventually(async () => (await preview.evaluate((e) => e.scrollTop)) > 0);
    assert.ok((await preview.evaluate((e) => e.scrollTop)) > 0, 'End scrolls the preview');
    assert.deepEqual(problems, []);
  });

  describe('bad input', () => {
    it('keeps the text and the unsaved mark when saving fails', { timeout: TEST_TIMEOUT_MS }, async () => {
      const place = mkdtempSync(join(folder, 'vanishing-'));
      const path = join(place, 'gone.md');
      writeFileSync(path, 'before\n');
      const { page, problems } = await openWorkspace();
      await openThroughDialog(page, path);
      await typeAtEnd(page, 'precious');
      rmSync(place, { recursive: true });

      // Save to the file's own folder, which no longer exists.
      await page.keyboard.press('Control+s');
      await page.getByRole('alert').filter({ hasText: 'Failed to save file' }).waitFor();
      assert.deepEqual(await tabNames(page), ['gone.md *']);
      assert.equal(await titleOnceSet('gone.md * - Tarnwick'), 'gone.md * - Tarnwick');
      assert.equal(await editorText(page), 'before\nprecious');
      assert.ok(!existsSync(place));

      // Save as into a folder that does not exist: the tab keeps its own path.
      await page.waitForTimeout(500);
      await server.answerDialogs(join(folder, 'no-such-folder', 'x.md'));
      await page.keyboard.press('Control+Shift+s');
      await page.getByRole('alert').filter({ hasText: 'Failed to save file' }).waitFor();
      assert.deepEqual(await tabNames(page), ['gone.md *']);
      assert.equal(await page.locator('.status-bar .path').textContent(), path);

      // Nothing was lost: once the folder is back, the same tab saves all of it.
      mkdirSync(place);
      await page.waitForTimeout(500);
      await page.keyboard.press('Control+s');
      await page.getByRole('tab', { name: 'gone.md', exact: true }).waitFor();
      assert.equal(readFileSync(path, 'utf8'), 'before\nprecious');
      assert.equal(config().recent_files[0], path);
      // The program's reasons go to the console, for the developer.
      assert.equal(problems.length, 2, problems.join('\n'));
      assert.ok(problems.every((p) => /saving failed: .*No such file or directory/.test(p)), problems.join('\n'));
    });

    it('skips dropped files it cannot read and counts only the opened ones', { timeout: TEST_TIMEOUT_MS }, async () => {
      const readable = file('readable.md', 'fine\n');
      const directory = join(folder, 'a-folder.md');
      mkdirSync(directory, { recursive: true });
      const { page, problems } = await openWorkspace();
      await shellEvent(page, 'files-dropped', [join(folder, 'missing.md'), directory, readable]);
      await page.getByRole('status').filter({ hasText: 'Loaded 1 files' }).waitFor();
      assert.deepEqual(await tabNames(page), ['readable.md']);
      // The two failures are reported on the console, nowhere else.
      assert.equal(problems.length, 2, problems.join('\n'));
      assert.ok(problems.every((p) => /reading the dropped file/.test(p)), problems.join('\n'));

      // Nothing readable at all: no toast, the welcome tab stays.
      const second = await openWorkspace();
      await shellEvent(second.page, 'files-dropped', [directory, 42, null]);
      await second.page.waitForTimeout(300);
      assert.equal(await second.page.getByRole('status').count(), 0);
      assert.deepEqual(await tabNames(second.page), ['Untitled']);
    });

    it('ignores a language or theme the page does not know', { timeout: TEST_TIMEOUT_MS }, async () => {
      const { page, problems } = await openWorkspace({ colorScheme: 'dark' });
      const workspace = page.locator('.workspace');
      const stored = () => page.evaluate(() => localStorage.getItem('tarnwick_theme'));
      await shellEvent(page, 'set-theme', 'light');
      await page.locator('.workspace.theme-light').waitFor();
      for (const value of ['purple', 'Dark', '', 42, null, ['dark']]) {
        await shellEvent(page, 'set-theme', value);
        await shellEvent(page, 'set-locale', value);
      }
      for (const value of ['xx', 'EN', 'de-DE', 'es ']) await shellEvent(page, 'set-locale', value);
      await page.waitForTimeout(300);
      assert.match(await workspace.getAttribute('class'), /theme-light/);
      assert.equal(await stored(), 'light');
      await page.locator('.status-bar', { hasText: 'words' }).waitFor();
      assert.equal((await server.state()).menu[0].label, 'File');
      // A valid value still works afterwards.
      await shellEvent(page, 'set-theme', 'auto');
      await page.locator('.workspace.theme-dark').waitFor();
      assert.equal(await stored(), 'auto');
      assert.deepEqual(problems, []);
    });

    it('works with its defaults when local storage throws', { timeout: TEST_TIMEOUT_MS }, async () => {
      const { page, problems } = await openWorkspace({
        colorScheme: 'dark',
        prepare: (c) =>
          c.addInitScript(() => {
            // As a locked-down web view does: every use of the store fails.
            const refuse = () => {
              throw new DOMException('storage is disabled', 'SecurityError');
            };
            Object.defineProperty(window, 'localStorage', { configurable: true, get: refuse });
          }),
        ready: async (p) => {
          await p.getByRole('tab', { name: 'Untitled' }).waitFor();
          await p.evaluate(() => window.__tarnwickBridge.eventsConnected());
        },
      });
      const workspace = page.locator('.workspace');
      // Defaults: the theme follows the system, the editor is shown.
      assert.match(await workspace.getAttribute('class'), /theme-dark/);
      await page.locator('.cm-content').waitFor();
      const themeButton = page.getByRole('button', { name: /^Toggle App Theme/ });
      assert.equal(await themeButton.getAttribute('title'), 'Toggle App Theme (System Default)');

      // Changes still apply for as long as the page is open.
      await themeButton.click();
      await themeButton.click();
      assert.match(await workspace.getAttribute('class'), /theme-light/);
      await page.locator('.preview-scroll').click();
      await page.keyboard.press('Control+e');
      await page.locator('.editor-pane').waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Edit' }).click();
      await typeAtEnd(page, 'still editing');
      await page.getByRole('tab', { name: 'Untitled *' }).waitFor();
      assert.deepEqual(problems, []);
    });

    it('opens, edits and saves a 5 MB file', { timeout: 90_000 }, async () => {
      const line = 'Lorem ipsum dolor sit amet, tarnwick edits long files.';
      const lines = Array.from({ length: 100_000 }, (_, i) => (i % 50 === 0 ? `## Part ${i / 50}` : line));
      const text = `${lines.join('\n')}\n`;
      assert.ok(text.length > 5_000_000);
      const path = file('large.md', text);
      const words = text.trim().split(/\s+/).length;
      const { page, problems } = await openWorkspace();
      await openThroughDialog(page, path);
      await page.locator('.status-bar', { hasText: `${words} words` }).waitFor({ timeout: 20_000 });
      assert.equal(await characters(page), text.length);

      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('the end');
      await page.getByRole('tab', { name: 'large.md *' }).waitFor();
      await page.locator('.status-bar', { hasText: `${words + 2} words` }).waitFor();
      await page.keyboard.press('Control+s');
      await page.getByRole('tab', { name: 'large.md', exact: true }).waitFor({ timeout: 20_000 });
      assert.equal(readFileSync(path, 'utf8'), `${text}the end`);
      assert.equal(config().recent_files[0], path);
      assert.deepEqual(problems, []);
    });
  });

  it('asks once about unsaved tabs when the window closes, then ends the program', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('quit.md', 'kept\n');
    const { page } = await openWorkspace();
    await openThroughDialog(page, path);
    await typeAtEnd(page, 'one');
    await page.evaluate(() => window.__tarnwickBridge.MenuNewTab());
    await page.getByRole('tab', { name: 'Untitled' }).waitFor();
    await typeAtEnd(page, ' two');
    await page.getByRole('tab', { name: 'Untitled *' }).waitFor();
    const untitledText = await editorText(page);

    const dialog = page.getByRole('dialog');
    await shellEvent(page, 'app-close-requested');
    await dialog.getByText('2 documents have unsaved changes. Save them?').waitFor();
    // Save: the file is written, then the save dialog of the untitled tab is
    // cancelled, and the program stays with nothing lost.
    const dialogsBefore = (await server.state()).dialogs.length;
    await server.answerDialogs('');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const saveDialogs = await eventually(async () => {
      const asked = (await server.state()).dialogs.slice(dialogsBefore);
      return asked.length > 0 && asked;
    });
    assert.deepEqual(
      saveDialogs.map((d) => [d.kind, d.defaultName]),
      [['save', 'document.md']],
    );
    assert.equal(readFileSync(path, 'utf8'), 'kept\none');
    assert.equal(config().recent_files[0], path);
    assert.deepEqual(await tabNames(page), ['quit.md', 'Untitled *']);
    assert.equal(await page.getByRole('tab', { selected: true }).locator('.label').textContent(), 'Untitled *');
    assert.equal(await editorText(page), untitledText);
    // The page tells the shell its new title on its own time.
    const title = await eventually(async () => {
      const now = (await server.state()).title;
      return now === 'Untitled * - Tarnwick' && now;
    });
    assert.equal(title, 'Untitled * - Tarnwick', `the program still runs (title: ${(await server.state()).title})`);

    // Don't save closes the program. The guard may still be finishing the
    // save-as just cancelled (its answer can arrive after the title): a close
    // request meanwhile is dropped, so it is asked again until answered.
    const single = dialog.getByText('“Untitled” has unsaved changes. Save them?');
    for (let attempt = 1; ; attempt++) {
      await shellEvent(page, 'app-close-requested');
      const shown = await single.waitFor({ timeout: 2000 }).then(
        () => true,
        () => false,
      );
      if (shown) break;
      assert.ok(attempt < 5, 'no question about the untitled tab after five close requests');
    }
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
