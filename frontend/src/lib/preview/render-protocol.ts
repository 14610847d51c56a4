// The messages between the preview and its parsing worker. A text travels as
// its change from the text sent before (the worker keeps that one), block
// lists as typed arrays handed over rather than copied: copying or encoding a
// few megabytes of text, or tens of thousands of small objects, held the page
// up for longer than the parse itself.
import type { ParsedBlock, ParsedDocument } from '../../znx-markdown';
import type { Change } from '../text/affixes';

/** The renderer options a worker can be given (its hooks are its own). */
export interface WorkerParserOptions {
  locale: string;
  breaks: boolean;
  rawHtml: string;
  ownMark: string;
}

export interface ParseRequest {
  id: number;
  /** The Markdown, as its change from the text of the request before (to a new worker: from ''). */
  change: Change;
  options: WorkerParserOptions;
}

/**
 * The blocks of a reply: for each block its line, and the index of the block
 * with the same HTML in the worker's previous reply or -1; the HTML of the
 * blocks marked -1, in order.
 */
export interface WireBlocks {
  same: Int32Array;
  lines: Int32Array;
  fresh: string[];
}

export type WireDocument = Omit<ParsedDocument, 'blocks'> & { blocks: WireBlocks };

/**
 * A reply, or a piece of the HTML of its fresh blocks sent ahead of it: the
 * first reply for a document of megabytes, taken in as one message, held the
 * page for a quarter of a second.
 */
export type ParseReply = { id: number; parsed: WireDocument } | { id: number; error: string } | { id: number; ahead: string[] };

/** Characters of fresh HTML a message carries at most (unless one block has more). */
export const PIECE_CHARS = 65_536;

/** `fresh` cut, in order, into pieces of at most `size` characters (a longer block is a piece of its own). */
export function piecesOf(fresh: readonly string[], size = PIECE_CHARS): string[][] {
  const pieces: string[][] = [];
  let piece: string[] = [];
  let chars = 0;
  for (const html of fresh) {
    if (piece.length > 0 && chars + html.length > size) {
      pieces.push(piece);
      piece = [];
      chars = 0;
    }
    piece.push(html);
    chars += html.length;
  }
  pieces.push(piece);
  return pieces;
}

/** The blocks of a reply, given the blocks of the reply before it. */
export function receiveBlocks(wire: WireBlocks, previous: readonly ParsedBlock[]): ParsedBlock[] {
  const out: ParsedBlock[] = new Array(wire.same.length);
  let fresh = 0;
  for (let i = 0; i < wire.same.length; i++) {
    const same = wire.same[i]!;
    out[i] = { html: same >= 0 ? (previous[same]?.html ?? '') : (wire.fresh[fresh++] ?? ''), line: wire.lines[i]! };
  }
  return out;
}

/** The blocks to send, and the index of each HTML for the next reply. */
export function sendBlocks(
  blocks: readonly ParsedBlock[],
  previous: ReadonlyMap<string, number>,
): { wire: WireBlocks; index: Map<string, number> } {
  const index = new Map<string, number>();
  const same = new Int32Array(blocks.length);
  const lines = new Int32Array(blocks.length);
  const fresh: string[] = [];
  blocks.forEach((block, i) => {
    if (!index.has(block.html)) index.set(block.html, i);
    const before = previous.get(block.html);
    same[i] = before ?? -1;
    lines[i] = block.line;
    if (before === undefined) fresh.push(block.html);
  });
  return { wire: { same, lines, fresh }, index };
}
