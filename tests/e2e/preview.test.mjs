// The live preview in a real browser against the real program in `serve`
// mode: rendering of formulas and diagrams, hostile documents, permission
// prompts for images and links, synchronised scrolling and the HTML export.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually, expectAccessible, launchBrowser, newWorkspacePage, startServe, workspaceContext, writeFixture } from './harness.mjs';

const TEST_TIMEOUT_MS = 60_000;
/** A host nothing listens on: any request to it is a leak the test reports. */
const OUTSIDE = 'http://127.0.0.2:9';
// A tiny PNG (1×1, red).
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

describe('live preview', { timeout: 300_000 }, () => {
  let server;
  let browser;
  let context;
  let folder;

  before(async () => {
    server = await startServe();
    browser = await launchBrowser();
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-preview-'));
  });

  after(async () => {
    await context?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const config = () => JSON.parse(readFileSync(join(server.home, '.config/tarnwick/config.json'), 'utf8'));

  /** A fresh page on the workspace; `requests` collects every address the page asks for. */
  async function openWorkspace({ colorScheme = 'light', largeTextLimitMs, workerRestMs } = {}) {
    await context?.close();
    const requests = [];
    const warnings = [];
    // Watched from before the page loads: a tab restored from the flow before starts a worker at once.
    const workers = { started: [], stopped: [] };
    let page;
    let problems;
    ({ context, page, problems } = await newWorkspacePage(browser, server, {
      context: { ...workspaceContext, colorScheme },
      timeout: 15_000,
      prepare: async (_, p) => {
        if (largeTextLimitMs) {
          await p.addInitScript((ms) => (window.__tarnwickParseLimitMs = (length) => (length > 1_000_000 ? ms : 10_000)), largeTextLimitMs);
        }
        if (workerRestMs) await p.addInitScript((ms) => (window.__tarnwickWorkerRestMs = ms), workerRestMs);
        p.on('request', (request) => requests.push(request.url()));
        p.on('worker', (worker) => {
          workers.started.push(worker);
          worker.on('close', () => workers.stopped.push(worker));
        });
        p.on('console', (message) => {
          if (message.type() === 'warning') warnings.push(message.text());
        });
      },
    }));
    return { page, problems, requests, warnings, workers };
  }

  function shellEvent(page, name, data) {
    return page.evaluate(([n, d]) => window.__tarnwickEvent(n, d === undefined ? '' : JSON.stringify(d), d !== undefined), [
      name,
      data,
    ]);
  }

  const file = (name, content) => writeFixture(folder, name, content);

  /** Exports the active tab as HTML to export/`name` and gives the file's text once it is written whole. */
  async function exportHtml(page, name) {
    const target = join(folder, 'export', name);
    mkdirSync(join(folder, 'export'), { recursive: true });
    await server.answerDialogs(target);
    await shellEvent(page, 'menu-export-html');
    let exported = '';
    for (let i = 0; i < 300 && !exported.includes('</html>'); i++) {
      await new Promise((done) => setTimeout(done, 100));
      try {
        exported = readFileSync(target, 'utf8');
      } catch {
        // Not written yet.
      }
    }
    return exported;
  }

  /** Opens `path` in a tab and waits until the preview shows the text `shows`. */
  async function openFile(page, path, shows) {
    await shellEvent(page, 'menu-open-recent', path);
    await page.getByRole('tab', { name: basename(path) }).waitFor();
    await page.locator('.preview-scroll .znx-md-content', { hasText: shows }).waitFor();
  }

  it('renders the welcome document with its diagram, formulas and highlighted code', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems, requests } = await openWorkspace();
    const preview = page.locator('.preview-scroll');
    await preview.locator('.znx-md-diagram svg').waitFor();
    await preview.locator('.znx-md-math-done .katex').first().waitFor();
    assert.equal(await preview.locator('.znx-md-math-display.znx-md-math-done .katex-display').count(), 1);
    assert.equal(await preview.locator('pre.znx-md-mermaid').count(), 0);
    assert.ok(await preview.locator('h1').count() >= 1);
    // KaTeX's fonts come from the page itself.
    assert.ok(requests.every((url) => url.startsWith(server.origin) || url.startsWith('data:')), requests.join('\n'));
    assert.deepEqual(problems, []);
  });

  it('shows the welcome document rendered ahead of time, and keeps its unchanged blocks through an edit', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, problems, requests } = await openWorkspace();
    const preview = page.locator('.preview-scroll');
    await preview.locator('.znx-md-diagram svg#znx-md-mermaid-welcome').waitFor();
    assert.ok((await preview.locator('.znx-md-math-done .katex').count()) >= 2);
    // The blocks below the window come a frame after the first; none stays out.
    await preview.locator('.katex-display').waitFor({ state: 'visible' });
    assert.equal(await preview.locator('.znx-md-later').count(), 0);
    const libraries = () => requests.filter((url) => /\/(katex|mermaid)[^/]*\.js/i.test(url));
    assert.deepEqual(libraries(), []);
    // Typed after the last block: the live render shows it, and the diagram
    // and formulas it did not touch stay as they were drawn.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n\nTyped after the tour.\n');
    await preview.getByText('Typed after the tour.').waitFor();
    assert.equal(await preview.locator('svg#znx-md-mermaid-welcome').count(), 1);
    assert.equal(await preview.locator('pre.znx-md-mermaid').count(), 0);
    assert.deepEqual(libraries(), []);
    assert.deepEqual(problems, []);
  });

  it('loads KaTeX and Mermaid only once a document needs them', { timeout: TEST_TIMEOUT_MS }, async () => {
    const own = mkdtempSync(join(tmpdir(), 'tarnwick-plain-'));
    try {
      const path = join(own, 'plain.md');
      writeFileSync(path, '# Plain\n\nNo formulas here.\n');
      // A page started on a file shows that file instead of the welcome tour.
      const first = await openWorkspace();
      await first.page.evaluate((p) => window.__tarnwickBridge.SetInitialFile(p), path);
      const { page, requests } = await openWorkspace();
      await page.locator('.preview-scroll .znx-md-content', { hasText: 'No formulas here.' }).waitFor();
      await page.waitForTimeout(300);
      const libraries = () => requests.filter((url) => /\/(katex|mermaid)[^/]*\.js/i.test(url));
      assert.deepEqual(libraries(), []);
      await page.getByRole('button', { name: 'Edit' }).click().catch(() => {});
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('\n\n$x^2$\n');
      await page.locator('.preview-scroll .znx-md-math-done .katex').waitFor();
      assert.equal(libraries().length, 1, libraries().join('\n'));
    } finally {
      rmSync(own, { recursive: true, force: true });
    }
  });

  describe('hostile documents', () => {
    // Each payload would set window.__pwned or ask OUTSIDE for something.
    const hostile = [
      ['script tag', '<script>window.__pwned = "script"</script>'],
      ['script in upper case, split over lines', '<SCRIPT\n>window.__pwned = "SCRIPT"</SCRIPT>'],
      ['event handler on an image', '<img src="x" onerror="window.__pwned = \'onerror\'">'],
      ['event handler on details', '<details open ontoggle="window.__pwned = \'ontoggle\'"><summary>s</summary></details>'],
      ['svg with script', '<svg><script>window.__pwned = "svg"</script></svg>'],
      ['svg onload', '<svg onload="window.__pwned = \'svgload\'"><circle r="4"/></svg>'],
      ['javascript link in Markdown', '[click](javascript:window.__pwned="md-link")'],
      ['javascript link in HTML', '<a href="javascript:window.__pwned=\'a\'">click</a>'],
      ['entity-encoded scheme', '<a href="&#106;avascript&#58;window.__pwned=\'entity\'">click</a>'],
      ['tab inside the scheme', '<a href="java\tscript:window.__pwned=\'tab\'">click</a>'],
      ['data URL link', '[click](data:text/html;base64,PHNjcmlwdD5wYXJlbnQuX19wd25lZD0xPC9zY3JpcHQ+)'],
      ['iframe', `<iframe src="javascript:parent.__pwned='iframe'"></iframe><iframe srcdoc="<script>parent.__pwned='srcdoc'</script>"></iframe>`],
      ['object and embed', `<object data="${OUTSIDE}/o.swf"></object><embed src="${OUTSIDE}/e.swf">`],
      ['comment that breaks out', '<!-- x --><script>window.__pwned = "comment"</script> -->\n\n<!--> <img src=x onerror="window.__pwned=\'comment2\'"> -->'],
      ['mismatched tags', '<b><i></b><img src=x onerror="window.__pwned=\'mismatch\'"></i>'],
      ['math namespace confusion', '<math><mtext><table><mglyph><style><img src=x onerror="window.__pwned=\'mxss\'"></style></mglyph></table></mtext></math>'],
      ['form with button', '<form action="javascript:window.__pwned=\'form\'"><button>go</button></form>'],
      ['meta refresh and base', `<meta http-equiv="refresh" content="0;url=javascript:window.__pwned='meta'"><base href="${OUTSIDE}/">`],
      ['style element and attribute', `<style>body{background:url(${OUTSIDE}/style.png)}</style><div style="background:url(${OUTSIDE}/attr.png)">s</div><span data-znx-style style="background:url(${OUTSIDE}/own.png)">o</span>`],
      ['remote resources in attributes', `<table background="${OUTSIDE}/bg.png"><tr><td>t</td></tr></table><video poster="${OUTSIDE}/poster.png"></video><img srcset="${OUTSIDE}/set.png 1x"><input type="image" src="${OUTSIDE}/input.png"><svg><image href="${OUTSIDE}/svgimage.png"/></svg>`],
      ['remote stylesheet link', `<link rel="stylesheet" href="${OUTSIDE}/s.css">`],
      ['remote image in Markdown', `![x](${OUTSIDE}/md.png)`],
      ['local file image', '![x](file:///etc/hosts) <img src="/etc/passwd.png">'],
      ['tooltip and fill tip carrying HTML', '[@#a ___] <!--* <img src=x onerror="window.__pwned=\'tooltip\'"> -->\n\n<!--! <img src=x onerror="window.__pwned=\'filltip\'"> -->'],
      ['diagram label with HTML', '```mermaid\ngraph TD\n  A["<img src=x onerror=window.__pwned=\'mermaid\'>"] --> B\n```'],
      ['formula with a link', '$$\n\\href{javascript:window.__pwned="katex"}{x}\n$$'],
    ];

    it('run nothing and fetch nothing outside the allow-lists', { timeout: 120_000 }, async () => {
      const { page, requests } = await openWorkspace();
      const paths = hostile.map(([, doc], i) => file(`hostile/h${i}.md`, `# Case ${i}\n\n${doc}\n\nend of case ${i}\n`));
      for (const [i, [name]] of hostile.entries()) {
        await openFile(page, paths[i], `end of case ${i}`);
        // Enhancements and image checks finish after the render.
        await page.waitForTimeout(250);
        for (const link of await page.locator('.preview-scroll .znx-md-content a').all()) {
          await link.click({ timeout: 2000 }).catch(() => {});
        }
        await page.waitForTimeout(100);
        assert.equal(await page.evaluate(() => window.__pwned), undefined, name);
        assert.match(page.url(), /\?token=/, `${name}: the page navigated away`);
        // Opening a file allows its own folder; nothing else may be read.
        const leaks = requests.filter(
          (url) => url.startsWith(OUTSIDE) || (url.includes('/local-resource') && !decodeURIComponent(url).includes(folder)),
        );
        assert.deepEqual(leaks, [], name);
        // Close the permission question a blocked resource raised, if any.
        const deny = page.getByRole('button', { name: 'Deny' });
        if (await deny.count()) await deny.click();
      }
    });

    it('shows quotes nested 5,000 deep and long runs of backticks to the end', { timeout: 120_000 }, async () => {
      const { page } = await openWorkspace();
      for (const [name, text] of [
        ['deep.md', `${'>'.repeat(5000)} deep`],
        ['backticks.md', '` `` ``` '.repeat(55_000)],
      ]) {
        await shellEvent(page, 'menu-open-recent', file(name, `${text}\n\nend of ${name}\n`));
        // The last block only (searching the text of the whole preview is
        // slow), scrolled to: far from the view, a large document's blocks
        // are kept as text.
        await page.waitForFunction(
          (end) => {
            const scroller = document.querySelector('.preview-scroll');
            if (scroller) scroller.scrollTop = scroller.scrollHeight;
            let last = document.querySelector('.preview-scroll .znx-md-content')?.lastElementChild;
            if (last?.classList.contains('znx-md-group')) last = last.lastElementChild;
            return last?.textContent.includes(end);
          },
          `end of ${name}`,
          { timeout: 90_000 },
        );
        assert.equal(await page.locator('.preview-scroll .znx-md-render-error').count(), 0, name);
      }
      // A megabyte of markup in a few dozen blocks: in groups, and only the
      // ones near the view hold elements.
      assert.ok((await page.locator('.preview-scroll .znx-md-content-large > .znx-md-group').count()) > 10);
      assert.ok((await page.locator('.preview-scroll code').count()) < 41_250 / 4);
      // The export has every block: every code span, in a paragraph shown in parts.
      const exported = await exportHtml(page, 'backticks.html');
      assert.equal(exported.match(/<code[ >]/g)?.length, 41_250);
      assert.ok((exported.match(/znx-md-join-after/g)?.length ?? 0) > 2);
      // And the preview is back to the part near the view.
      assert.ok((await page.locator('.preview-scroll code').count()) < 41_250 / 4);
    });
  });

  it('asks before showing images from folders and hosts that are not allowed', { timeout: TEST_TIMEOUT_MS }, async () => {
    // Opening a document allows its folder: the image lies in another one.
    const pictures = `${folder}-pictures`;
    mkdirSync(pictures, { recursive: true });
    writeFileSync(join(pictures, 'pic.png'), PNG);
    const path = file('images.md', `# Images\n\n![local](../${basename(pictures)}/pic.png)\n\n![inline](data:image/png;base64,iVBORw0KGgo=)\n\nimages done\n`);
    const { page, requests } = await openWorkspace();
    await openFile(page, path, 'images done');
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Security Permission Required').waitFor();
    assert.equal(await dialog.locator('code').textContent(), pictures);
    const local = page.locator('.preview-scroll img[alt="local"]');
    assert.equal(await local.isVisible(), false);
    assert.equal(await local.getAttribute('data-src'), `../${basename(pictures)}/pic.png`);
    assert.match(await page.locator('.preview-scroll img[alt="inline"]').getAttribute('src'), /^data:image\/png/);
    assert.ok(!requests.some((url) => url.includes('/local-resource')));
    await expectAccessible(page, 'the permission dialog');

    // Answered with the keys: the focus starts on Allow and Tab goes round the two buttons only.
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    assert.equal(await focused(), 'Allow');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Deny');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Allow');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    for (let i = 0; i < 50 && !config().whitelisted_paths.includes(pictures); i++) await page.waitForTimeout(100);
    assert.ok(config().whitelisted_paths.includes(pictures), JSON.stringify(config()));
    // The permission takes effect at the next render.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' again');
    await page.waitForFunction(() => {
      const img = document.querySelector('.preview-scroll img[alt="local"]');
      return img?.getAttribute('src').startsWith('/local-resource') && img.complete && img.naturalWidth === 1;
    });
    assert.equal(await local.getAttribute('src'), `/local-resource?path=${encodeURIComponent(join(pictures, 'pic.png'))}`);
    rmSync(pictures, { recursive: true, force: true });
  });

  it('keeps footnotes through edits, and in a document opened after another', { timeout: TEST_TIMEOUT_MS }, async () => {
    const first = file('notes/first.md', '# Notes\n\nA claim[^1] and a class [^a-z].\n\n> [!NOTE]\n> See [the guide][g][^2].\n\n[^1]: The first note.\n[^2]: The second note.\n\n[g]: guide.md\n');
    const second = file('notes/second.md', '# Second\n\nOnly one[^x].\n\n[^x]: The other note.\n');
    const { page, problems } = await openWorkspace();
    await openFile(page, first, 'A claim');
    const preview = page.locator('.preview-scroll');
    const notes = () => preview.locator('section.footnotes li').allTextContents();
    const settled = async (text) => {
      await preview.locator('.znx-md-content', { hasText: text }).waitFor();
      assert.equal(await preview.locator('.znx-md-render-error').count(), 0);
    };
    await settled('The first note.');
    assert.equal(await preview.locator('.znx-md-alert-note a[href="guide.md"]').textContent(), 'the guide');

    // Typing re-renders the whole document: the notes must survive it.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await settled('Notes!');
    assert.deepEqual((await notes()).map((n) => n.replace(/\s*↩.*$/s, '').trim()), ['The first note.', 'The second note.']);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.querySelector('.preview-scroll h1')?.textContent === 'Notes');
    await settled('The second note.');
    assert.equal(await preview.locator('sup a[data-footnote-ref]').count(), 2);
    assert.match(await preview.locator('.znx-md-content').textContent(), /a class \[\^a-z\]\./);

    await openFile(page, second, 'Only one');
    await settled('The other note.');
    assert.equal(await preview.locator('sup a[data-footnote-ref]').textContent(), '1');
    assert.deepEqual(problems, []);
  });

  it('asks the shell once per image folder and per host, and shows what is allowed', { timeout: TEST_TIMEOUT_MS }, async () => {
    const own = mkdtempSync(join(tmpdir(), 'tarnwick-gallery-'));
    const denied = `${own}-denied`;
    try {
      const lines = ['# Gallery', ''];
      for (let f = 0; f < 3; f++) {
        mkdirSync(join(own, `f${f}`));
        for (let i = 0; i < 4; i++) {
          writeFileSync(join(own, `f${f}`, `p${i}.png`), PNG);
          lines.push(`![f${f}p${i}](f${f}/p${i}.png)`);
        }
      }
      mkdirSync(denied);
      for (let i = 0; i < 2; i++) {
        writeFileSync(join(denied, `d${i}.png`), PNG);
        lines.push(`![d${i}](../${basename(denied)}/d${i}.png)`);
      }
      for (let h = 0; h < 2; h++) for (let i = 0; i < 3; i++) lines.push(`![h${h}i${i}](http://127.0.0.${h + 3}:9/i${i}.png)`);
      lines.push('', 'gallery done');
      const path = join(own, 'gallery.md');
      writeFileSync(path, lines.join('\n\n'));
      const { page } = await openWorkspace();
      const asked = [];
      page.on('request', (request) => {
        if (request.url().endsWith('/__bridge/call')) asked.push(JSON.parse(request.postData()));
      });
      await openFile(page, path, 'gallery done');
      await page.waitForFunction(() => ![...document.querySelectorAll('.preview-scroll img')].some((img) => img.src.includes('#znx-img=')));
      for (let f = 0; f < 3; f++) {
        for (let i = 0; i < 4; i++) {
          assert.equal(
            await page.locator(`.preview-scroll img[alt="f${f}p${i}"]`).getAttribute('src'),
            `/local-resource?path=${encodeURIComponent(join(own, `f${f}`, `p${i}.png`))}`,
          );
        }
      }
      for (const alt of ['d0', 'd1', 'h0i0', 'h1i2']) assert.equal(await page.locator(`.preview-scroll img[alt="${alt}"]`).isVisible(), false, alt);
      const count = (name) => asked.filter((call) => call.name === name).length;
      // Three allowed folders and one that is not (whose two files are asked about singly), two hosts.
      assert.equal(count('IsURLAllowed'), 2);
      assert.equal(count('IsPathAllowed'), 4 + 2);
      assert.equal(count('ResolveRelativePath'), 4);
      // One question to the user per folder or host.
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Security Permission Required').waitFor();
      assert.equal(await dialog.locator('code').textContent(), denied);
    } finally {
      rmSync(own, { recursive: true, force: true });
      rmSync(denied, { recursive: true, force: true });
    }
  });

  it('opens linked documents in tabs and blocks other file links', { timeout: TEST_TIMEOUT_MS }, async () => {
    const linked = mkdtempSync(join(tmpdir(), 'tarnwick-linked-'));
    try {
      // The linked document lies in a folder of its own, not allowed yet.
      mkdirSync(join(linked, 'a'));
      mkdirSync(join(linked, 'b'));
      writeFileSync(join(linked, 'b', 'other.md'), '# Other\n\nthe other document\n');
      writeFileSync(join(linked, 'a', 'report.pdf'), '%PDF-1.4\n');
      const start = join(linked, 'a', 'start.md');
      writeFileSync(start, '# Start\n\n[next](../b/other.md#part) and [report](report.pdf) and [web](https://example.org/page)\n');
      const { page, warnings } = await openWorkspace();
      await openFile(page, start, 'next and report');

      // The folder is not allowed yet: the click asks first.
      await page.locator('.preview-scroll a', { hasText: 'next' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Security Permission Required').waitFor();
      assert.equal(await dialog.locator('code').textContent(), join(linked, 'b'));
      await dialog.getByRole('button', { name: 'Allow' }).click();
      await page.locator('.preview-scroll a', { hasText: 'next' }).click();
      await page.getByRole('tab', { name: 'other.md' }).waitFor();
      await page.locator('.preview-scroll', { hasText: 'the other document' }).waitFor();

      await page.getByRole('tab', { name: 'start.md' }).click();
      await page.locator('.preview-scroll a', { hasText: 'report' }).click();
      await page.waitForTimeout(200);
      assert.ok(warnings.some((w) => w.includes('Direct file links are blocked for security')), warnings.join('\n'));
      assert.equal(await page.getByRole('tab').count(), 3);

      // A web host that is not allowed asks before anything is opened.
      const popups = [];
      context.on('page', (p) => popups.push(p));
      // Followed with the keyboard; Escape denies and gives the focus back to the link.
      await page.locator('.preview-scroll a', { hasText: 'web' }).focus();
      await page.keyboard.press('Enter');
      await dialog.getByText('External Content Request').waitFor();
      assert.equal(await dialog.locator('code').textContent(), 'example.org');
      assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')), true);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await page.waitForTimeout(200);
      assert.equal(popups.length, 0);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'web');
    } finally {
      rmSync(linked, { recursive: true, force: true });
    }
  });

  it('opens an allowed web link only once the shell finds it reachable', { timeout: TEST_TIMEOUT_MS }, async () => {
    const site = createServer((request, response) => response.end('the linked site'));
    await new Promise((done) => site.listen(0, '127.0.0.1', done));
    // A port that was just free: nothing answers there.
    const gone = createServer();
    await new Promise((done) => gone.listen(0, '127.0.0.1', done));
    const deadPort = gone.address().port;
    await new Promise((done) => gone.close(done));
    try {
      const live = `http://127.0.0.1:${site.address().port}/page`;
      const path = file('web.md', `# Web\n\n[live](${live}) and [dead](http://127.0.0.1:${deadPort}/gone)\n`);
      const { page } = await openWorkspace();
      await openFile(page, path, 'live and dead');
      const popups = [];
      context.on('page', (p) => popups.push(p));

      await page.locator('.preview-scroll a', { hasText: 'live' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('External Content Request').waitFor();
      await dialog.getByRole('button', { name: 'Allow' }).click();
      for (let i = 0; i < 100 && popups.length === 0; i++) await page.waitForTimeout(100);
      assert.equal(popups.length, 1);
      // A new window reports an empty address until its first navigation commits.
      await popups[0].waitForURL(live, { timeout: 10_000 });

      // The host is allowed now; the address behind it does not answer.
      await page.locator('.preview-scroll a', { hasText: 'dead' }).click();
      await page.getByText('Link is not reachable').waitFor();
      assert.equal(popups.length, 1);
    } finally {
      site.closeAllConnections?.();
      await new Promise((done) => site.close(done));
    }
  });

  // Needs a document the page's parser takes far longer than its limit on.
  // No hostile input is slow enough any more, so the limit for large texts is
  // cut to 300 ms and the document is large: the first parse of 5.6 MB takes
  // well over a second (0.4 s once the parser's code is compiled).
  it('stops a render that takes too long, keeps the editor answering and renders again after the next change', { timeout: 120_000 }, async () => {
    const paragraphs = Array.from({ length: 70_000 }, (_, i) => `Paragraph ${i} with *emphasis*, a [link](https://example.org/${i}) and \`code\`.`);
    const path = file('references.md', `${paragraphs.join('\n\n')}\n`);
    const { page } = await openWorkspace({ largeTextLimitMs: 300 });
    await shellEvent(page, 'menu-open-recent', path);
    await page.getByRole('tab', { name: 'references.md' }).waitFor();
    await page.locator('.preview-scroll .znx-md-render-error', { hasText: 'took too long' }).waitFor({ timeout: 60_000 });
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('# Quick again\n\nplain text\n');
    await page.locator('.preview-scroll h1', { hasText: 'Quick again' }).waitFor({ timeout: 30_000 });
    assert.equal(await page.locator('.preview-scroll .znx-md-render-error').count(), 0);
  });

  it('stops the parsing worker after a pause and starts one again with the next change', { timeout: TEST_TIMEOUT_MS }, async () => {
    const path = file('rest.md', '# Resting\n\n```js\nconst a = 1;\n```\n\nText.\n');
    const { page, problems, workers } = await openWorkspace({ workerRestMs: 800 });
    const { started, stopped } = workers;
    await shellEvent(page, 'menu-open-recent', path);
    await page.locator('.preview-scroll h1', { hasText: 'Resting' }).waitFor();
    assert.ok(await eventually(() => started.length >= 1 && stopped.length === started.length), 'the worker rests');
    const before = started.length;

    // The next change is parsed by a new worker, from the whole text.
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n## Again\n');
    await page.locator('.preview-scroll h2', { hasText: 'Again' }).waitFor();
    assert.equal(started.length, before + 1);
    assert.equal(await page.locator('.preview-scroll h1', { hasText: 'Resting' }).count(), 1);
    assert.equal(await page.locator('.preview-scroll pre code').count(), 1);
    assert.equal(await page.locator('.preview-scroll .znx-md-render-error').count(), 0);
    assert.deepEqual(problems, []);
  });

  it('scrolls editor and preview together by source line', { timeout: TEST_TIMEOUT_MS }, async () => {
    const blocks = Array.from({ length: 150 }, (_, i) =>
      i % 10 === 0 ? `## Section ${i}` : `Paragraph ${i} with some words to fill the line.`,
    );
    const path = file('scroll.md', blocks.join('\n\n'));
    const { page } = await openWorkspace();
    await openFile(page, path, 'Paragraph 149');
    const preview = page.locator('.preview-scroll');
    const topBlockLine = () =>
      preview.evaluate((e) => {
        const top = e.getBoundingClientRect().top;
        const block = [...e.querySelectorAll('[data-line]')].find((b) => b.getBoundingClientRect().bottom > top + 1);
        return Number(block?.getAttribute('data-line'));
      });
    await page.locator('.cm-scroller').evaluate((e) => e.scrollTo(0, 2000));
    await page.waitForFunction(() => document.querySelector('.preview-scroll').scrollTop > 500);
    const editorLine = await page.locator('.cm-scroller').evaluate((e) => {
      const top = e.getBoundingClientRect().top;
      const line = [...e.querySelectorAll('.cm-line')].find((l) => l.textContent && l.getBoundingClientRect().bottom > top + 1);
      return line?.textContent;
    });
    const shown = await topBlockLine();
    const expected = blocks.indexOf(editorLine) * 2 + 1;
    assert.ok(Math.abs(shown - expected) <= 4, `preview at line ${shown}, editor at ${expected} (${editorLine})`);

    await page.waitForTimeout(150);
    await preview.evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await page.waitForFunction(() => document.querySelector('.cm-scroller').scrollTop > 2500);
  });

  it('keeps a document of thousands of blocks in order through edits, and in step when scrolled', { timeout: 120_000 }, async () => {
    const blocks = Array.from({ length: 3000 }, (_, i) => (i % 10 === 0 ? `## Section ${i}` : `Paragraph ${i} of the long document.`));
    const path = file('long.md', `${blocks.join('\n\n')}\n`);
    const { page, problems } = await openWorkspace();
    await openFile(page, path, 'Paragraph 1 ');
    const preview = page.locator('.preview-scroll');
    await page.waitForFunction(() => document.querySelectorAll('.preview-scroll .znx-md-block').length === 3000);
    // Far from the view a large document's blocks are kept as text: the
    // export shows them all.
    let exports = 0;
    const shownTexts = async () => {
      const exported = await exportHtml(page, `long-${++exports}.html`);
      const body = exported.slice(exported.indexOf('znx-md-content'));
      return [...body.matchAll(/<(h2|p)\b[^>]*>([\s\S]*?)<\/\1>/g)].map((m) => m[2].replace(/<[^>]*>/g, '').trim());
    };
    const edit = (line, insert) =>
      page.evaluate(
        ([n, text]) => {
          const content = document.querySelector('.cm-content');
          const view = content.cmTile?.root?.view ?? content.cmView?.rootView?.view;
          const at = view.state.doc.line(n);
          view.dispatch({ changes: { from: at.from, to: at.to, insert: text } });
        },
        [line, insert],
      );
    // Line 2 * i + 1 holds block i. A paragraph replaced, one split in two, a heading removed.
    await edit(2 * 1500 + 1, 'Paragraph 1500 edited.');
    await edit(2 * 2201 + 1, 'First half.\n\nSecond half.');
    await edit(2 * 700 + 1, '');
    const expected = blocks.map((text) => text.replace(/^## /, ''));
    expected[1500] = 'Paragraph 1500 edited.';
    expected.splice(2201, 1, 'First half.', 'Second half.');
    expected.splice(700, 1);
    let texts = await shownTexts();
    for (let i = 0; i < 20 && JSON.stringify(texts) !== JSON.stringify(expected); i++) {
      await page.waitForTimeout(500);
      texts = await shownTexts();
    }
    assert.deepEqual(texts, expected);
    // Only the blocks near the view hold elements.
    assert.ok((await preview.locator('p, h2').count()) < 1000);

    // The editor scrolled to a line far down: the preview follows to the same block.
    await page.locator('.cm-scroller').evaluate((e) => e.scrollTo(0, e.scrollHeight * 0.6));
    await page.waitForFunction(() => document.querySelector('.preview-scroll').scrollTop > 1000);
    await page.waitForTimeout(300);
    const editorLine = await page.evaluate(() => {
      const content = document.querySelector('.cm-content');
      const view = content.cmTile?.root?.view ?? content.cmView?.rootView?.view;
      const top = view.scrollDOM.getBoundingClientRect().top - view.documentTop;
      return view.state.doc.lineAt(view.lineBlockAtHeight(top + 1).from).number;
    });
    const previewLine = await preview.evaluate((e) => {
      const top = e.getBoundingClientRect().top;
      const block = [...e.querySelectorAll('[data-line]')].find((b) => b.getBoundingClientRect().bottom > top + 1);
      return Number(block?.getAttribute('data-line'));
    });
    assert.ok(Math.abs(previewLine - editorLine) <= 4, `preview at line ${previewLine}, editor at ${editorLine}`);
    // The blocks at the top were emptied on the way down, and show again back there.
    const first = preview.locator('.znx-md-content', { hasText: 'Paragraph 1 of the long document.' });
    assert.equal(await first.count(), 0);
    await preview.evaluate((e) => e.scrollTo(0, 0));
    await first.waitFor();
    assert.ok((await preview.locator('p, h2').count()) < 1000);
    // A link to a heading far down, kept as text until then.
    await edit(1, '[to section 2990](#section-2990)');
    await preview.getByRole('link', { name: 'to section 2990' }).click();
    await preview.getByRole('heading', { name: 'Section 2990' }).waitFor();
    assert.ok(await preview.getByRole('heading', { name: 'Section 2990' }).isVisible());
    assert.deepEqual(problems, []);
  });

  it('exports a self-contained HTML file that looks like the preview without any network', { timeout: 90_000 }, async () => {
    const doc = [
      '# Export',
      '',
      'Inline $E = mc^2$ and a block:',
      '',
      '$$',
      '\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}',
      '$$',
      '',
      '```mermaid',
      'graph LR',
      '  A[Editor] --> B[Preview]',
      '```',
      '',
      '```js',
      'const answer = 42;',
      '```',
      '',
      '> [!NOTE]',
      '> Fields: [@#name ______________] and [@#done x]',
    ].join('\n');
    const path = file('export.md', doc);
    const { page } = await openWorkspace();
    await openFile(page, path, 'Fields');
    const preview = page.locator('.preview-scroll');
    await preview.locator('.znx-md-diagram svg').waitFor();
    await preview.locator('.znx-md-math-done .katex').first().waitFor();
    const target = join(folder, 'export', 'welcome.html');
    mkdirSync(join(folder, 'export'), { recursive: true });
    await server.answerDialogs(target);
    await shellEvent(page, 'menu-export-html');
    const exported = await (async () => {
      for (let i = 0; i < 50; i++) {
        try {
          return readFileSync(target, 'utf8');
        } catch {
          await new Promise((done) => setTimeout(done, 100));
        }
      }
      return readFileSync(target, 'utf8');
    })();
    // (Short messages: the file is about half a megabyte.)
    assert.ok(exported.startsWith('<!DOCTYPE html>\n'), 'doctype');
    assert.ok(exported.includes('src:url(data:font/woff2;base64,'), 'fonts inlined');
    assert.ok(!exported.includes('url(fonts/'), 'no font files named');
    const body = exported.slice(exported.indexOf('<body>'));
    assert.ok(!/class="znx-md-block|class="znx-md-frontmatter/.test(body), 'live-view wrappers left in the body');

    // The file alone, with every request refused.
    const offline = await browser.newContext({ viewport: { width: 1280, height: 800 }, offline: true });
    try {
      const view = await offline.newPage();
      const fetched = [];
      await view.route('**/*', (route) => {
        if (route.request().url().startsWith('file:')) return route.continue();
        fetched.push(route.request().url());
        return route.abort();
      });
      await view.goto(`file://${target}`);
      await view.locator('.znx-md-diagram svg').waitFor();
      const fontsReady = await view.evaluate(async () => {
        await document.fonts.ready;
        return document.fonts.check('16px KaTeX_Main');
      });
      assert.equal(fontsReady, true);
      assert.deepEqual(fetched.filter((url) => !url.startsWith('data:')), []);
      // The same pieces as in the preview, at the same sizes.
      const measure = (p) =>
        p.evaluate(() =>
          ['.znx-md-diagram svg', '.katex-display', 'pre code'].map((s) => {
            const r = document.querySelector(`.znx-md ${s}`)?.getBoundingClientRect();
            return r ? [Math.round(r.width), Math.round(r.height)] : null;
          }),
        );
      const [inFile, inPreview] = [await measure(view), await measure(page)];
      // The preview follows the workspace's zoom; the file is at 100 %.
      const fontSize = (p) => p.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.znx-md')).fontSize));
      const scale = (await fontSize(view)) / (await fontSize(page));
      for (const [i, size] of inFile.entries()) {
        assert.ok(size && inPreview[i], `piece ${i} missing`);
        const expected = i === 0 ? inPreview[i][1] : inPreview[i][1] * scale;
        assert.ok(Math.abs(size[1] - expected) <= Math.max(4, expected * 0.12), `piece ${i}: ${size} vs ${inPreview[i]} (scale ${scale})`);
      }

      // And as pictures: the document in the file against the preview, at the
      // same zoom and width, pixel by pixel with a tolerance for antialiasing.
      // The fields make this a ZNX document, whose information panel the
      // preview shows above it and the export leaves out.
      await page.addStyleTag({ content: '.preview-scroll .znx-docinfo { display: none; }' });
      const zoomIn = page.locator('.zoom button[aria-label="Zoom in"]');
      await zoomIn.click();
      await zoomIn.click();
      await page.getByText('100%').waitFor();
      const width = (p) => p.evaluate(() => document.querySelector('.znx-md').getBoundingClientRect().width);
      const wanted = await width(page);
      let viewport = Math.round(wanted + 64);
      await view.setViewportSize({ width: viewport, height: 800 });
      viewport += Math.round(wanted - (await width(view)));
      await view.setViewportSize({ width: viewport, height: 800 });
      assert.ok(Math.abs((await width(view)) - wanted) <= 1, `widths ${await width(view)} and ${wanted}`);
      const shots = [await page.locator('.preview-scroll .znx-md').screenshot(), await view.locator('.znx-md').screenshot()];
      const difference = await view.evaluate(async (pngs) => {
        const pixels = await Promise.all(
          pngs.map(async (png) => {
            const image = new Image();
            image.src = `data:image/png;base64,${png}`;
            await image.decode();
            return image;
          }),
        );
        const w = Math.min(...pixels.map((i) => i.width));
        const h = Math.min(...pixels.map((i) => i.height));
        const [a, b] = pixels.map((image) => {
          const canvas = document.createElement('canvas');
          canvas.width = w;
          canvas.height = h;
          const context = canvas.getContext('2d');
          context.drawImage(image, 0, 0);
          return context.getImageData(0, 0, w, h).data;
        });
        let sum = 0;
        let far = 0;
        for (let i = 0; i < a.length; i += 4) {
          const d = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
          sum += d;
          if (d > 96) far++;
        }
        const n = a.length / 4;
        return { mean: sum / n / 255, far: far / n, heights: pixels.map((i) => i.height) };
      }, shots.map((shot) => shot.toString('base64')));
      const [previewHeight, fileHeight] = difference.heights;
      assert.ok(Math.abs(previewHeight - fileHeight) <= 8, `heights ${difference.heights}`);
      assert.ok(difference.mean < 0.02 && difference.far < 0.01, JSON.stringify(difference));
      await view.screenshot({ path: join(folder, 'export', 'shot.png') });
    } finally {
      await offline.close();
    }
  });
});
