/**
 * A document rendered ahead of time: its blocks as the renderer makes them
 * (`html`, `line`) and as they look once formulas are typeset and diagrams
 * drawn (`shown`, the content of the block's wrapper).
 */
export interface PreparedDocument {
  source: string;
  blocks: { html: string; line: number; shown: string }[];
}
