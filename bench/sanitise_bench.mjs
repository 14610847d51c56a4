// The page's finishing of a large document (sanitising every block, the
// largest part of its first preview), in Debian's Chromium, with the renderer
// of the tree this script is in:
//   node bench/sanitise_bench.mjs [--bytes=5000000] [--rounds=5]
// Each round parses the document and times a fresh renderer's finishing of
// it; the median and the blocks per millisecond are printed. Run it in two
// trees one after the other to compare them.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBenchBrowser, mixedMarkdown, options, quantile } from './page_common.mjs';

const opts = options({ bytes: 5_000_000, rounds: 5 });
const frontend = join(dirname(fileURLToPath(import.meta.url)), '../frontend');
const { build } = createRequire(join(frontend, 'package.json'))('esbuild');

const bundle = await build({
  stdin: {
    contents: "export { createRenderer } from './src/znx-markdown/render';\nexport { createParser } from './src/znx-markdown/parse';",
    resolveDir: frontend,
    loader: 'ts',
  },
  bundle: true,
  format: 'iife',
  globalName: 'znx',
  write: false,
  loader: { '.css': 'text' },
});

const browser = await launchBenchBrowser();
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><body></body>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  const text = mixedMarkdown(opts.bytes, (i) => `Section ${i}`);
  const times = [];
  let blocks = 0;
  for (let round = 0; round < opts.rounds; round++) {
    const figure = await page.evaluate((source) => {
      const renderer = window.znx.createRenderer({ rawHtml: 'sanitize', resolveUrl: (url) => url });
      const parsed = window.znx.createParser({ rawHtml: 'sanitize', ownMark: renderer.ownMark }).parse(source);
      const started = performance.now();
      renderer.finish(parsed).run(() => false);
      return { ms: performance.now() - started, blocks: parsed.blocks.length };
    }, text);
    times.push(figure.ms);
    blocks = figure.blocks;
  }
  const median = quantile(times, 0.5);
  console.log(
    `finishing ${(text.length / 1e6).toFixed(1)} MB (${blocks} blocks): median ${Math.round(median)} ms, ` +
      `${(blocks / median).toFixed(1)} blocks/ms (rounds ${times.map(Math.round).join(', ')})`,
  );
} finally {
  await browser.close();
}
