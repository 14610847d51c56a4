// Writes the emoji shortcode table the native renderer compiles in: every
// name and alias of the emoji data package with its emoji, sorted by name.
// Usage: node gen_emoji.mjs <output.inc>
import {writeFileSync} from 'node:fs';
import {gemoji} from 'gemoji';

const rows = [];
for (const entry of gemoji) for (const name of entry.names) rows.push([name, entry.emoji]);
rows.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
const hex = (s) => [...Buffer.from(s, 'utf8')].map((b) => '\\x' + b.toString(16).padStart(2, '0')).join('');
const lines = rows.map(([name, emoji]) => `{"${name}", "${hex(emoji)}"},`);
writeFileSync(process.argv[2], '// Generated from the emoji data package; do not edit.\n' + lines.join('\n') + '\n');
