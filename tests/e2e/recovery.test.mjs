// Never losing text, in a real browser against the real program in `serve`
// mode: texts an ended program left in the recovery journal are offered and
// restored, a reloaded page gets its unsaved tabs back, a file another
// program changed is not overwritten without asking, and a failed save keeps
// the tab's text.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { editorText, eventually, expectAccessible, launchBrowser, newWorkspacePage, startServe, tabNames, writeFixture } from './harness.mjs';

const TEST_TIMEOUT_MS = 60_000;
/** A folder for screenshots of the dialogs, to look at; none are taken without it. */
const shots = process.env.TARNWICK_SHOTS;
const screenshot = (page, name) => (shots ? page.screenshot({ path: join(shots, name) }) : undefined);

describe('never losing text', { timeout: 300_000 }, () => {
  let server;
  let browser;
  let context;
  let folder;
  let journal;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-rec-'));
    journal = join(server.home, '.local/state/tarnwick/recovery');
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  /**
   * A fresh page. The program lives on between tests, so what earlier pages
   * left unsaved is removed from its journal first (unless `keepJournal`),
   * or the new page would take it back.
   */
  async function openWorkspace({ keepJournal = false } = {}) {
    await context?.close();
    if (!keepJournal) for (const e of journalEntries()) rmSync(join(journal, e.folder, e.name));
    let page;
    let problems;
    ({ context, page, problems } = await newWorkspacePage(browser, server, { timeout: 15_000, keepJournal: true }));
    return { page, problems };
  }

  const file = (name, content) => writeFixture(folder, name, content);

  async function typeAtEnd(page, text) {
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  }

  async function openThroughDialog(page, path, name) {
    await server.answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name }).waitFor();
  }

  /** Every entry file in the journal, as {folder, name, entry}. */
  function journalEntries() {
    if (!existsSync(journal)) return [];
    const out = [];
    for (const dir of readdirSync(journal)) {
      for (const name of readdirSync(join(journal, dir))) {
        if (!name.endsWith('.json')) continue;
        out.push({ folder: dir, name, entry: JSON.parse(readFileSync(join(journal, dir, name), 'utf8')) });
      }
    }
    return out;
  }

  it('offers what an ended program left: one discarded, the rest restored dirty, the files untouched', { timeout: TEST_TIMEOUT_MS }, async () => {
    const onDisk = file('a.md', '# A\n\nas saved\n');
    // A program that ended without cleaning up: its folder, its lock (held by nobody) and two entries.
    const dead = join(journal, '999999-0badf00d');
    mkdirSync(dead, { recursive: true, mode: 0o700 });
    writeFileSync(join(dead, 'lock'), '');
    const entry = (tab, path, title, content, time) =>
      writeFileSync(join(dead, `${tab}.json`), JSON.stringify({ version: 1, tab, path, title, time, content }), { mode: 0o600 });
    entry('t1', onDisk, 'a.md', '# A\n\nas saved\ntyped before the crash\n', Date.UTC(2026, 11, 16, 9, 30));
    entry('t2', '', 'Untitled', 'a note never saved\nsecond line', Date.UTC(2026, 11, 16, 9, 31));

    const { page, problems } = await openWorkspace({ keepJournal: true });
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('heading', { name: 'Recover unsaved texts' }).waitFor();
    const rows = dialog.locator('li');
    assert.equal(await rows.count(), 2);
    await rows.filter({ hasText: 'a.md' }).getByText('# A').waitFor();
    await rows.filter({ hasText: 'a note never saved' }).waitFor();
    assert.deepEqual(await dialog.locator('.buttons button').allTextContents(), ['Discard all', 'Restore all']);
    await screenshot(page, 'recovery-dialog.png');
    await expectAccessible(page, 'the recovery dialog');

    // Decided with the keys alone: the focus starts on Restore all and stays in the dialog as rows go.
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    assert.equal(await focused(), 'Restore all');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Discard');
    assert.equal(
      await page.evaluate(() => document.getElementById(document.activeElement.getAttribute('aria-describedby')).textContent),
      'Untitled',
      'the row button says which text it is about',
    );
    await page.keyboard.press('Escape');
    assert.equal(await rows.count(), 2, 'Escape decides nothing');
    await page.keyboard.press('Enter');
    assert.equal(await rows.count(), 1);
    assert.equal(await focused(), 'Discard', 'the focus goes to the row that is left');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('li')?.textContent.includes('a.md')), true);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Restore all');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await tabNames(page), ['a.md *']);
    assert.equal(await editorText(page), '# A\n\nas saved\ntyped before the crash\n');
    assert.equal(readFileSync(onDisk, 'utf8'), '# A\n\nas saved\n', 'the file is not touched until saved');
    // The ended program's folder is gone; the restored tab is journaled by this one.
    assert.ok(await eventually(() => !existsSync(dead)), 'the taken-over folder is removed');
    const mine = await eventually(() => journalEntries().find((e) => e.entry.path === onDisk));
    assert.ok(mine, 'the restored tab has an entry of its own');
    assert.equal(mine.entry.content, '# A\n\nas saved\ntyped before the crash\n');

    // Saving ends the entry.
    await page.keyboard.press('Control+s');
    await page.getByRole('status').filter({ hasText: 'File saved' }).waitFor();
    assert.equal(readFileSync(onDisk, 'utf8'), '# A\n\nas saved\ntyped before the crash\n');
    assert.ok(await eventually(() => journalEntries().length === 0), 'no entry after the save');
    assert.deepEqual(problems, []);
  });

  it('journals typing after a second and gives the tabs back when the page is reloaded', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('b.md', 'b on disk\n');
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path, 'b.md');
    await typeAtEnd(page, 'typed into b');
    const written = await eventually(() => journalEntries().find((e) => e.entry.path === path));
    assert.ok(written, 'the typed text reaches the journal');
    assert.equal(written.entry.content, 'b on disk\ntyped into b');

    // The page goes away without a word (as when its process dies) and comes back.
    await page.reload();
    await page.getByRole('status').filter({ hasText: 'your unsaved tabs have been restored' }).waitFor();
    assert.deepEqual(await tabNames(page), ['b.md *']);
    assert.equal(await editorText(page), 'b on disk\ntyped into b');
    assert.equal(await page.getByRole('dialog').count(), 0, 'own texts come back without a question');
    assert.equal(readFileSync(path, 'utf8'), 'b on disk\n');

    // Undone to the saved text: the entry goes.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText('b on disk\n');
    assert.ok(await eventually(() => journalEntries().length === 0), 'no entry for a text equal to the file');
    assert.deepEqual(problems, []);
  });

  it('asks before saving over a file another program changed; Cancel keeps both, Overwrite writes', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('c.md', 'ours\n');
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path, 'c.md');
    await typeAtEnd(page, 'edited');
    writeFileSync(path, 'theirs, written meanwhile\n');

    const dialog = page.getByRole('dialog');
    await page.keyboard.press('Control+s');
    await dialog.getByRole('heading', { name: 'Changed on disk' }).waitFor();
    assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['Overwrite', 'Save as…', 'Show other version', 'Cancel']);
    await screenshot(page, 'changed-on-disk.png');
    // Enter gives the focused answer, which is the harmless one.
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(readFileSync(path, 'utf8'), 'theirs, written meanwhile\n');
    assert.deepEqual(await tabNames(page), ['c.md *']);
    assert.equal(await editorText(page), 'ours\nedited');

    // The other version beside ours.
    await page.waitForTimeout(600);
    await page.keyboard.press('Control+s');
    await dialog.getByRole('button', { name: 'Show other version' }).click();
    await page.getByRole('tab', { name: 'c.md (on disk)' }).waitFor();
    assert.equal(await editorText(page), 'theirs, written meanwhile\n');

    await page.getByRole('tab', { name: 'c.md *' }).click();
    await page.waitForTimeout(600);
    await page.keyboard.press('Control+s');
    await dialog.getByRole('button', { name: 'Overwrite' }).click();
    await page.getByRole('status').filter({ hasText: 'File saved' }).waitFor();
    assert.equal(readFileSync(path, 'utf8'), 'ours\nedited');
    assert.deepEqual(problems, []);
  });

  it('reloads a clean tab whose file changed when the window comes back', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('d.md', 'first version\n');
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path, 'd.md');
    writeFileSync(path, 'second version, longer\n');
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    await page.getByRole('status').filter({ hasText: 'was changed on disk and has been reloaded' }).waitFor();
    assert.equal(await editorText(page), 'second version, longer\n');
    assert.deepEqual(await tabNames(page), ['d.md']);

    rmSync(path);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    // A note that something is wrong: an alert, as every error toast is.
    await page.getByRole('alert').filter({ hasText: 'was deleted or moved' }).waitFor();
    assert.deepEqual(await tabNames(page), ['d.md *']);
    assert.deepEqual(problems, []);
  });

  it('keeps the tab dirty and the file whole when a save fails', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('e.md', 'e as saved\n');
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path, 'e.md');
    await typeAtEnd(page, 'not yet saved');
    // The file's folder is replaced by something else meanwhile: the save cannot succeed.
    const moved = join(folder, 'e-moved.md');
    writeFileSync(moved, readFileSync(path));
    rmSync(path);
    mkdirSync(path);
    await page.keyboard.press('Control+s');
    await page.getByRole('alert').filter({ hasText: 'Failed to save file' }).waitFor();
    assert.deepEqual(await tabNames(page), ['e.md *']);
    assert.equal(await editorText(page), 'e as saved\nnot yet saved');
    assert.deepEqual(readdirSync(path), [], 'nothing was written into what the name now is');
    // The failure is reported on the console, as every failed shell call is.
    assert.ok(problems.every((p) => p.includes('saving failed') || p.includes('SaveFile')), problems.join('\n'));
  });
});
