// The editor's ZNX assistance in a real browser against the real program in
// `serve` mode: the shell analyses what is typed, and the editor marks fields,
// lists findings with their fixes, completes building blocks, writes fields
// through the field dialog, folds embedded images and fits tables.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { expectAccessible, launchBrowser, newWorkspacePage, startServe, workspaceContext } from './harness.mjs';

const TEST_TIMEOUT_MS = 60_000;

/** A small form: fields of several kinds, a tooltip, a prefill field and a table. */
const FORM = [
  '# Prüfung',
  '',
  '**Ort:** [@#ort ______________________________] <!--* z. B. Kühlraum A -->',
  '',
  '**Datum:** [@#datum TT.MM.JJJJ]',
  '',
  '| Gerät | Prüfer |',
  '| --- | --- |',
  '| KS-01 | [@#pruefer ____] |',
  '',
  'Erledigt: [@#erledigt]',
].join('\n');

describe('editor', { timeout: 600_000 }, () => {
  let server;
  let browser;
  let context;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
  });

  async function openWorkspace() {
    await context?.close();
    let page;
    let problems;
    ({ context, page, problems } = await newWorkspacePage(browser, server, {
      context: { ...workspaceContext, viewport: { width: 1400, height: 900 }, colorScheme: 'light' },
      ready: (p) => p.getByRole('tab').first().waitFor().then(() => p.locator('.cm-content').waitFor()),
    }));
    return { page, problems };
  }

  /** Runs `body(view, arg)` in the page with the editor's view. */
  function withView(page, body, arg) {
    return page.locator('.cm-content').evaluate(
      (element, [source, value]) => {
        const view = element.cmTile?.root?.view ?? element.cmView?.rootView?.view;
        if (!view) throw new Error('no editor view on .cm-content');
        return new Function('view', 'arg', `return (${source})(view, arg);`)(view, value);
      },
      [body.toString(), arg],
    );
  }

  const editorText = (page) => withView(page, (view) => view.state.doc.toString());

  /** Replaces the text as a paste would and puts the cursor at `cursor` (default: the end). */
  async function setText(page, text, cursor = text.length) {
    await withView(
      page,
      (view, [t, c]) => {
        view.dispatch({
          changes: { from: 0, to: view.state.doc.length, insert: t },
          selection: { anchor: c },
          userEvent: 'input.paste',
        });
        view.focus();
      },
      [text, cursor],
    );
  }

  const placeCursor = (page, offset) =>
    withView(
      page,
      (view, at) => {
        view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
        view.focus();
      },
      offset,
    );

  /** Waits until the editor has marked `count` fields. */
  const fieldMarks = async (page, count) => {
    await page.waitForFunction((n) => document.querySelectorAll('.cm-znx-field').length >= n, count, { timeout: 10_000 });
    return page.locator('.cm-znx-field');
  };

  /** The labels of the completion list once its first entry is `first` (the list follows typing a moment later). */
  const completionLabels = async (page, first) => {
    await page.waitForFunction(
      (label) => document.querySelector('.cm-tooltip-autocomplete li .cm-completionLabel')?.textContent === label,
      first,
      { timeout: 5000 },
    ).catch(() => {});
    // The list takes no Enter in its first moments (so that a fast typist's Enter is a line break).
    await page.waitForTimeout(150);
    return page.locator('.cm-tooltip-autocomplete li .cm-completionLabel').allTextContents();
  };

  it('marks fields and hints, and the marks move with the text', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    await setText(page, FORM);
    const fields = await fieldMarks(page, 4);
    assert.deepEqual(await fields.allTextContents(), [
      '[@#ort ______________________________]',
      '[@#datum TT.MM.JJJJ]',
      '[@#pruefer ____]',
      '[@#erledigt]',
    ]);
    assert.equal(await fields.nth(0).getAttribute('title'), 'ZNX-Erweiterung: Textfeld „ort“ – wird aus einem Ereignis vorausgefüllt');
    assert.match((await fields.nth(0).getAttribute('class')) ?? '', /cm-znx-field-text cm-znx-field-prefill/);
    assert.equal(await fields.nth(1).getAttribute('title'), 'ZNX-Erweiterung: Textfeld „datum“ (TT.MM.JJJJ)');
    assert.equal(await fields.nth(3).getAttribute('title'), 'ZNX-Erweiterung: Ankreuzfeld „erledigt“');
    const hint = page.locator('.cm-znx-hint.cm-znx-tooltip');
    assert.equal(await hint.textContent(), '<!--* z. B. Kühlraum A -->');
    const style = await fields.nth(1).evaluate((e) => {
      const s = getComputedStyle(e);
      return [s.backgroundColor, s.borderBottomStyle, s.borderBottomColor];
    });
    assert.deepEqual(style, ['rgba(201, 76, 53, 0.1)', 'solid', 'rgba(201, 76, 53, 0.55)']);

    // Typing before the fields moves their marks at once, before any new analysis.
    await placeCursor(page, 0);
    await page.keyboard.type('Neu ');
    assert.deepEqual((await page.locator('.cm-znx-field').allTextContents()).slice(0, 2), [
      '[@#ort ______________________________]',
      '[@#datum TT.MM.JJJJ]',
    ]);

    // An analysis that fails leaves the marks as they were.
    await page.route('**/__bridge/call', (route) =>
      route.request().postDataJSON()?.name === 'AnalyzeZNX' ? route.abort() : route.continue(),
    );
    await page.keyboard.type('x');
    await page.waitForTimeout(1000);
    assert.equal(await page.locator('.cm-znx-field').count(), 4);
    await page.unroute('**/__bridge/call');
    assert.deepEqual(
      problems.filter((p) => !/AnalyzeZNX failed|Failed to (fetch|load resource)/.test(p)),
      [],
    );
  });

  it('lists findings with their fix; a fix whose answer comes after a change is refused', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    const legacy = '# Plan\n\n**Dokumenten-ID:** SOP-QM-001 | **Version:** 1.0\n\nText [@#x]\n';
    await setText(page, legacy, 0);
    await page.locator('.cm-lintRange-warning').first().waitFor();
    assert.ok((await page.locator('.cm-gutter-lint .cm-lint-marker').count()) > 0, 'the lint gutter shows markers');

    // The fix's answer is held back until the text has changed: it must change nothing.
    let release;
    const held = new Promise((done) => (release = done));
    await page.route('**/__bridge/call', async (route) => {
      if (route.request().postDataJSON()?.name === 'ZNXMoveHeader') await held;
      await route.continue();
    });
    // F8 goes to the finding and shows it with its fix.
    await page.keyboard.press('F8');
    const fix = page.locator('.cm-tooltip-lint .cm-diagnosticAction', {
      hasText: 'Move id and version into the front matter',
    });
    await fix.first().waitFor();
    await expectAccessible(page, 'editor with a lint message');
    await fix.first().click();
    await placeCursor(page, 0);
    await page.keyboard.type('X');
    release();
    await page.waitForTimeout(500);
    assert.equal(await editorText(page), `X${legacy}`);
    await page.unroute('**/__bridge/call');

    // Once the analysis has caught up, the fix applies.
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(800);
    await placeCursor(page, 0);
    await page.keyboard.press('F8');
    await fix.first().click();
    await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent?.includes('doc_id'));
    const fixed = await editorText(page);
    assert.match(fixed, /^---\n(.*\n)*doc_id: SOP-QM-001\n/);
    assert.doesNotMatch(fixed, /Dokumenten-ID/);
    // The editor shows the new front matter as front matter, not as a heading.
    const keyLine = page.locator('.cm-line', { hasText: /^doc_id:/ });
    assert.equal(await keyLine.evaluate((line) => getComputedStyle(line.querySelector('span') ?? line).fontSize), '14px');
    assert.deepEqual(problems, []);
  });

  it('completes building blocks, variables, front matter keys and event kinds', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    await setText(page, '---\ndoc_id: FB-QM-1\n\n---\n\nText [@#x]\n\n');
    await fieldMarks(page, 1);

    await page.keyboard.type('[@');
    assert.deepEqual(await completionLabels(page, 'Textfeld'), [
      'Textfeld',
      'Ankreuzfeld',
      'Datum',
      'Uhrzeit',
      'Unterschrift',
      'Mehrzeiliges Feld',
      'Feld bis Seitenende',
      'Vorausgefüllt: ereignis',
      'Vorausgefüllt: entdeckt_datum',
      'Vorausgefüllt: entdeckt_uhrzeit',
      'Vorausgefüllt: ort',
      'Vorausgefüllt: betroffen',
      'Vorausgefüllt: vorfall',
      'Vorausgefüllt: sofortmassnahmen',
    ]);
    await expectAccessible(page, 'editor with the completion list open');
    await page.locator('.cm-tooltip-autocomplete li', { hasText: 'Datum' }).first().click();
    // The name is a field of the snippet: typing replaces it.
    await page.keyboard.type('stichtag');
    assert.match(await editorText(page), /\[@#stichtag TT\.MM\.JJJJ\]$/);

    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n<!--');
    assert.deepEqual(await completionLabels(page, 'Tooltip am Feld'), ['Tooltip am Feld', 'Ausfülltipp']);
    await page.keyboard.press('Enter');
    assert.match(await editorText(page), /<!--\* Hinweis -->$/);

    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n{{');
    assert.deepEqual(await completionLabels(page, '{{doc_id}}'), ['{{doc_id}}', '{{version}}', '{{title}}']);
    await page.keyboard.press('Enter');
    assert.match(await editorText(page), /\n\{\{doc_id\}\}$/);

    // Inside the front matter: the keys, and the event kinds after event_kinds.
    await placeCursor(page, '---\ndoc_id: FB-QM-1\n'.length);
    await page.keyboard.type('ve');
    assert.equal((await completionLabels(page, 'version'))[0], 'version');
    await page.keyboard.press('Enter');
    await page.keyboard.type('"1.0"\nevent_kinds: [NO');
    assert.deepEqual(await completionLabels(page, 'NO_DATA'), ['NO_DATA']);
    await page.keyboard.press('Enter');
    assert.match(await editorText(page), /^---\ndoc_id: FB-QM-1\nversion: "1.0"\nevent_kinds: \[NO_DATA\]?\n/);
    assert.deepEqual(problems, []);
  });

  it('folds embedded images from 120 characters of payload and shows one when pressed', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    const short = 'A'.repeat(119);
    const long = `${'B'.repeat(158)}==`;
    await setText(page, `![a](data:image/png;base64,${short})\n\n![b](data:image/png;base64,${long})\n`, 0);
    const fold = page.locator('.cm-data-uri');
    await fold.waitFor();
    assert.deepEqual(await fold.allTextContents(), ['‹Image PNG, 118 B›']);
    assert.equal(await fold.getAttribute('title'), 'Embedded as base64. Click to show the full text.');
    assert.ok((await page.locator('.cm-content').textContent()).includes(short), 'the short payload is shown in full');
    await fold.click();
    await page.locator('.cm-content', { hasText: long }).waitFor();
    assert.equal(await fold.count(), 0);
    assert.deepEqual(problems, []);
  });

  it('shows the table hint only in a table and fits the table from it', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems } = await openWorkspace();
    const table = 'Vorher\n\n| Gerät | Bemerkung |\n| --- | --- |\n| KS-01 | ein recht langer Text in der Zelle |\n';
    await setText(page, table, table.indexOf('ein recht'));
    const hint = page.locator('.cm-table-hint');
    await hint.waitFor();
    assert.equal(await hint.textContent(), '⇔ Column widths');
    const hintLine = await hint.evaluate((e) => e.closest('.cm-line')?.textContent);
    assert.equal(hintLine, '| --- | --- |⇔ Column widths');

    const tableMenu = page.getByRole('button', { name: 'Table: insert, column widths for the PDF' });
    await tableMenu.click();
    assert.equal(await page.getByRole('menuitem', { name: 'Automatic (by content, as wide as needed)' }).isDisabled(), false);
    await page.keyboard.press('Escape');

    await placeCursor(page, 2);
    await hint.waitFor({ state: 'detached' });
    await tableMenu.click();
    assert.equal(await page.getByRole('menuitem', { name: 'Automatic (by content, as wide as needed)' }).isDisabled(), true);
    await page.getByText('Column widths in the PDF · place the cursor in a table').waitFor();
    await page.keyboard.press('Escape');

    await placeCursor(page, table.indexOf('KS-01'));
    await hint.click();
    await page.getByRole('menuitem', { name: 'Full width, shares by content' }).click();
    await page.waitForFunction(() => !document.querySelector('.cm-content')?.textContent?.includes('| --- | --- |'));
    assert.doesNotMatch(await editorText(page), /\| --- \| --- \|/);
    assert.match(await editorText(page), /ein recht langer Text/);
    assert.deepEqual(problems, []);
  });

  it('writes every kind of field through the dialog and edits one again', { timeout: 120_000 }, async () => {
    const { page, problems } = await openWorkspace();
    await setText(page, 'Formular [@#start]\n\n');
    await fieldMarks(page, 1);
    const dialog = page.getByRole('dialog');
    const underscores = (n) => '_'.repeat(n);

    const kinds = [
      { kind: 'text', name: 'textfeld', field: `[@#textfeld ${underscores(20)}]` },
      { kind: 'multiline', name: 'mehr', field: `[@#mehr ${underscores(20)}\n${underscores(20)}\n${underscores(20)}]` },
      { kind: 'check', name: 'haken', fill: { checked: true }, field: '[@#haken x]' },
      { kind: 'date', name: 'tag', field: '[@#tag TT.MM.JJJJ]' },
      { kind: 'time', name: 'zeit', field: '[@#zeit HH:MM]' },
      { kind: 'pattern', name: 'nummer', fill: { pattern: 'AA-999' }, field: '[@#nummer AA-999]' },
      { kind: 'signature', name: 'sig', fill: { role: 'QM' }, field: '[@#sig Unterschrift: QM]' },
    ];
    for (const { kind, name, fill = {}, field } of kinds) {
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Control+Shift+f');
      await dialog.getByRole('heading', { name: 'Insert form field' }).waitFor();
      await dialog.locator('select[name=kind]').selectOption(kind);
      await dialog.locator('input[name=name]').fill(name);
      if (fill.checked) await dialog.locator('input[name=checked]').check();
      if (fill.pattern) await dialog.locator('input[name=pattern]').fill(fill.pattern);
      if (fill.role) await dialog.locator('input[name=role]').fill(fill.role);
      await dialog.locator('pre.syntax', { hasText: field.split('\n')[0] }).waitFor();
      assert.equal(await dialog.locator('pre.syntax').textContent(), field, kind);
      await dialog.getByRole('button', { name: 'Insert' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.ok((await editorText(page)).endsWith(field), `${kind} is inserted`);
      await page.keyboard.type('\n');
    }

    // A name that another field has is pointed out but can still be used.
    await page.keyboard.press('Control+Shift+f');
    await dialog.locator('input[name=name]').fill('haken');
    await dialog.getByText('This name is already used in the document.').waitFor();
    await dialog.locator('input[name=name]').fill('a.b');
    await dialog.getByRole('alert').waitFor();
    await expectAccessible(page, 'the field dialog');
    assert.equal(await dialog.getByRole('button', { name: 'Insert' }).isDisabled(), true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // Editing: a double click on the date field opens it as a date; the result replaces it.
    await fieldMarks(page, 8);
    await page.locator('.cm-znx-field', { hasText: '[@#tag TT.MM.JJJJ]' }).dblclick();
    await dialog.getByRole('heading', { name: 'Edit form field' }).waitFor();
    assert.equal(await dialog.locator('select[name=kind]').inputValue(), 'date');
    assert.equal(await dialog.locator('input[name=name]').inputValue(), 'tag');
    await dialog.locator('input[name=value]').fill('01.01.2027');
    await dialog.locator('pre.syntax', { hasText: '=' }).waitFor();
    await dialog.locator('input[name=name]').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    const text = await editorText(page);
    assert.ok(text.includes('[@#tag TT.MM.JJJJ=01\\.01\\.2027]'), text);
    assert.ok(!text.includes('[@#tag TT.MM.JJJJ]'), 'the old field is replaced');

    // The field hint and the context menu open the same dialog.
    await placeCursor(page, text.indexOf('[@#haken x]') + 3);
    await page.locator('.cm-znx-field-hint').click();
    await dialog.getByRole('heading', { name: 'Edit form field' }).waitFor();
    assert.equal(await dialog.locator('select[name=kind]').inputValue(), 'check');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await page.locator('.cm-znx-field', { hasText: '[@#zeit HH:MM]' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit form field…' }).click();
    assert.equal(await dialog.locator('select[name=kind]').inputValue(), 'time');
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
  });
});
