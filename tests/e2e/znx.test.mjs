// The ZNX panels and dialogs in a real browser against the real program in
// `serve` mode: the document-information panel, new documents from
// templates, filling in and saving forms, and the signature check before a
// save. Files are written by the program into temporary folders and read
// back from disk.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { editorText, eventually, expectAccessible, launchBrowser, newWorkspacePage, startServe, tabNames, workspaceContext, writeFixture } from './harness.mjs';

const TEST_TIMEOUT_MS = 60_000;

describe('ZNX panels and dialogs', { timeout: 400_000 }, () => {
  let server;
  let browser;
  let context;
  let folder;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-znx-'));
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  async function openWorkspace() {
    await context?.close();
    let page;
    let problems;
    ({ context, page, problems } = await newWorkspacePage(browser, server, {
      context: { ...workspaceContext, viewport: { width: 1400, height: 900 }, colorScheme: 'light', locale: 'en-GB', timezoneId: 'Europe/Berlin' },
    }));
    return { page, problems };
  }

  function shellEvent(page, name, data) {
    return page.evaluate(([n, d]) => window.__tarnwickEvent(n, d === undefined ? '' : JSON.stringify(d), d !== undefined), [
      name,
      data,
    ]);
  }

  const file = (name, content) => writeFixture(folder, name, content);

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

  async function openThroughDialog(page, path) {
    await server.answerDialogs(path);
    await page.evaluate(() => window.__tarnwickBridge.MenuOpenFile());
    await page.getByRole('tab', { name: basename(path) }).waitFor();
  }

  /** The rows of the document-information panel as [label, text] pairs. */
  const infoRows = (page) =>
    page.locator('.znx-docinfo dl').evaluate((dl) => {
      const rows = [];
      for (const dt of dl.querySelectorAll('dt')) rows.push([dt.textContent.trim(), dt.nextElementSibling.textContent.trim()]);
      return rows;
    });

  describe('document-information panel', () => {
    const cases = [
      {
        name: 'a complete document: closed, every row',
        text:
          '---\ndoc_id: SOP-QM-001\nversion: "1.0"\ntitle: Reinigung\ndescription: Wie gereinigt wird\nevent_kinds: [DEVIATION, NO_DATA]\n---\n\n# Reinigung\n\nOrt: [@#ort ____]\n',
        summary: 'ZNX-Erweiterung · so liest der Vantorix dieses Dokument',
        open: false,
        rows: [
          ['Kennung', 'SOP-QM-001'],
          ['Art', 'Standardarbeitsanweisung (SOP)'],
          ['Version', '1.0'],
          ['Beschreibung', 'Wie gereinigt wird'],
          ['Gilt bei', 'DEVIATIONNO_DATA'],
          // "ort" is filled in from an event.
          ['Formularfelder', '1, davon 1 aus einem Ereignis vorausgefüllt'],
        ],
      },
      {
        name: 'no id: the missing texts, open by itself',
        text: '---\nversion: "2"\ntitle: Ohne Kennung\nevent_kinds: []\n---\n\n# Ohne\n\n[@#a ____] [@#b ____]\n',
        summary: 'ZNX-Erweiterung · so liest der Vantorix dieses Dokument · 1 Hinweis',
        open: true,
        // The open panel with its problems: the state the accessibility check looks at.
        axe: true,
        rows: [
          ['Kennung', 'fehlt (doc_id im Front Matter)'],
          ['Art', 'fehlt'],
          ['Version', '2'],
          ['Gilt bei', 'gilt allgemein'],
          ['Formularfelder', '2'],
        ],
      },
      {
        name: 'an unknown prefix and no version: two problems',
        text: '---\ndoc_id: XYZ-QM-001\ntitle: Fremd\n---\n\n# Fremd\n',
        summary: 'ZNX-Erweiterung · so liest der Vantorix dieses Dokument · 2 Hinweise',
        open: true,
        rows: [
          ['Kennung', 'XYZ-QM-001'],
          ['Art', 'unbekannt (Präfix SOP-, VA-, FB- oder INFO-)'],
          ['Version', 'fehlt (version im Front Matter)'],
        ],
      },
    ];
    for (const c of cases) {
      it(c.name, { timeout: TEST_TIMEOUT_MS }, async () => {
        const { page, problems } = await openWorkspace();
        // German in every language.
        await shellEvent(page, 'set-locale', 'fr');
        await replaceText(page, c.text);
        const panel = page.locator('.preview-scroll .znx-docinfo');
        await panel.waitFor();
        await eventually(async () => (await panel.locator('summary').textContent()) === c.summary);
        assert.equal(await panel.locator('summary').textContent(), c.summary);
        assert.equal(await panel.evaluate((d) => d.open), c.open);
        assert.deepEqual(await infoRows(page), c.rows);
        assert.equal(await page.locator('.znx-md-frontmatter').count(), 0, 'the front matter box gives way to the panel');
        if (c.axe) await expectAccessible(page, 'a ZNX document with its information panel');
        // The edited tab may have been journaled by now (a busy machine, the check):
        // closed unsaved ("Don't save"), no later flow gets it back.
        await page.keyboard.press('Control+w');
        await page.getByRole('dialog').locator('.buttons button').nth(1).click();
        await page.getByRole('dialog').waitFor({ state: 'detached' });
        assert.deepEqual(problems, []);
      });
    }

    it('counts defective fields and a header in the text, and leaves plain Markdown alone', { timeout: TEST_TIMEOUT_MS }, async () => {
      const { page, problems } = await openWorkspace();
      await replaceText(
        page,
        '**Dokumenten-ID:** SOP-QM-002 | **Version:** 1.0\n\n# Alt\n\n[@#a ____] [@#a ____] [@#b TT.MM.JJJJ]\n',
      );
      const panel = page.locator('.preview-scroll .znx-docinfo');
      await panel.waitFor();
      await eventually(async () => /Hinweise/.test(await panel.locator('summary').textContent()));
      const rows = Object.fromEntries(await infoRows(page));
      assert.equal(rows.Kopfzeile, 'steht noch im Text (alte Form); Kennung und Version gehören ins Front Matter');
      assert.equal(rows.Formularfelder, '2, 1 fehlerhaft');
      assert.match(await panel.locator('summary').textContent(), / · 2 Hinweise$/);
      assert.equal(await panel.locator('summary .error').textContent(), ' · 2 Hinweise');

      await replaceText(page, '---\ntitle: Nur Markdown\n---\n\n# Plain\n');
      await page.locator('.preview-scroll .znx-md-frontmatter').waitFor();
      assert.equal(await page.locator('.znx-docinfo').count(), 0);
      assert.deepEqual(problems, []);
    });
  });

  describe('new document from a template', () => {
    let root;
    before(() => {
      root = join(folder, 'dokumente');
      file('dokumente/SOP-QM-003.md', '---\ndoc_id: SOP-QM-003\nversion: "1"\ntitle: Kalibrieren\n---\n\n# K\n');
      file('dokumente/SOP-QM-004.md', '---\ndoc_id: SOP-QM-004\nversion: "1"\ntitle: Lagern\n---\n\n# L\n');
      file('dokumente/VA-QM-001.md', '---\ndoc_id: VA-QM-001\nversion: "1"\ntitle: Lenkung\n---\n\n# V\n');
      file(
        'dokumente/_vorlagen/alle.json',
        JSON.stringify({
          name: 'Alle Feldarten',
          description: 'Jede Art von Eingabe',
          body: 'alle.md',
          file: '{{nummer}}_{{titel}}.md',
          category: 'general',
          fields: [
            { id: 'titel', label: 'Titel', type: 'text', required: true, placeholder: 'z. B. Prüfung', help: 'Kurz' },
            { id: 'notiz', label: 'Notiz', type: 'multiline' },
            { id: 'anzahl', label: 'Anzahl', type: 'number', min: 1, max: 9, step: 2 },
            { id: 'datum', label: 'Datum', type: 'date' },
            { id: 'zeit', label: 'Zeit', type: 'time' },
            { id: 'stufe', label: 'Stufe', type: 'select', options: ['A', 'B'] },
            { id: 'arten', label: 'Arten', type: 'multiselect', options: 'event_kinds', default: ['NO_DATA'] },
            { id: 'sop', label: 'SOP', type: 'docref', prefix: 'SOP' },
            { id: 'alle', label: 'Alle Dokumente', type: 'docref', multiple: true },
            { id: 'bereich', label: 'Bereich', type: 'text', default: 'QM' },
            { id: 'nummer', label: 'Nummer', type: 'refno', prefix: 'FB', area: 'bereich', required: true },
          ],
        }),
      );
      file(
        'dokumente/_vorlagen/alle.md',
        '# {{titel}}\n\n{{notiz}}\n\nAnzahl {{anzahl}}, {{datum}} {{zeit}}, Stufe {{stufe}}, {{arten}}\n\nSiehe {{sop|ref}}; {{alle}}\n\nNummer {{nummer}}\n',
      );
      file('dokumente/_vorlagen/kaputt.json', '{"name": "Kaputt", "body": "fehlt.md"}');
      // An existing form number in the folder: the suggestion counts on from it.
      file('dokumente/FB-QM-007.md', '---\ndoc_id: FB-QM-007\nversion: "1"\ntitle: Formblatt\n---\n\n# F\n');
    });

    async function useRoot(page) {
      await server.answerDialogs(root);
      assert.equal(await page.evaluate(() => window.__tarnwickBridge.ChooseDocumentRoot()), root);
    }

    it('offers every field type, suggests the number until one is typed, and creates the document', { timeout: TEST_TIMEOUT_MS }, async () => {
      const { page, problems } = await openWorkspace();
      await useRoot(page);
      await shellEvent(page, 'menu-new-from-template');
      const dialog = page.getByRole('dialog', { name: 'New document from a template' });
      await dialog.waitFor();
      const chooser = dialog.getByLabel('Template');
      await eventually(async () => (await chooser.locator('option').count()) > 3);

      // Groups, own templates, defective templates.
      const groups = await chooser.locator('optgroup').evaluateAll((gs) => gs.map((g) => g.label));
      assert.deepEqual(groups, ['ZNX documents', 'General']);
      const own = chooser.locator('option', { hasText: 'Alle Feldarten' });
      assert.equal(await own.textContent(), 'Alle Feldarten · document folder');
      const broken = chooser.locator('option', { hasText: 'Kaputt' });
      assert.equal(await broken.textContent(), 'Kaputt · document folder · defective');
      assert.equal(await broken.evaluate((o) => o.disabled), true);
      assert.match(await dialog.locator('.broken-list').textContent(), /^Kaputt \(kaputt\.json\): Text "fehlt\.md" nicht gefunden$/);

      await chooser.selectOption('alle');
      await dialog.getByText('Jede Art von Eingabe').waitFor();
      await expectAccessible(page, 'the template dialog');
      assert.equal(await dialog.getByLabel('Titel *').getAttribute('placeholder'), 'z. B. Prüfung');
      await dialog.getByText('Kurz', { exact: true }).waitFor();
      assert.equal(await dialog.getByLabel('Notiz').evaluate((e) => [e.tagName, e.rows].join()), 'TEXTAREA,4');
      const anzahl = dialog.getByLabel('Anzahl');
      assert.deepEqual(
        await anzahl.evaluate((e) => [e.type, e.min, e.max, e.step]),
        ['number', '1', '9', '2'],
      );
      assert.equal(await dialog.getByLabel('Datum').getAttribute('type'), 'date');
      assert.equal(await dialog.getByLabel('Zeit').getAttribute('type'), 'time');
      assert.deepEqual(await dialog.getByLabel('Stufe').locator('option').allTextContents(), ['—', 'A', 'B']);
      const arten = dialog.locator('[data-field="arten"] input[type="checkbox"]');
      assert.equal(await arten.count(), 6);
      assert.equal(await dialog.getByLabel('NO_DATA').isChecked(), true, 'the default is ticked');
      // Documents of the folder: only SOPs for the prefixed field, all of them as check boxes.
      assert.deepEqual(await dialog.getByLabel('SOP', { exact: true }).locator('option').allTextContents(), [
        '—',
        'SOP-QM-003 · Kalibrieren',
        'SOP-QM-004 · Lagern',
      ]);
      assert.equal(await dialog.locator('[data-field="alle"] input[type="checkbox"]').count(), 4);

      // The reference number: the shell's suggestion follows the area until the user types.
      const nummer = dialog.getByLabel('Nummer *');
      assert.equal(await nummer.getAttribute('placeholder'), 'FB-QM-001');
      await eventually(async () => (await nummer.inputValue()) === 'FB-QM-008');
      assert.equal(await nummer.inputValue(), 'FB-QM-008');
      await dialog.getByLabel('Bereich').fill('LAG');
      await eventually(async () => (await nummer.inputValue()) === 'FB-LAG-001');
      assert.equal(await nummer.inputValue(), 'FB-LAG-001');
      await nummer.fill('fb-lag-042');
      await dialog.getByLabel('Bereich').fill('KAL');
      await page.waitForTimeout(600);
      assert.equal(await nummer.inputValue(), 'fb-lag-042', 'a typed number stays');

      // Errors from the shell appear under their fields; the dialog stays.
      await anzahl.fill('4');
      await dialog.getByRole('button', { name: 'Create' }).click();
      await dialog.locator('[data-field="titel"] .field-error', { hasText: 'Pflichtfeld' }).waitFor();
      await dialog.locator('[data-field="anzahl"] .field-error', { hasText: 'nur in Schritten von 2' }).waitFor();

      await dialog.getByLabel('Titel *').fill('Prüfprotokoll');
      await dialog.getByLabel('Notiz').fill('erste\nzweite');
      await anzahl.fill('5');
      await dialog.getByLabel('Datum').fill('2026-03-05');
      await dialog.getByLabel('Zeit').fill('07:05');
      await dialog.getByLabel('Stufe').selectOption('B');
      await dialog.getByLabel('DEVIATION').check();
      await dialog.getByLabel('SOP', { exact: true }).selectOption('SOP-QM-004');
      await dialog.getByLabel('VA-QM-001 · Lenkung').check();
      await dialog.getByRole('button', { name: 'Create' }).click();
      await dialog.waitFor({ state: 'detached' });

      await page.getByRole('tab', { name: 'FB-LAG-042_Prüfprotokoll.md *' }).waitFor();
      assert.equal(
        await editorText(page),
        '# Prüfprotokoll\n\nerste\nzweite\n\nAnzahl 5, 05.03.2026 07:05, Stufe B, NO_DATA, DEVIATION\n\nSiehe SOP-QM-004 (Lagern); VA-QM-001\n\nNummer FB-LAG-042\n',
      );
      assert.equal(await page.locator('.status-bar .path').textContent(), 'Untitled', 'the new tab has no file yet');

      // The dialog opens again on the same template, with its defaults again.
      await page.keyboard.press('Escape');
      await shellEvent(page, 'menu-new-from-template');
      await dialog.waitFor();
      await eventually(async () => (await chooser.inputValue()) === 'alle');
      assert.equal(await chooser.inputValue(), 'alle');
      assert.equal(await dialog.getByLabel('Titel *').inputValue(), '');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(problems, []);
    });

    it('creates an SOP from a built-in template without analysis errors', { timeout: TEST_TIMEOUT_MS }, async () => {
      const { page, problems } = await openWorkspace();
      await useRoot(page);
      await shellEvent(page, 'menu-new-from-template');
      const dialog = page.getByRole('dialog', { name: 'New document from a template' });
      const chooser = dialog.getByLabel('Template');
      await eventually(async () => (await chooser.locator('option').count()) > 3);
      await chooser.selectOption('sop');
      await dialog.getByLabel('Titel *').fill('Reinigung der Kühlräume');
      await dialog.getByLabel('Bereich').fill('LAG');
      const kennung = dialog.getByLabel('Kennung *');
      await eventually(async () => (await kennung.inputValue()) === 'SOP-LAG-001');
      await dialog.getByRole('button', { name: 'Create' }).click();
      await page.getByRole('tab', { name: 'SOP-LAG-001.md *' }).waitFor();
      const panel = page.locator('.preview-scroll .znx-docinfo');
      await panel.waitFor();
      assert.equal(await panel.evaluate((d) => d.open), false);
      assert.equal(Object.fromEntries(await infoRows(page)).Kennung, 'SOP-LAG-001');
      await page.locator('.status-bar', { hasText: 'no problems' }).waitFor();
      assert.deepEqual(problems, []);
    });
  });

  describe('filling in a form', () => {
    const blank =
      '---\ndoc_id: FB-QM-007\nversion: "1"\ntitle: Prüfung\n---\n\n# Prüfung\n\n## Angaben\n\nOrt: [@#ort ____]\n\nDatum: [@#datum TT.MM.JJJJ]\n\nZeit: [@#zeit HH:MM]\n\n[@#ok] geprüft\n\n## Freigabe\n\n[@#sig Unterschrift: Prüfer]\n';

    /** The record's front matter, read from disk. */
    const record = (path) => readFileSync(path, 'utf8');

    it('fills a copy of the blank form, checks dates and saves only with a name', { timeout: 90_000 }, async () => {
      const dir = mkdtempSync(join(folder, 'fill-'));
      const path = join(dir, 'FB-QM-007.md');
      writeFileSync(path, blank);
      const { page, problems } = await openWorkspace();
      await openThroughDialog(page, path);

      const fill = page.getByRole('button', { name: 'Fill in', exact: true });
      await fill.click();
      await page.getByRole('tab', { name: 'FB-QM-007 – filled in' }).waitFor();
      assert.deepEqual(await tabNames(page), ['FB-QM-007.md', 'FB-QM-007 – filled in']);
      const panel = page.locator('.form-panel');
      await panel.waitFor();
      assert.equal(await page.locator('.live-preview').isHidden(), true, 'the panel covers the preview');
      await panel.getByText('5 fields · 3 empty').waitFor();
      assert.deepEqual(await panel.locator('h3').allTextContents(), ['Angaben', 'Freigabe']);
      await panel.getByText('signed on paper').waitFor();
      await panel.getByText('Signature fields are not filled in', { exact: false }).waitFor();
      await expectAccessible(page, 'the form panel');

      // A text value, then a date from the picker: DD.MM.YYYY in the text.
      await panel.locator('[data-field="ort"] input').first().fill('Halle 3');
      await panel.locator('[data-field="datum"] input').first().fill('2026-03-05');
      await panel.locator('[data-field="ok"] input').first().check();
      await page.getByRole('tab', { name: 'FB-QM-007 – filled in *' }).waitFor();
      // Three quick changes: the latest fill answer carries all of them.
      await eventually(async () => {
        const text = await editorText(page);
        return text.includes('05\\.03\\.2026]') && text.includes('[@#ok x]');
      });
      const filled = await editorText(page);
      assert.match(filled, /\[@#ort __Halle 3__\]/);
      assert.match(filled, /\[@#datum TT\.MM\.JJJJ=05\\\.03\\\.2026\]/);
      assert.match(filled, /\[@#ok x\]/);
      assert.equal(readFileSync(path, 'utf8'), blank, 'the blank form is untouched');
      await panel.getByText('5 fields · 1 empty').waitFor();

      // An impossible date typed into the document shows the invalid note.
      const text = await editorText(page);
      await replaceText(page, text.replace('=05\\.03\\.2026]', '=31.02.2026]'));
      await panel.getByText('"31.02.2026" is not a valid value for TT.MM.JJJJ – please choose again').waitFor();
      assert.equal(await panel.locator('[data-field="datum"] input').first().inputValue(), '');
      // The time: "now" writes HH:MM, the clear button empties it again.
      await panel.locator('[data-field="zeit"]').getByRole('button', { name: 'Now' }).click();
      await eventually(async () => /\[@#zeit HH:MM=\d\d:\d\d\]/.test(await editorText(page)));
      await panel.locator('[data-field="zeit"]').getByRole('button', { name: 'Clear' }).click();
      await eventually(async () => (await editorText(page)).includes('[@#zeit HH:MM]'));
      await panel.locator('[data-field="datum"]').getByRole('button', { name: 'Today' }).click();
      await eventually(async () => /\[@#datum TT\.MM\.JJJJ=\d\d\\\.\d\d\\\.\d{4}\]/.test(await editorText(page)));

      // Without a name nothing is written.
      const before = readdirSync(dir).sort();
      await page.keyboard.press('Control+s');
      await page.getByRole('alert').filter({ hasText: 'Please enter who filled in the form.' }).waitFor();
      assert.deepEqual(readdirSync(dir).sort(), before);

      // With a name: a new record, never over the blank form.
      await panel.getByLabel('Filled in by').fill('Anna Berg');
      const target = join(dir, 'FB-QM-007_heute.md');
      const dialogsBefore = (await server.state()).dialogs.length;
      await server.answerDialogs(target);
      await page.waitForTimeout(600);
      await panel.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByRole('status').filter({ hasText: `Filled-in form saved: ${target}` }).waitFor();
      await page.getByRole('tab', { name: 'FB-QM-007_heute.md', exact: true }).waitFor();
      const asked = (await server.state()).dialogs.slice(dialogsBefore);
      assert.equal(asked.length, 1);
      assert.match(asked[0].defaultName, /^FB-QM-007_\d{4}-\d\d-\d\d\.md$/);
      const saved = record(target);
      // The record names the blank form and the person.
      assert.match(saved, /\nmeta:\n  schema: znx-form-record\/v1\n  form:\n    doc_id: FB-QM-007\n    version: "1"\n    sha256: [0-9a-f]{64}\n  filled_by: Anna Berg\n  completed_at: "[^"]+"\n---\n/);
      assert.match(saved, /\[@#ort __Halle 3__\]/);
      assert.equal(readFileSync(path, 'utf8'), blank, 'the blank form is still untouched');
      assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick_filled_by')), 'Anna Berg');

      // Saving onto the blank form is refused, and nothing is lost.
      await panel.locator('[data-field="ort"] input').first().fill('Halle 4');
      await server.answerDialogs(path);
      await page.waitForTimeout(600);
      await page.keyboard.press('Control+Shift+s');
      await page.getByRole('alert').filter({ hasText: 'Die Datei ist kein ausgefülltes Formblatt' }).waitFor();
      assert.equal(readFileSync(path, 'utf8'), blank);
      await page.getByRole('tab', { name: 'FB-QM-007_heute.md *' }).waitFor();
      assert.match(await editorText(page), /\[@#ort __Halle 4__\]/);

      // Save writes the record in place.
      await page.waitForTimeout(600);
      await page.keyboard.press('Control+s');
      await page.getByRole('tab', { name: 'FB-QM-007_heute.md', exact: true }).waitFor();
      assert.match(record(target), /\[@#ort __Halle 4__\]/);
      assert.deepEqual(problems, []);
    });

    it('re-opens a saved record as its own form and loads values from JSON', { timeout: TEST_TIMEOUT_MS }, async () => {
      const dir = mkdtempSync(join(folder, 'record-'));
      const blankPath = join(dir, 'FB-QM-007.md');
      writeFileSync(blankPath, blank);
      const { page, problems } = await openWorkspace();
      await openThroughDialog(page, blankPath);
      await page.getByRole('button', { name: 'Fill in', exact: true }).click();
      const panel = page.locator('.form-panel');
      await panel.getByLabel('Filled in by').fill('Bernd Kurz');
      const recordPath = join(dir, 'record.md');
      await server.answerDialogs(recordPath);
      await panel.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByRole('tab', { name: 'record.md', exact: true }).waitFor();
      assert.ok(existsSync(recordPath));

      // The page again: the record is opened and filled in where it is.
      await page.reload();
      await page.getByRole('tab').first().waitFor();
      await page.evaluate(() => window.__tarnwickBridge.eventsConnected());
      // A call the reload cut off complains on the old page's console; only the new page counts.
      problems.splice(0);
      const second = { page, problems };
      await openThroughDialog(second.page, recordPath);
      await second.page.getByRole('button', { name: 'Fill in', exact: true }).click();
      const again = second.page.locator('.form-panel');
      await again.waitFor();
      assert.deepEqual(await tabNames(second.page), ['record.md']);
      assert.equal(await again.getByLabel('Filled in by').inputValue(), 'Bernd Kurz', 'the name is remembered');

      // Values from a file: a map of texts, numbers and true/false.
      const values = join(dir, 'werte.json');
      writeFileSync(values, JSON.stringify({ ort: 'Lager', ok: true, datum: '01.04.2026' }));
      await server.answerDialogs(values);
      await again.getByRole('button', { name: 'Load values…' }).click();
      await second.page.getByRole('status').filter({ hasText: '3 values set' }).waitFor();
      const text = await editorText(second.page);
      assert.match(text, /\[@#ort __Lager__\]/);
      assert.match(text, /\[@#ok x\]/);
      assert.match(text, /\[@#datum TT\.MM\.JJJJ=01\\\.04\\\.2026\]/);
      await second.page.getByRole('tab', { name: 'record.md *' }).waitFor();

      // A file that is not a map: the shell's message, the text unchanged.
      const list = join(dir, 'liste.json');
      writeFileSync(list, '["ort"]');
      await server.answerDialogs(list);
      await again.getByRole('button', { name: 'Load values…' }).click();
      await second.page.getByRole('alert').filter({ hasText: 'keine gültige JSON-Datei' }).waitFor();
      assert.equal(await editorText(second.page), text);

      // Save replaces the record itself.
      await second.page.keyboard.press('Control+s');
      await second.page.getByRole('tab', { name: 'record.md', exact: true }).waitFor();
      assert.match(readFileSync(recordPath, 'utf8'), /\[@#ort __Lager__\]/);
      assert.equal(readFileSync(blankPath, 'utf8'), blank);

      // The close button hides the panel; the fill-in button brings it back. With the keys: Escape
      // leaves the panel for the fill-in button, Enter there comes back to who filled it in.
      await again.getByRole('button', { name: 'Close the input mask' }).click();
      await second.page.locator('.preview-scroll .znx-docinfo').waitFor();
      const fill = second.page.getByRole('button', { name: 'Fill in', exact: true });
      await fill.focus();
      await second.page.keyboard.press('Enter');
      await again.waitFor();
      const focused = () =>
        second.page.evaluate(() => {
          const element = document.activeElement;
          return (element?.getAttribute('aria-label') ?? element?.labels?.[0]?.textContent ?? element?.textContent)?.trim();
        });
      await eventually(async () => (await focused()) === 'Filled in by');
      assert.equal(await focused(), 'Filled in by', 'the panel takes the focus it was asked for');
      await again.locator('[data-field="ort"] input').waitFor();
      await second.page.keyboard.press('Tab');
      assert.match(await focused(), /^Ort/, 'then the fields');
      await second.page.keyboard.press('Escape');
      await again.waitFor({ state: 'detached' });
      await second.page.locator('.preview-scroll .znx-docinfo').waitFor();
      assert.equal(await focused(), 'Fill in', 'the focus goes back to the button that opened it');
      await second.page.keyboard.press('Enter');
      await again.waitFor();
      await eventually(async () => (await focused()) === 'Filled in by');
      assert.deepEqual(problems, []);
    });
  });

  it('keeps a form of 500 fields fluid: one schema request per pause in typing', { timeout: 90_000 }, async () => {
    const lines = Array.from({ length: 500 }, (_, i) => `Feld ${i}: [@#f${i} ____]`);
    const path = file('gross.md', `---\ndoc_id: FB-QM-500\nversion: "1"\ntitle: Groß\n---\n\n# Groß\n\n${lines.join('\n\n')}\n`);
    const { page, problems } = await openWorkspace();
    await openThroughDialog(page, path);
    await page.getByRole('button', { name: 'Fill in', exact: true }).click();
    const panel = page.locator('.form-panel');
    await panel.getByText('500 fields · 500 empty').waitFor({ timeout: 20_000 });
    const names = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/__bridge/call')) names.push(request.postDataJSON()?.name);
    });
    const input = panel.locator('[data-field="f250"] input');
    await input.click();
    await page.keyboard.type('abcdefghij', { delay: 20 });
    await eventually(async () => (await editorText(page)).includes('[@#f250 __abcdefghij__]'));
    await panel.getByText('500 fields · 499 empty').waitFor();
    const count = (name) => names.filter((n) => n === name).length;
    assert.equal(count('ZNXFillForm'), 10, 'one fill per key');
    // Keys 20 ms apart are one burst; a loaded machine may stretch a gap past
    // the quiet period once or twice, but one request per key is the fault.
    assert.ok(count('ZNXFormSchema') <= 5, `schema requests: ${count('ZNXFormSchema')}`);
    assert.equal(await input.inputValue(), 'abcdefghij');
    assert.deepEqual(problems, []);
  });

  describe('signature check before saving', () => {
    function signed(body, by = 'Clara Vogt', at = '2026-02-10T09:30:00Z') {
      const rest = `${body}\n`;
      const digest = createHash('sha256').update(rest, 'utf8').digest('hex');
      return `${rest}<!--znx-signature\nsigned_by: ${by}\nsigned_at: ${at}\nsha256: ${digest}\n-->\n`;
    }
    const body = '---\ndoc_id: SOP-QM-010\nversion: "3"\ntitle: Freigabe\n---\n\n# Freigabe\n\nText.\n';

    it('saves an intact signature unchanged and asks before dropping a broken one', { timeout: TEST_TIMEOUT_MS }, async () => {
      const path = file('signiert.md', signed(body));
      const original = readFileSync(path, 'utf8');
      const { page, problems } = await openWorkspace();
      await openThroughDialog(page, path);
      const dialog = page.getByRole('dialog');

      // Intact: saved without a question.
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+s');
      await page.getByRole('status').filter({ hasText: 'File saved' }).waitFor();
      assert.equal(await dialog.count(), 0);
      assert.equal(readFileSync(path, 'utf8'), original);

      // Changed: cancel keeps the file, the signature and the unsaved mark.
      const changed = original.replace('Text.', 'Text, geändert.');
      await replaceText(page, changed);
      await page.getByRole('tab', { name: 'signiert.md *' }).waitFor();
      await page.waitForTimeout(600);
      await page.keyboard.press('Control+s');
      await dialog.getByRole('heading', { name: 'Signature no longer valid' }).waitFor();
      const message = await dialog.locator('p').textContent();
      // Medium date and short time in the page's language (English here), local time.
      assert.match(message, /^This file was signed by Clara Vogt on Feb 10, 2026, 10:30\sAM\. It has been changed since/);
      assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['Cancel', 'Save without signature']);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(readFileSync(path, 'utf8'), original);
      await page.getByRole('tab', { name: 'signiert.md *' }).waitFor();
      assert.equal(await editorText(page), changed);

      // Confirm: the block goes, and that is what is written.
      await page.waitForTimeout(600);
      await page.keyboard.press('Control+s');
      await dialog.getByRole('button', { name: 'Save without signature' }).click();
      await page.getByRole('tab', { name: 'signiert.md', exact: true }).waitFor();
      const written = readFileSync(path, 'utf8');
      assert.doesNotMatch(written, /znx-signature/);
      assert.match(written, /Text, geändert\./);
      assert.equal(await editorText(page), written);
      assert.deepEqual(problems, []);
    });
  });
});
