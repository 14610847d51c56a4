// Markdown in a large document parsed in sections. The Markdown parser takes
// back what an edit left alone block by block, from the start of the
// document: in a text of megabytes every key press re-added tens of thousands
// of blocks before the cursor and rebuilt the tree around them. Here the text
// is cut into sections at lines where no block can be open (after a blank
// line, at a line that starts a new paragraph or heading, outside fenced code,
// comments and front matter); each section is parsed on its own, a section an
// edit did not touch is taken over whole, and only the touched one is parsed
// again. The tree is the one the whole text would give: the sections are
// anonymous nodes, which the tree's readers see through.
import { NodeType, Parser, Tree, type Input, type PartialParse, type TreeFragment } from '@lezer/common';

/** Texts shorter than this are parsed whole, as usual. */
export const CHUNKED_FROM = 200_000;
/** A section ends at the first line fit for a cut after this many characters. */
export const SECTION = 16_384;

interface Section {
  from: number;
  to: number;
  tree: Tree;
}

/** The sections each tree made here was built from. */
const sectionsOf = new WeakMap<Tree, Section[]>();

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const BLANK = /^[ \t]*$/;
/**
 * A line that can only start a paragraph or a heading once a blank line is
 * behind it (not a digit: "2." would continue a list above).
 */
const STARTER = /^(?:\p{L}|#{1,6}(?:[ \t]|$))/u;
const RAW_OPEN = /^ {0,3}<(pre|script|style|textarea)(?:[\s>]|$)/i;

/**
 * The offset in `text` (from `min` on) of the first line where a section
 * can start, or the text's length; `open` when the text ends inside a block
 * that goes on (fenced code, a comment, front matter), which the section
 * after it would belong to. `text` starts where a section may start.
 */
export function cutPoint(text: string, min: number): { at: number; open: boolean } {
  let fence = '';
  let closer = '';
  let blank = false;
  let pos = 0;
  // Front matter ends with its closing line, whatever it holds.
  if (text.startsWith('---\n')) closer = '\n---';
  while (pos < text.length) {
    const end = text.indexOf('\n', pos);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(pos, lineEnd);
    if (closer) {
      if (closer === '\n---' ? pos > 0 && (line === '---' || line === '...') : line.toLowerCase().includes(closer)) closer = '';
      blank = false;
    } else if (fence) {
      const match = FENCE.exec(line);
      if (match && match[1]![0] === fence[0] && match[1]!.length >= fence.length && BLANK.test(line.slice(match[0].length))) fence = '';
      blank = false;
    } else {
      if (pos >= min && blank && STARTER.test(line)) return { at: pos, open: false };
      const fenceOpen = FENCE.exec(line);
      const raw = RAW_OPEN.exec(line);
      if (fenceOpen) fence = fenceOpen[1]!;
      else if (/^ {0,3}<!--/.test(line) && !line.includes('-->', line.indexOf('<!--') + 4)) closer = '-->';
      else if (raw && !line.toLowerCase().includes(`</${raw[1]!.toLowerCase()}>`)) closer = `</${raw[1]!.toLowerCase()}>`;
      blank = BLANK.test(line);
    }
    pos = lineEnd + 1;
  }
  return { at: text.length, open: fence !== '' || closer !== '' };
}

/** The sections of earlier trees that the fragments still vouch for, in the new text's positions. */
function keptSections(fragments: readonly TreeFragment[]): Section[] {
  const kept: Section[] = [];
  for (const fragment of fragments) {
    const sections = sectionsOf.get(fragment.tree);
    if (!sections) continue;
    // The line a section's end cuts before must be unchanged too.
    const until = fragment.to - (fragment.openEnd ? 8 : 0);
    const since = fragment.from + (fragment.openStart ? 1 : 0);
    for (const section of sections) {
      const from = section.from - fragment.offset;
      const to = section.to - fragment.offset;
      if (from >= since && to <= until) kept.push({ from, to, tree: section.tree });
    }
  }
  kept.sort((a, b) => a.from - b.from);
  return kept.filter((section, i) => i === 0 || section.from >= kept[i - 1]!.to);
}

/** The parse of one section; `partial` when it stops before the section's end. */
interface SectionParse {
  parse: PartialParse;
  text: string;
  from: number;
  to: number;
  partial: boolean;
}

class SectionedParse implements PartialParse {
  parsedPos = 0;
  stoppedAt: number | null = null;
  readonly #inner: Parser;
  readonly #top: NodeType;
  readonly #input: Input;
  readonly #kept: Section[];
  readonly #section: number;
  #next = 0;
  readonly #done: Section[] = [];
  #current: SectionParse | undefined;

  constructor(inner: Parser, top: NodeType, input: Input, fragments: readonly TreeFragment[], section: number) {
    this.#section = section;
    this.#inner = inner;
    this.#top = top;
    this.#input = input;
    this.#kept = keptSections(fragments);
  }

  advance(): Tree | null {
    const current = this.#current;
    if (current) {
      const tree = current.parse.advance();
      if (!tree) return null;
      this.#current = undefined;
      const section = { from: current.from, to: current.to, tree: new Tree(NodeType.none, tree.children, tree.positions, tree.length) };
      // A section cut short by a stop ends where its parse did, and is not taken over by later parses.
      if (current.partial) this.#add({ ...section, to: current.from + tree.length }, false);
      else this.#add(section);
      return null;
    }
    const pos = this.parsedPos;
    if (pos >= this.#input.length || (this.stoppedAt !== null && pos >= this.stoppedAt)) return this.#finish();
    while (this.#next < this.#kept.length && this.#kept[this.#next]!.from < pos) this.#next++;
    const kept = this.#kept[this.#next];
    if (kept && kept.from === pos) {
      this.#add(kept);
      return null;
    }
    let gapEnd = kept ? kept.from : this.#input.length;
    // Read a few sections ahead at a time: reading the rest of a text of
    // megabytes for every section made the first parse quadratic.
    let end = Math.min(gapEnd, pos + 4 * this.#section);
    let text: string;
    let cut: { at: number; open: boolean };
    let partial = false;
    for (;;) {
      text = this.#input.read(pos, end);
      cut = cutPoint(text, this.#section);
      if (cut.at < text.length) break;
      // A parse told to stop needs no section end past the stop: a text
      // with no place to cut (one huge paragraph or list) was read and
      // parsed whole, in steps the page could not interrupt.
      if (this.stoppedAt !== null && end > this.stoppedAt) {
        const lineEnd = text.indexOf('\n', this.stoppedAt - pos);
        if (lineEnd >= 0) {
          text = text.slice(0, lineEnd + 1);
          cut = { at: text.length, open: false };
          partial = true;
          break;
        }
      }
      if (end < gapEnd) {
        end = Math.min(gapEnd, pos + 2 * (end - pos));
        continue;
      }
      // A block the edit left open runs into the sections after it: they are parsed again.
      if (!cut.open || gapEnd >= this.#input.length) break;
      this.#next++;
      gapEnd = this.#kept[this.#next]?.from ?? this.#input.length;
      end = Math.min(gapEnd, pos + 2 * (end - pos));
    }
    let to = pos + cut.at;
    // A short rest of the gap goes with this section.
    if (!partial && gapEnd - to < this.#section / 4) {
      if (end < gapEnd) text += this.#input.read(end, gapEnd);
      to = gapEnd;
    }
    text = text.slice(0, to - pos);
    if (this.stoppedAt !== null && this.stoppedAt < to) this.#current = this.#sectionParse(text, pos, this.stoppedAt);
    else this.#current = { parse: this.#inner.startParse(text), text, from: pos, to, partial };
    return null;
  }

  /** The parse of the section `text` at `from` up to the line of `stop`. */
  #sectionParse(text: string, from: number, stop: number): SectionParse {
    const lineEnd = text.indexOf('\n', Math.max(0, stop - from));
    if (lineEnd >= 0) text = text.slice(0, lineEnd + 1);
    const parse = this.#inner.startParse(text);
    parse.stopAt(Math.max(0, stop - from));
    return { parse, text, from, to: from + text.length, partial: true };
  }

  /** Sections the tree is made of; the whole ones are also kept for later parses. */
  readonly #whole = new Set<Section>();

  #add(section: Section, whole = true): void {
    this.#done.push(section);
    if (whole) this.#whole.add(section);
    this.parsedPos = section.to;
  }

  #finish(): Tree {
    const sections = this.#done;
    const length = sections.length > 0 ? sections[sections.length - 1]!.to : 0;
    const tree = new Tree(
      this.#top,
      sections.map((section) => section.tree),
      sections.map((section) => section.from),
      length,
    );
    sectionsOf.set(
      tree,
      sections.filter((section) => this.#whole.has(section)),
    );
    return tree;
  }

  stopAt(pos: number): void {
    this.stoppedAt = pos;
    // The section being parsed is parsed again only up to the line of the
    // stop: its parse would read a paragraph or list to its end whatever
    // the stop (a step the page cannot interrupt).
    const current = this.#current;
    if (current && pos < current.to) this.#current = this.#sectionParse(current.text, current.from, pos);
  }
}

/** `inner` for short texts; for long ones, the same trees built a section at a time. */
export class SectionedParser extends Parser {
  readonly inner: Parser;
  readonly #top: NodeType;
  readonly #from: number;
  readonly #section: number;

  constructor(inner: Parser, from = CHUNKED_FROM, section = SECTION) {
    super();
    this.inner = inner;
    this.#top = inner.parse('').type;
    this.#from = from;
    this.#section = section;
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    const whole = ranges.length === 1 && ranges[0]!.from === 0 && ranges[0]!.to === input.length;
    if (!whole || input.length < this.#from) return this.inner.startParse(input, fragments, ranges);
    return new SectionedParse(this.inner, this.#top, input, fragments, this.#section);
  }
}
