// How two versions of a text differ: the length of what they share at the
// start and at the end. An edit in a document of megabytes changes a few
// characters; whoever has the old text (the preview's worker, the word count)
// then only needs the middle.

/** Lengths of the common start and end; together never longer than the shorter text. */
export interface Affixes {
  prefix: number;
  suffix: number;
}

/** Slices longer than this are not compared in one go once a difference was seen. */
const FIRST_STEP = 4096;
const MAX_STEP = 1 << 18;
/** Below this, characters are compared one by one. */
const SCAN = 64;

/**
 * Compares growing slices, which the engine compares natively: a character
 * loop over megabytes took tens of milliseconds. `same(i, n)` compares the
 * two slices of length `n` at distance `i` from the side looked at.
 */
function common(max: number, same: (i: number, n: number) => boolean, sameChar: (i: number) => boolean): number {
  let done = 0;
  let step = FIRST_STEP;
  while (done < max) {
    const n = Math.min(step, max - done);
    if (same(done, n)) {
      done += n;
      step = Math.min(step * 2, MAX_STEP);
    } else if (n <= SCAN) {
      while (done < max && sameChar(done)) done++;
      return done;
    } else {
      step = n >> 1;
    }
  }
  return done;
}

export function commonAffixes(a: string, b: string): Affixes {
  if (a === b) return { prefix: a.length, suffix: 0 };
  const shorter = Math.min(a.length, b.length);
  const prefix = common(
    shorter,
    (i, n) => a.slice(i, i + n) === b.slice(i, i + n),
    (i) => a.charCodeAt(i) === b.charCodeAt(i),
  );
  const suffix = common(
    shorter - prefix,
    (i, n) => a.slice(a.length - i - n, a.length - i) === b.slice(b.length - i - n, b.length - i),
    (i) => a.charCodeAt(a.length - 1 - i) === b.charCodeAt(b.length - 1 - i),
  );
  return { prefix, suffix };
}

/** The part of `b` that differs from `a`, as the change that turns `a` into `b`. */
export interface Change {
  /** Characters kept from the start of the old text. */
  prefix: number;
  /** Characters kept from the end of the old text. */
  suffix: number;
  /** What stands between them in the new text. */
  middle: string;
}

export function changeBetween(a: string, b: string): Change {
  const { prefix, suffix } = commonAffixes(a, b);
  return { prefix, suffix, middle: b.slice(prefix, b.length - suffix) };
}

/** The new text from the old one and a change made on it. */
export function applyChange(a: string, change: Change): string {
  if (change.prefix + change.suffix > a.length) throw new RangeError('the change does not fit the text');
  return a.slice(0, change.prefix) + change.middle + a.slice(a.length - change.suffix);
}
