// What the document-information panel says about a ZNX document: its problem
// count. The panel's texts are German in every language of the page, as the
// ZNX users know them from the Vantorix.
import type { DocumentInfo } from './types';

/** Reads the analysis' `document` record; null when there is none. */
export function documentInfoOf(analysis: Record<string, unknown> | null | undefined): DocumentInfo | null {
  const document = analysis?.['document'];
  if (analysis?.['detected'] !== true || !document || typeof document !== 'object') return null;
  return document as DocumentInfo;
}

/**
 * One problem each for a missing id, a missing version, an id without a known
 * kind, defective fields and a header still in the text.
 */
export function docInfoProblems(info: DocumentInfo): number {
  let count = 0;
  if (!info.refNo) count++;
  if (!info.version) count++;
  if (info.refNo && !info.kindLabel) count++;
  if (info.fieldErrors) count++;
  if (info.headerInBody) count++;
  return count;
}
