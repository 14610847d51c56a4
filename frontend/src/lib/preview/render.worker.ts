// Parses the live preview's Markdown away from the page's main thread, so a
// large or hostile document never holds up typing. The HTML it answers with is
// not sanitised: the page sanitises every block before showing it.
//
// Its hooks are the preview's: images become the placeholder that waits for
// the allow-list check, and code is highlighted by highlight.js (loaded here
// with the first document that has a fenced block with a language).
import type { HLJSApi } from 'highlight.js';
import { createParser, type Parser } from '../../znx-markdown/parse';
import { highlighter, wantsHighlighting } from './highlight';
import { imagePlaceholder } from './policy';
import { applyChange } from '../text/affixes';
import { piecesOf, sendBlocks, type ParseReply, type ParseRequest } from './render-protocol';

/** The worker's own scope (the page's type library describes a window). */
const scope = self as unknown as {
  postMessage(message: ParseReply, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
};

let hljs: HLJSApi | undefined;
let parser: Parser | undefined;
let parserKey = '';
/** The text of the newest request: each request changes the one before. */
let text = '';
/** Only the newest request is worth parsing; older ones still waiting are dropped. */
let waiting: { request: ParseRequest; source: string } | undefined;
let running = false;
/** Where each block's HTML stood in the previous reply. */
let sent = new Map<string, number>();

async function parserFor(request: ParseRequest, source: string): Promise<Parser> {
  if (!hljs && wantsHighlighting(source)) {
    try {
      hljs = (await import('highlight.js/lib/common')).default;
      parser = undefined;
    } catch (error) {
      console.error('znx-markdown: loading failed', error);
    }
  }
  const key = JSON.stringify(request.options);
  if (!parser || key !== parserKey) {
    const options: Parameters<typeof createParser>[0] = { ...request.options, resolveUrl: imagePlaceholder };
    if (hljs) options.highlight = highlighter(hljs);
    parser = createParser(options);
    parserKey = key;
  }
  return parser;
}

async function work(): Promise<void> {
  running = true;
  while (waiting) {
    const { request, source } = waiting;
    waiting = undefined;
    let reply: ParseReply;
    let transfer: Transferable[] = [];
    try {
      const parsed = (await parserFor(request, source)).parse(source);
      const { wire, index } = sendBlocks(parsed.blocks, sent);
      sent = index;
      const pieces = piecesOf(wire.fresh);
      const last = pieces.pop() ?? [];
      for (const ahead of pieces) scope.postMessage({ id: request.id, ahead }, []);
      reply = { id: request.id, parsed: { ...parsed, blocks: { ...wire, fresh: last } } };
      transfer = [wire.same.buffer, wire.lines.buffer];
    } catch (error) {
      reply = { id: request.id, error: error instanceof Error ? error.message : String(error) };
    }
    scope.postMessage(reply, transfer);
    // Let requests that arrived meanwhile in before choosing the next one.
    await new Promise((next) => setTimeout(next, 0));
  }
  running = false;
}

scope.onmessage = (event: MessageEvent<ParseRequest>) => {
  const request = event.data;
  try {
    text = applyChange(text, request.change);
  } catch (error) {
    // Only a page that lost count of what it sent gets here. Both sides start
    // again from no text: the page sends the whole text after an error.
    text = '';
    scope.postMessage({ id: request.id, error: error instanceof Error ? error.message : String(error) }, []);
    return;
  }
  waiting = { request, source: text };
  if (!running) void work();
};
