// Front matter in the editor's Markdown: a first line "---", YAML, and a
// closing "---" or "...". Plain Markdown would read the block as a setext
// heading (or a rule and a heading); the editor shows it as front matter with
// YAML highlighting. A block that is never closed stays Markdown, as the
// shell reads it too.
import { parseMixed, type Input } from '@lezer/common';
import type { BlockContext, Line, MarkdownConfig } from '@lezer/markdown';
import { tags } from '@lezer/highlight';
import { yamlLanguage } from '@codemirror/lang-yaml';

/** Front matter longer than this is not looked for: the editor treats the text as Markdown. */
const MAX_FRONT_MATTER = 65_536;

/**
 * The start of the closing line of the front matter at the start of `text`,
 * or -1 when the text does not open with "---" or the block is not closed.
 */
export function frontMatterEnd(text: string): number {
  const firstEnd = text.indexOf('\n');
  if (firstEnd < 0 || text.slice(0, firstEnd).trim() !== '---') return -1;
  for (let start = firstEnd + 1; start < text.length; ) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const line = text.slice(start, end).trim();
    if (line === '---' || line === '...') return start;
    start = end + 1;
  }
  return -1;
}

function closingLine(input: Input): number {
  // A front matter starts with "---" on the first line: anything else is
  // settled by the first few characters.
  const head = input.read(0, Math.min(input.length, 8));
  if (!/^[ \t]*-/.test(head)) return -1;
  return frontMatterEnd(input.read(0, Math.min(input.length, MAX_FRONT_MATTER)));
}

function parseFrontMatter(cx: BlockContext, line: Line): boolean {
  if (cx.lineStart !== 0) return false;
  // The parse keeps its input; the block parser API offers no look further
  // ahead than one line, and only a closed block is front matter.
  const input = (cx as unknown as { input?: Input }).input;
  if (!input || typeof input.read !== 'function') return false;
  const closing = closingLine(input);
  if (closing < 0) return false;
  const start = cx.lineStart;
  const children = [cx.elt('FrontMatterMark', start, start + line.text.length)];
  if (!cx.nextLine()) return false;
  const contentStart = cx.lineStart;
  while (cx.lineStart < closing) if (!cx.nextLine()) break;
  const contentEnd = Math.max(contentStart, cx.prevLineEnd());
  if (contentEnd > contentStart) children.push(cx.elt('FrontMatterContent', contentStart, contentEnd));
  const end = cx.lineStart + line.text.length;
  children.push(cx.elt('FrontMatterMark', cx.lineStart, end));
  cx.nextLine();
  cx.addElement(cx.elt('FrontMatter', start, end, children));
  return true;
}

const nestYaml = parseMixed((node) => (node.name === 'FrontMatterContent' ? { parser: yamlLanguage.parser } : null));

export const frontMatter: MarkdownConfig = {
  defineNodes: [
    { name: 'FrontMatter', block: true },
    { name: 'FrontMatterMark', style: tags.meta },
    { name: 'FrontMatterContent' },
  ],
  parseBlock: [{ name: 'FrontMatter', parse: parseFrontMatter, before: 'IndentedCode' }],
  wrap: nestYaml,
};
