// The messages between the preview and its parsing worker.
import type { ParsedDocument } from '../../znx-markdown';

/** The renderer options a worker can be given (its hooks are its own). */
export interface WorkerParserOptions {
  locale: string;
  breaks: boolean;
  rawHtml: string;
  ownMark: string;
}

export interface ParseRequest {
  id: number;
  source: string;
  options: WorkerParserOptions;
}

/**
 * A block as sent: its HTML, or the index of the block with the same HTML in
 * the worker's previous reply (most blocks stay the same between edits, and
 * copying megabytes of them back to the page costs it time).
 */
export type WireBlock = { html: string; line: number } | { same: number; line: number };

export type WireDocument = Omit<ParsedDocument, 'blocks'> & { blocks: WireBlock[] };

export type ParseReply = { id: number; parsed: WireDocument } | { id: number; error: string };

/** The blocks of a reply, given the blocks of the reply before it. */
export function receiveBlocks(wire: WireBlock[], previous: readonly { html: string }[]): { html: string; line: number }[] {
  return wire.map((block) => ('same' in block ? { html: previous[block.same]?.html ?? '', line: block.line } : block));
}

/** The blocks to send, and the index of each HTML for the next reply. */
export function sendBlocks(
  blocks: readonly { html: string; line: number }[],
  previous: ReadonlyMap<string, number>,
): { wire: WireBlock[]; index: Map<string, number> } {
  const index = new Map<string, number>();
  const wire = blocks.map((block, i): WireBlock => {
    if (!index.has(block.html)) index.set(block.html, i);
    const same = previous.get(block.html);
    return same === undefined ? block : { same, line: block.line };
  });
  return { wire, index };
}
