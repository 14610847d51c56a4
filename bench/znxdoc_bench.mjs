// znxdoc's speed on this machine: a PDF job for the welcome document and for
// a 30-page SOP (wall time from `run` to exit, median of 5), page images at
// 110 dpi per page, and the memory peak. Prints each figure against its target.
//
//   node bench/znxdoc_bench.mjs [path/to/znxdoc]
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeSample } from './znxdoc_samples.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.argv[2] ?? join(here, '..', 'build', 'release', 'znxdoc');
if (!existsSync(bin)) {
  console.error(`znxdoc not found at ${bin}; run make build first`);
  process.exit(2);
}
const RUNS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** One run: wall time in ms and the peak resident memory in MiB (largest process). */
function job(root, steps) {
  writeFileSync(join(root, 'bench.json'), JSON.stringify(steps));
  const start = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', bin, 'run', '--script', 'bench.json', '--root', root], { cwd: root, encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) throw new Error(`znxdoc failed: ${run.stderr}`);
  const lines = run.stderr.trim().split('\n');
  return { ms, mib: Number(lines[lines.length - 1]) / 1024, info: JSON.parse(run.stdout.split('\n')[0]) };
}

const out = mkdtempSync(join(tmpdir(), 'znxdoc-bench-'));
try {
  const pdfStep = (layout) => ({ args: layout ? { input: 'doc.md', layout: 'layout.yaml', output: 'doc.pdf' } : { input: 'doc.md', output: 'doc.pdf' }, tool: 'md_to_pdf' });
  const targets = { welcome: 1500, sop: 3000 };
  let peak = 0;
  for (const name of ['welcome', 'sop']) {
    const root = await writeSample(out, name);
    const layout = existsSync(join(root, 'layout.yaml'));
    job(root, [pdfStep(layout)]); // warm the disk cache
    const times = [];
    let pages = 0;
    for (let i = 0; i < RUNS; i++) {
      const r = job(root, [pdfStep(layout)]);
      times.push(r.ms);
      pages = r.info.pages;
      peak = Math.max(peak, r.mib);
    }
    const m = median(times);
    console.log(
      `${name.padEnd(8)} ${String(pages).padStart(3)} pages  PDF job median ${m.toFixed(0)} ms  ` +
        `(target ${targets[name]} ms, ratio ${(m / targets[name]).toFixed(2)})  runs: ${times.map((t) => t.toFixed(0)).join(' ')}`,
    );
    if (name === 'sop') {
      const perPage = [];
      for (let i = 0; i < RUNS; i++) {
        rmSync(join(root, 'pages'), { recursive: true, force: true });
        const r = job(root, [{ args: { path: 'doc.pdf' }, tool: 'doc_open' }, { args: { doc: 1, dpi: 110, folder: 'pages' }, tool: 'doc_export_images' }]);
        perPage.push(r.ms / readdirSync(join(root, 'pages')).length);
      }
      const p = median(perPage);
      console.log(`page images at 110 dpi: ${p.toFixed(1)} ms per page (target 60 ms, ratio ${(p / 60).toFixed(2)})`);
    }
  }
  console.log(`memory peak (largest process of a job): ${peak.toFixed(0)} MiB`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
