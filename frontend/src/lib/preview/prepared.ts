/**
 * A document rendered ahead of time: its blocks as the renderer makes them
 * (`html`, `line`) and as they look once formulas are typeset and diagrams
 * drawn (`shown`, the content of the block's wrapper), and where each block
 * began in the window when it was prepared (`top`, CSS pixels from the top of
 * a window 1280 × 800, the document scrolled to its top).
 */
export interface PreparedDocument {
  source: string;
  blocks: { html: string; line: number; shown: string; top?: number }[];
}
