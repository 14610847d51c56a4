// What the page benchmarks share: the real program in `serve` mode in a home
// of its own (the e2e harness), Debian's Chromium, and the figures printed.
//
// The browser runs without its frame-rate cap: a capped headless browser
// waits for a simulated 60 Hz clock before every frame, which would add up to
// 16.7 ms of waiting to each measurement and hide what the page itself costs.
export { startServe, browserPath, newWorkspacePage } from '../tests/e2e/harness.mjs';
import { launchBrowser } from '../tests/e2e/harness.mjs';

export function launchBenchBrowser() {
  return launchBrowser(['--disable-gpu-vsync', '--disable-frame-rate-limit']);
}

/**
 * Browser contexts ask for gzip: the test server compresses each answer anew,
 * and brotli at its default quality spends seconds on the page's script,
 * which would swamp the load figures with the server's compression time.
 */
export const contextOptions = { viewport: { width: 1280, height: 800 }, extraHTTPHeaders: { 'Accept-Encoding': 'gzip' } };

/** The q-quantile (0..1) of the numbers, by the nearest-rank rule. */
export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const rank = Math.min(sorted.length, Math.max(1, Math.ceil(q * sorted.length)));
  return sorted[rank - 1];
}

export function summary(values) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  return `n=${values.length}  median ${ms(quantile(values, 0.5))}  p95 ${ms(quantile(values, 0.95))}  max ${ms(Math.max(...values))}`;
}

/** `--name=value` options of the command line, with defaults. */
export function options(defaults) {
  const out = { ...defaults };
  for (const arg of process.argv.slice(2)) {
    const match = /^--([\w-]+)=(.*)$/.exec(arg);
    if (!match || !(match[1] in defaults)) {
      console.error(`unknown option ${arg}; known: ${Object.keys(defaults).map((k) => `--${k}=`).join(' ')}`);
      process.exit(2);
    }
    out[match[1]] = typeof defaults[match[1]] === 'number' ? Number(match[2]) : match[2];
  }
  return out;
}

/**
 * Ordinary Markdown of about `bytes` characters: sections (headed by
 * `section(i)`), paragraphs with inline markup and links, tables and code.
 */
export function mixedMarkdown(bytes, section) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      i % 25 === 0
        ? `## ${section(i)}\n\n`
        : i % 7 === 0
          ? `| a | b | c |\n|---|---|---|\n| ${i} | **x** | \`y\` |\n\n`
          : i % 11 === 0
            ? '```js\nconst value = compute(' + i + ');\n```\n\n'
            : `Paragraph ${i} with *emphasis*, a [link](https://example.org/${i}) and some words to make it longer.\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}
