// Job folders for znxdoc, as Tarnwick would write them: doc.md, layout.yaml,
// images and script.json. Used by bench/znxdoc_bench.mjs and the znxdoc tests,
// and to look at the printed pages by eye.
//
//   node bench/znxdoc_samples.mjs OUT_DIR [welcome|form|sop|full ...]
//
// welcome: the welcome document of a new tab; form: a form with every field
// kind; sop: a standard operating procedure of about 30 pages; full: headings,
// a table over two pages, formulas, a diagram, a form, a local image and a
// watermark.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..');

/** The page's welcome document, read from its source (types stripped). */
async function welcome() {
  const require = createRequire(join(repo, 'frontend', 'package.json'));
  const { transform } = require('esbuild');
  const source = readFileSync(join(repo, 'frontend/src/lib/workspace/welcome.ts'), 'utf8');
  const { code } = await transform(source, { loader: 'ts', format: 'esm' });
  const module = await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
  return module.welcomeDocument('de', '# Willkommen bei Tarnwick');
}

/** A small PNG: a coloured frame with a diagonal, so it is seen on the page. */
export function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * (width * 3 + 1) + 1 + x * 3;
      const edge = x < 6 || y < 6 || x >= width - 6 || y >= height - 6 || Math.abs(x * height - y * width) < width * 3;
      rows[at] = edge ? 30 : 200;
      rows[at + 1] = edge ? 80 : 225;
      rows[at + 2] = edge ? 160 : 245;
    }
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const FORM = `## Angaben

- **Ereignis:** [@#ereignis ________________________________________]
- **Entdeckt am:** [@#entdeckt_datum TT.MM.JJJJ] **um:** [@#entdeckt_uhrzeit HH:MM]
- **Ort:** [@#ort ______________________________] <!--* Raum, Gerät oder Messstelle -->
- **Abteilung:** [@#abteilung ____Qualitätssicherung____]

<!--! Dieser Tipp erscheint nur am Bildschirm, nie auf Papier. -->

## Prüfung

- [@#geprueft] Sichtprüfung durchgeführt
- [@#gereinigt x] Gerät gereinigt
- [@#freigegeben] Gerät wieder freigegeben

| Prüfpunkt | Ergebnis | in Ordnung |
| --- | --- | --- |
| Dichtung | [@#ergebnis_dichtung ______________] | [@#ok_dichtung] |
| Anzeige | [@#ergebnis_anzeige ______________] | [@#ok_anzeige x] |

## Notiz

[@#notiz
____________________________________________________________
____________________________________________________________
____________________________________________________________]

## Unterschrift

**Name:** [@#name_pruefer ______________________________]

[@#unterschrift Unterschrift: Prüfende Person]

## Weitere Beobachtungen

[@#rest …]
`;

function formDoc() {
  return `---
doc_id: FB-QM-014
version: "2.1"
title: Prüfprotokoll Kühlraum
---
# Prüfprotokoll Kühlraum

${FORM}`;
}

const LOREM = [
  'Die Temperatur der Kühlräume wird fortlaufend aufgezeichnet und einmal täglich durch die verantwortliche Person geprüft.',
  'Abweichungen von den festgelegten Grenzwerten werden sofort gemeldet, bewertet und im Ereignisprotokoll dokumentiert.',
  'Die Messfühler werden jährlich kalibriert; das Kalibrierzertifikat wird im Gerätebuch abgelegt und bei Audits vorgelegt.',
  'Bei einem Stromausfall greift die Notstromversorgung; die Alarmkette informiert die Rufbereitschaft innerhalb von zehn Minuten.',
];

function sopDoc(sections = 17) {
  const parts = [
    `---
doc_id: SOP-QM-001
version: "3.0"
title: Überwachung der Kühlräume
author: Qualitätssicherung
subject: Temperaturüberwachung
keywords: [Kühlraum, Temperatur, Alarm]
---
# Überwachung der Kühlräume
`,
  ];
  for (let s = 1; s <= sections; s++) {
    parts.push(`## ${s}. Abschnitt ${s}: Ablauf und Verantwortung\n`);
    for (let p = 0; p < 5; p++) parts.push(`${LOREM[(s + p) % 4]} ${LOREM[(s + p + 1) % 4]} ${LOREM[(s + p + 2) % 4]}\n`);
    parts.push(`### ${s}.1 Messstellen\n`);
    parts.push('| Nr. | Raum | Sollwert | Grenze | Prüfintervall |\n| --- | --- | --- | --- | --- |');
    for (let r = 1; r <= 12; r++) parts.push(`| ${s}.${r} | Kühlraum ${String.fromCharCode(64 + ((r % 6) + 1))} | 4 °C | 8 °C | täglich |`);
    parts.push('');
    parts.push(`### ${s}.2 Schritte\n`);
    for (let i = 1; i <= 6; i++) parts.push(`${i}. ${LOREM[(s + i) % 4]}`);
    parts.push('\n```bash\n# Messwerte exportieren\nznx-export --raum A --von 2026-01-01 --bis 2026-01-31 > januar.csv\n```\n');
  }
  parts.push('## Freigabe\n\n[@#erstellt Unterschrift: Erstellt] [@#freigabe Unterschrift: Freigegeben]\n');
  return parts.join('\n');
}

function fullDoc() {
  const rows = [];
  for (let r = 1; r <= 60; r++) rows.push(`| ${r} | Messpunkt ${r} | ${(2 + (r % 5) * 0.7).toFixed(1)} °C | ${r % 7 === 0 ? 'Abweichung' : 'in Ordnung'} |`);
  return `---
doc_id: SOP-LAB-007
version: "1.2"
title: Laborprüfung mit Formular
author: Anna Muster
subject: Beispiel für alle Inhalte
keywords: Labor, Prüfung, Beispiel
---
# Laborprüfung mit Formular

Dieses Dokument zeigt alles, was gedruckt werden soll.

## 1. Formel

Die Standardabweichung ist $\\sigma = \\sqrt{\\frac{1}{N}\\sum_{i=1}^{N}(x_i-\\mu)^2}$; abgesetzt:

$$
\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}
$$

## 2. Ablauf als Diagramm

\`\`\`mermaid
flowchart LR
    A[Probe nehmen] --> B{Wert im Bereich?}
    B -- ja --> C[Freigeben]
    B -- nein --> D[Abweichung melden]
\`\`\`

## 3. Bild

![Messaufbau](bilder/aufbau.png)

## 4. Messwerte

| Nr. | Messpunkt | Wert | Bewertung |
| --- | --- | --- | --- |
${rows.join('\n')}

## 5. Code

\`\`\`python
def mittelwert(werte):
    return sum(werte) / len(werte)
\`\`\`

<div class="page-break"></div>

# Formular
${FORM}`;
}

const LAYOUT_FULL = `lang: de
title: Laborprüfung mit Formular
watermark: ENTWURF
header:
    left: Standardarbeitsanweisung
    right: SOP-LAB-007 · Version 1.2
`;

const SCRIPT_IMAGES = (layout) =>
  JSON.stringify([
    { args: layout ? { input: 'doc.md', layout: 'layout.yaml', output: 'doc.pdf' } : { input: 'doc.md', output: 'doc.pdf' }, tool: 'md_to_pdf' },
    { args: { path: 'doc.pdf' }, tool: 'doc_open' },
    { args: { doc: 1, dpi: 110, folder: 'pages' }, tool: 'doc_export_images' },
  ]);

export async function writeSample(out, name) {
  const dir = join(out, name);
  mkdirSync(dir, { recursive: true });
  let layout = '';
  let doc;
  if (name === 'welcome') doc = await welcome();
  else if (name === 'form') {
    doc = formDoc();
    layout = 'lang: de\nheader:\n    left: Formblatt\n    right: FB-QM-014 · Version 2.1\n';
  } else if (name === 'sop') {
    doc = sopDoc();
    layout = 'lang: de\ntitle: Überwachung der Kühlräume\nheader:\n    left: Standardarbeitsanweisung\n    right: SOP-QM-001 · Version 3.0\n';
  } else if (name === 'full') {
    doc = fullDoc();
    layout = LAYOUT_FULL;
    mkdirSync(join(dir, 'bilder'), { recursive: true });
    writeFileSync(join(dir, 'bilder/aufbau.png'), png(320, 180));
  } else throw new Error(`unknown sample ${name}`);
  writeFileSync(join(dir, 'doc.md'), doc);
  if (layout) writeFileSync(join(dir, 'layout.yaml'), layout);
  writeFileSync(join(dir, 'script.json'), SCRIPT_IMAGES(Boolean(layout)));
  return dir;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [out, ...names] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node bench/znxdoc_samples.mjs OUT_DIR [welcome|form|sop|full ...]');
    process.exit(2);
  }
  for (const name of names.length > 0 ? names : ['welcome', 'form', 'sop', 'full']) console.log(await writeSample(out, name));
}
