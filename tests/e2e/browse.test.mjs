// The browse window in a real browser against the real program in `serve`
// mode, on the fixture folder tests/browse/docs: tree, links, history, folder
// pages, search, the register, the stored sidebar width; and folders holding
// entries that are not plain files (a named pipe, a socket, a device link).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { expectAccessible, launchBrowser, newWorkspacePage, operationId, repository, startServe } from './harness.mjs';

const TEST_TIMEOUT_MS = 60_000;
const DOCS = join(repository, 'tests/browse/docs');

describe('browse window', { timeout: 400_000 }, () => {
  let server;
  let browser;
  let context;
  let folder;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-browse-'));
    // As the workspace does before it opens a browse window: the folder's
    // images may be shown.
    assert.equal((await call('AddPathToWhitelist', DOCS)).ok, true);
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  /** One call of an operation through the program's bridge, as the page makes it. */
  async function call(name, ...args) {
    const response = await fetch(`${server.origin}/__bridge/call`, {
      method: 'POST',
      headers: { 'X-Tarnwick-Token': server.token },
      body: JSON.stringify({ id: operationId(name), name, args }),
      signal: AbortSignal.timeout(10_000),
    });
    return response.json();
  }

  /** A fresh page on the browse window of `root`; `stored` is put in local storage first. */
  async function openBrowse(root, path = 'index.md', stored = {}) {
    await context?.close();
    const query = `&browse=${encodeURIComponent(root)}${path === null ? '' : `&path=${encodeURIComponent(path)}`}`;
    let page;
    let problems;
    ({ context, page, problems } = await newWorkspacePage(browser, server, {
      context: { viewport: { width: 1280, height: 860 } },
      timeout: 15_000,
      query,
      prepare: (_, p) =>
        p.addInitScript((values) => {
          for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
        }, stored),
      ready: (p) => p.locator('section.doc').waitFor(),
    }));
    return { page, problems };
  }

  const urlPath = (page) => new URL(page.url()).searchParams.get('path');
  const content = (page) => page.locator('section.doc');

  it('shows the tree and a document whose links are repaired, resolved and marked', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openBrowse(DOCS);
    await content(page).getByRole('heading', { name: 'Handbuch', level: 1 }).waitFor();
    const tree = page.getByRole('navigation', { name: 'Inhaltsverzeichnis' });
    await tree.getByRole('treeitem', { name: 'Installation' }).waitFor();
    assert.equal(await page.title(), 'Handbuch — Tarnwick Browse');
    await expectAccessible(page, 'the browse window');

    // The tree is one Tab stop; the arrow keys go through its items and open a folder.
    const items = tree.getByRole('treeitem');
    const focusedItem = () => page.evaluate(() => document.activeElement?.getAttribute('role'));
    await items.first().focus();
    assert.equal(await tree.locator('[role="treeitem"][tabindex="0"]').count(), 1);
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedItem(), 'treeitem');
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement?.title), await items.last().getAttribute('title'));

    // Anchors: a near miss is rewritten to the heading's id, a missing one breaks.
    const doc = content(page);
    await doc.locator('a.broken-link[data-broken="fehlt.md"]').waitFor();
    assert.equal(await doc.getByRole('link', { name: 'Einleitung' }).getAttribute('href'), '#einleitung');
    const anchor = doc.locator('a[data-broken="#gibt-es-nicht"]');
    assert.equal(await anchor.getAttribute('title'), 'Anker nicht gefunden: #gibt-es-nicht');
    assert.equal(await anchor.getAttribute('aria-disabled'), 'true');
    assert.equal(await anchor.getAttribute('href'), null);
    // The PDF beside the document is a download through the local-resource route.
    const pdf = doc.locator('a', { hasText: 'Handbuch als PDF' });
    assert.equal(await pdf.getAttribute('href'), `/local-resource?path=${encodeURIComponent(`${DOCS}/assets/manual.pdf`)}`);
    assert.equal(await pdf.getAttribute('download'), 'manual.pdf');
    // Links out of the folder are broken with the shell's reason; web links are marked.
    assert.equal(await doc.locator('a[data-broken="../geheim.md"]').getAttribute('title'), 'Ziel außerhalb des Verzeichnisses');
    assert.match(await doc.locator('.broken-img').textContent(), /^Bild nicht gefunden: Fehlt/);
    const web = doc.locator('a.external-link');
    assert.equal(await web.getAttribute('rel'), 'nofollow noopener noreferrer');
    await web.click();
    const confirm = page.getByRole('dialog', { name: 'Externer Link' });
    await confirm.getByText('https://example.org/seite', { exact: true }).waitFor();
    await expectAccessible(page, 'the browse window\'s link dialog');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Extern öffnen');
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });

  it('goes back and forward through the history, also with Alt+Left and Alt+Right', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page } = await openBrowse(DOCS);
    const doc = content(page);
    await doc.locator('a[data-md="getting-started/install.md"]').click();
    await doc.getByRole('heading', { name: 'Installation', level: 1 }).waitFor();
    assert.equal(urlPath(page), 'getting-started/install.md');
    const active = page.locator('nav [aria-current="page"]');
    assert.equal(await active.textContent(), 'Installation');

    await page.getByRole('treeitem', { name: 'Alpha' }).click();
    await doc.getByRole('heading', { name: 'Alpha' }).waitFor();
    assert.equal(urlPath(page), 'alpha.md');

    await page.getByRole('button', { name: 'Zurück' }).click();
    await doc.getByRole('heading', { name: 'Installation', level: 1 }).waitFor();
    await page.keyboard.press('Alt+ArrowLeft');
    await doc.getByRole('heading', { name: 'Handbuch', level: 1 }).waitFor();
    assert.equal(urlPath(page), 'index.md');
    await page.keyboard.press('Alt+ArrowRight');
    await doc.getByRole('heading', { name: 'Installation', level: 1 }).waitFor();
    assert.equal(urlPath(page), 'getting-started/install.md');

    // The information dialog and the line-height presets.
    await page.getByRole('button', { name: 'Dokumentinfo anzeigen' }).click();
    const info = page.getByRole('dialog', { name: 'Dokumentinfo' });
    await info.getByText('getting-started/install.md', { exact: true }).waitFor();
    await info.getByText('ca. 1 Min.').waitFor();
    await expectAccessible(page, 'the browse window\'s information dialog');
    await page.keyboard.press('Escape');
    await info.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Kompakt' }).click();
    await page.getByRole('button', { name: 'Komfort' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-line-height')), 'comfortable');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--lh-body')), '1.6');
  });

  it('shows the listing of a folder without index and opens its entries', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page } = await openBrowse(DOCS, 'qm');
    const doc = content(page);
    await doc.getByRole('heading', { name: 'Qm', level: 1 }).waitFor();
    assert.ok(await doc.locator('.vdir').count());
    await doc.locator('a[data-md="qm/sop-qm-002.md"]').click();
    await doc.getByRole('heading', { name: 'Wareneingang prüfen', level: 1 }).waitFor();
    assert.equal(urlPath(page), 'qm/sop-qm-002.md');
    // A folder with nothing to show: the error box, and trying again keeps it.
    const empty = join(folder, 'leer');
    mkdirSync(empty, { recursive: true });
    await page.goto(`${server.url}&browse=${encodeURIComponent(empty)}`);
    const alert = page.getByRole('alert');
    await alert.getByText('Dokument konnte nicht geladen werden.').waitFor();
    assert.match(await alert.textContent(), /"index\.md" konnte nicht geladen werden \(/);
    await alert.getByRole('button', { name: 'Erneut versuchen' }).click();
    await alert.getByText('Dokument konnte nicht geladen werden.').waitFor();
    // A missing document: the first document of the tree is shown instead.
    await page.goto(`${server.url}&browse=${encodeURIComponent(DOCS)}&path=fehlt.md`);
    await doc.getByRole('heading', { level: 1 }).first().waitFor();
    assert.notEqual(urlPath(page), 'fehlt.md');
  });

  it('searches with Ctrl+K and opens a result; Alt+Left in the search field stays there', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page } = await openBrowse(DOCS);
    await content(page).getByRole('heading', { name: 'Handbuch', level: 1 }).waitFor();
    await page.keyboard.press('Control+k');
    const dialog = page.getByRole('dialog', { name: 'Dokumente durchsuchen' });
    const input = dialog.getByRole('searchbox');
    await input.waitFor();
    await dialog.getByText('Titel, Dateinamen und Volltext werden durchsucht — Fuzzy inklusive.').waitFor();
    await input.pressSequentially('Wareneingang');
    const result = dialog.getByRole('option').filter({ hasText: 'qm/sop-qm-002.md' });
    await result.waitFor();
    assert.equal(await result.locator('mark').first().textContent(), 'Wareneingang');
    await expectAccessible(page, 'the browse window\'s search dialog');
    // Alt+Left moves the cursor in the field instead of going back.
    await page.keyboard.press('Alt+ArrowLeft');
    await page.waitForTimeout(300);
    assert.equal(urlPath(page), 'index.md');
    assert.ok(await dialog.isVisible());
    await input.fill('qqxyzzy');
    await dialog.getByText('Keine Treffer für „qqxyzzy“.').waitFor();
    await input.fill('Wareneingang');
    await result.waitFor();
    await page.keyboard.press('Enter');
    await content(page).getByRole('heading', { name: 'Wareneingang prüfen', level: 1 }).waitFor();
    assert.equal(await dialog.count(), 0);
    assert.equal(urlPath(page), 'qm/sop-qm-002.md');
  });

  it('filters the register by kind and opens a document from it', { timeout: TEST_TIMEOUT_MS }, async () => {
    // Twelve ZNX documents, three of them standard operating procedures.
    const root = join(folder, 'register');
    const kinds = ['SOP', 'SOP', 'SOP', 'VA', 'VA', 'VA', 'VA', 'FB', 'FB', 'FB', 'INFO', 'INFO'];
    kinds.forEach((kind, i) => {
      const id = `${kind}-QM-${String(i + 1).padStart(3, '0')}`;
      mkdirSync(root, { recursive: true });
      writeFileSync(join(root, `${id}.md`), `---\ndoc_id: ${id}\nversion: "1.0"\ntitle: Dokument ${i + 1}\n---\n\n# Dokument ${i + 1}\n`);
    });
    writeFileSync(join(root, 'index.md'), '# Register\n');
    const { page } = await openBrowse(root);
    await page.getByRole('button', { name: 'Dokumente', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Dokumente' });
    await dialog.getByText('12 von 12').waitFor();
    await dialog.getByRole('combobox', { name: 'Art' }).selectOption({ label: 'Standardarbeitsanweisung (SOP)' });
    await dialog.getByText('3 von 12').waitFor();
    await expectAccessible(page, 'the browse window\'s documents dialog');
    await dialog.getByRole('searchbox').fill('dokument 2');
    await dialog.getByText('1 von 12').waitFor();
    await dialog.getByRole('button', { name: 'Dokument 2' }).click();
    await content(page).getByRole('heading', { name: 'Dokument 2', level: 1 }).waitFor();
    assert.equal(await dialog.count(), 0);
    assert.equal(urlPath(page), 'SOP-QM-002.md');
  });

  it('limits the stored sidebar width and keeps the hidden state', { timeout: TEST_TIMEOUT_MS }, async () => {
    for (const [stored, width] of [
      ['900', 520],
      ['abc', 280],
    ]) {
      const { page } = await openBrowse(DOCS, 'index.md', { 'tarnwick-sidebar-width': stored });
      const nav = page.getByRole('navigation', { name: 'Inhaltsverzeichnis' });
      assert.equal(Math.round((await nav.boundingBox()).width), width, `stored ${stored}`);
      assert.equal(await page.getByRole('slider').getAttribute('aria-valuenow'), String(width));
    }
    const { page } = await openBrowse(DOCS);
    const slider = page.getByRole('slider');
    await slider.focus();
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-sidebar-width')), '520');
    await page.keyboard.press('Shift+ArrowLeft');
    assert.equal(await slider.getAttribute('aria-valuenow'), '470');
    await page.getByRole('button', { name: 'Verzeichnis ausblenden' }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-sidebar-hidden')), '1');
    await page.reload();
    await page.getByRole('button', { name: 'Verzeichnis einblenden' }).click();
    await page.getByRole('navigation', { name: 'Inhaltsverzeichnis' }).waitFor();
  });

  it('leaves out a named pipe, a socket and a device link, and refuses to read them', { timeout: TEST_TIMEOUT_MS }, async () => {
    const root = join(folder, 'special');
    mkdirSync(root, { recursive: true });
    writeFileSync(join(root, 'index.md'), '# Start\n\nfalle hier nicht\n');
    execFileSync('mkfifo', [join(root, 'pipe.md')]);
    // A link to an endless device: inside the root where the system lets us
    // make the node (as root), else the link leads out of the root.
    let deviceInside = true;
    try {
      execFileSync('mknod', [join(root, 'zero'), 'c', '1', '5'], { stdio: 'ignore' });
    } catch {
      deviceInside = false;
    }
    symlinkSync(deviceInside ? 'zero' : '/dev/zero', join(root, 'device.md'));
    const socket = createServer();
    await new Promise((done) => socket.listen(join(root, 'socket.md'), done));
    try {
      const tree = await call('BrowseTree', root);
      assert.deepEqual(tree, { ok: true, result: [] });
      const hits = await call('BrowseSearch', root, 'falle');
      assert.deepEqual(hits.result.map((h) => h.path), ['index.md']);
      assert.deepEqual((await call('BrowseSearch', root, 'qqxyzzy')).result, []);
      assert.deepEqual(await call('BrowseDocuments', root), { ok: true, result: [] });
      for (const name of ['pipe.md', 'socket.md', 'device.md']) {
        for (const [op, args] of [
          ['BrowseRender', [root, name, 'github']],
          ['BrowseSource', [root, name]],
        ]) {
          const answer = await call(op, ...args);
          assert.equal(answer.ok, false, `${op} ${name}`);
          const why = name === 'device.md' && !deviceInside ? /security violation: / : /not a regular file: /;
          assert.match(answer.error, why, `${op} ${name}`);
        }
      }
      // The window itself opens and shows the one real document.
      const { page } = await openBrowse(root, null);
      await content(page).getByRole('heading', { name: 'Start', level: 1 }).waitFor();
    } finally {
      socket.close();
    }
  });
});
