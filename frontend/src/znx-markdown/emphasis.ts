// Marked's emphasis rule in time linear in the paragraph (up to a logarithm).
// Marked reads the runs of `*` or `_` after an opening run one by one, adding
// the length of each run that can only open, taking away the length of each
// run that can close, until the count reaches zero; an opening run that is
// never closed read the whole rest of the paragraph, so a paragraph of
// `*a *a *a …` took time quadratic in its length (15 KB: forty seconds).
// Here each run of the paragraph is classified once, with marked's own rule
// for closing runs, and the running count becomes prefix sums: the closing
// run of an opener is the first run after it whose prefix sum falls to the
// opener's threshold, found in a tree of minima. The tokens are marked's.

/** How marked's closing rule sees a run: it may close only, open only, or both. */
const enum Flank {
  Closes = 0,
  Opens = 1,
  Both = 2,
}

/** The runs of one delimiter character in a (masked) paragraph, as marked's closing rule classifies them. */
export interface DelimiterRuns {
  /** Where each run starts, ascending. */
  starts: number[];
  lengths: number[];
  flanks: Flank[];
  /** Counting tables by the opening run's length modulo 3, built when first asked for. */
  counts: (RunCounts | undefined)[];
}

interface RunCounts {
  /** `sums[k]`: the count's change over runs 0..k-1. */
  sums: Float64Array;
  /** `mids[k]`: the lengths of runs 0..k-1 that are set aside rather than counted. */
  mids: Float64Array;
  /** Minima of `sums[1..n]` (leaf j holds `sums[j + 1]`), as a tree in an array. */
  tree: Float64Array;
  size: number;
}

/**
 * The runs of `char` in `masked` that marked's `closing` rule (a global
 * regular expression whose capture groups 1–6 are the run, in the order
 * closes, closes, opens, opens, both, both) reads as delimiters. A run is
 * read with the character before it, as marked's scan meets it: the scan
 * always stops right before that character, never inside it.
 */
export function delimiterRuns(masked: string, char: '*' | '_', closing: RegExp): DelimiterRuns {
  const sticky = new RegExp(closing.source, closing.flags.replace('g', '') + 'y');
  const runs: DelimiterRuns = { starts: [], lengths: [], flanks: [], counts: [] };
  const code = char.charCodeAt(0);
  for (let start = masked.indexOf(char, 1); start >= 0; ) {
    let end = start + 1;
    while (masked.charCodeAt(end) === code) end++;
    // The character before the run, whole even when it takes two code units.
    let before = start - 1;
    const low = masked.charCodeAt(before);
    if (low >= 0xdc00 && low <= 0xdfff && before > 0) {
      const high = masked.charCodeAt(before - 1);
      if (high >= 0xd800 && high <= 0xdbff) before--;
    }
    sticky.lastIndex = before;
    const match = sticky.exec(masked);
    if (match) {
      const group = [1, 2, 3, 4, 5, 6].find((index) => match[index] !== undefined);
      if (group !== undefined) {
        runs.starts.push(start);
        runs.lengths.push(end - start);
        runs.flanks.push(group <= 2 ? Flank.Closes : group <= 4 ? Flank.Opens : Flank.Both);
      }
    }
    start = masked.indexOf(char, end);
  }
  return runs;
}

/**
 * A run that can both open and close is set aside by an opener of `opening`
 * characters when their lengths together are a multiple of three and the
 * opener's alone is not (marked's reading of the rule of three).
 */
const setAside = (opening: number, run: number): boolean => opening % 3 !== 0 && (opening + run) % 3 === 0;

function countsFor(runs: DelimiterRuns, opening: number): RunCounts {
  const key = opening % 3;
  const known = runs.counts[key];
  if (known) return known;
  const n = runs.starts.length;
  const sums = new Float64Array(n + 1);
  const mids = new Float64Array(n + 1);
  for (let k = 0; k < n; k++) {
    const length = runs.lengths[k]!;
    const flank = runs.flanks[k]!;
    const aside = flank === Flank.Both && setAside(key, length);
    sums[k + 1] = sums[k]! + (flank === Flank.Opens ? length : aside ? 0 : -length);
    mids[k + 1] = mids[k]! + (aside ? length : 0);
  }
  let size = 1;
  while (size < n) size *= 2;
  const tree = new Float64Array(2 * size).fill(Infinity);
  for (let j = 0; j < n; j++) tree[size + j] = sums[j + 1]!;
  for (let node = size - 1; node >= 1; node--) tree[node] = Math.min(tree[2 * node]!, tree[2 * node + 1]!);
  const counts = { sums, mids, tree, size };
  runs.counts[key] = counts;
  return counts;
}

/** The first leaf at or after `from` whose value is at most `limit`, or -1. */
function firstAtMost(tree: Float64Array, size: number, from: number, limit: number): number {
  if (from >= size) return -1;
  let node = from + size;
  if (tree[node]! > limit) {
    for (;;) {
      // Up while this is a right child, then over to the right neighbour.
      while (node & 1) node >>= 1;
      if (node === 0) return -1;
      node++;
      if (tree[node]! <= limit) break;
    }
    while (node < size) {
      node *= 2;
      if (tree[node]! > limit) node++;
    }
  }
  return node - size;
}

/** The first run index whose start is at least `at`. */
function firstRunFrom(starts: number[], at: number): number {
  let low = 0;
  let high = starts.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (starts[mid]! < at) low = mid + 1;
    else high = mid;
  }
  return low;
}

/**
 * Where the closing run of an opener of `opening` characters is, when its
 * text starts at `from` and the first run counted is not before `skipTo`: the
 * run's start and how many of its characters close. Undefined when the
 * paragraph ends first.
 */
export function closingRun(
  runs: DelimiterRuns,
  opening: number,
  from: number,
  skipTo: number,
): { start: number; length: number } | undefined {
  // A run is read with the character before it: none starts the text.
  const first = firstRunFrom(runs.starts, Math.max(from + 1, skipTo));
  if (first >= runs.starts.length) return undefined;
  const counts = countsFor(runs, opening);
  // The count after run j is opening + sums[j + 1] - sums[first]; the first run where it is at most zero closes.
  const j = firstAtMost(counts.tree, counts.size, first, counts.sums[first]! - opening);
  if (j < 0 || j >= runs.starts.length) return undefined;
  const left = opening + counts.sums[j + 1]! - counts.sums[first]!;
  const mid = counts.mids[j]! - counts.mids[first]!;
  const length = runs.lengths[j]!;
  return { start: runs.starts[j]!, length: Math.min(length, length + left + mid) };
}

/**
 * Where strike-through may close in a text, for openers of one and of two
 * `~`. Marked's rule reads on from the opener, character by character or a
 * backslash and the character after it, to the first run of exactly as many
 * `~` after a character that is not white space, `~` or `\` (or after an
 * escaped one); it cannot read past a backslash before a line end. An
 * unclosed opener read the rest of the paragraph: a paragraph of `~~a `
 * took seconds. The table answers with the first such run in one search.
 */
export interface TildeRuns {
  /** Starts of the runs that may close, for openers of one `~` and of two. */
  closers: [number[], number[]];
  /** Backslashes the rule cannot read past. */
  blocked: number[];
}

const isSpace = (code: number): boolean => /\s/.test(String.fromCharCode(code));

export function tildeRuns(text: string): TildeRuns {
  const runs: TildeRuns = { closers: [[], []], blocked: [] };
  // Whether each position is the character after an escaping backslash.
  const escaped = new Uint8Array(text.length + 1);
  for (let at = text.indexOf('\\'); at >= 0; ) {
    let end = at;
    while (text.charCodeAt(end) === 92) end++;
    // Backslashes pair up from the start of their run.
    for (let k = at; k < end; k++) if ((k - at) % 2 === 1) escaped[k] = 1;
    if ((end - at) % 2 === 1) {
      const next = text.charCodeAt(end);
      if (end >= text.length || next === 10 || next === 13 || next === 0x2028 || next === 0x2029) runs.blocked.push(end - 1);
      else escaped[end] = 1;
    }
    at = text.indexOf('\\', end);
  }
  for (let at = text.indexOf('~'); at >= 0; ) {
    let end = at + 1;
    while (text.charCodeAt(end) === 126) end++;
    // A run may close with its last one or two characters, the rest of it
    // escaped or ended by an escaped `~` before them.
    for (const length of [1, 2]) {
      const start = end - length;
      if (start < at || start < 1 || escaped[start]) continue;
      const before = text.charCodeAt(start - 1);
      const fits = escaped[start - 1] ? true : before !== 126 && before !== 92 && !isSpace(before);
      if (fits) runs.closers[length - 1]!.push(start);
    }
    at = text.indexOf('~', end);
  }
  return runs;
}

/**
 * The end of the first run that may close strike-through opened by `length`
 * `~` whose text starts at `from`, or -1 when there is none.
 */
export function tildeClose(runs: TildeRuns, length: 1 | 2, from: number): number {
  const closers = length === 1 ? runs.closers[0] : runs.closers[1];
  const first = closers[firstRunFrom(closers, from + 1)];
  if (first === undefined) return -1;
  const block = runs.blocked[firstRunFrom(runs.blocked, from)];
  return block !== undefined && block < first ? -1 : first + length;
}
