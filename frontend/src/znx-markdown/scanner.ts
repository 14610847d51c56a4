// The page's reading of ZNX fields and hints. It follows the shell's scanner
// rule for rule (the preview must agree with the analysis on what is a field),
// but offsets are positions in the JavaScript string and errors carry no text.
import { findUnescaped, isSpace, runeCount, slug, splitLines, trimSpace, unescape } from './text';

export type FieldKind = 'text' | 'multiline' | 'check' | 'signature';

export interface Field {
  kind: FieldKind;
  name: string;
  named: boolean;
  value: string;
  checked: boolean;
  role: string;
  chars: number;
  rows: number;
  fillPage: boolean;
  pattern: string;
  tooltip: string;
  line: number;
  col: number;
  /** Position of `[@`. */
  start: number;
  /** Just after the closing `]`. */
  markerEnd: number;
  /** After an attached tooltip comment, else `markerEnd`. */
  end: number;
}

export interface Hint {
  kind: 'tooltip' | 'fill-hint';
  start: number;
  end: number;
  /** The comment's content between its marker and `-->`, trimmed. */
  text: string;
}

export interface ScanError {
  code: string;
  line: number;
  col: number;
}

export interface ScanResult {
  fields: Field[];
  hints: Hint[];
  errors: ScanError[];
}

const DEFAULT_SECTION = 'feld';
const MAX_PATTERN_CHARS = 40;

/** The fence run opening a fenced block at the start of `text`, or ''. */
export function codeFence(text: string, from = 0): string {
  let i = from;
  while (i < text.length && i - from < 4 && text[i] === ' ') i++;
  if (i - from > 3 || i >= text.length) return '';
  const c = text[i];
  if (c !== '`' && c !== '~') return '';
  let end = i;
  while (end < text.length && text[end] === c) end++;
  return end - i >= 3 ? text.slice(i, end) : '';
}

/** The text of an ATX heading on the line starting at `from`, or undefined. */
export function atxHeading(text: string, from = 0): string | undefined {
  let i = from;
  while (i < text.length && text[i] === ' ') i++;
  let hashes = 0;
  while (text[i + hashes] === '#' && hashes < 7) hashes++;
  if (hashes < 1 || hashes > 6) return undefined;
  const after = i + hashes;
  const next = text[after];
  if (next !== undefined && next !== ' ' && next !== '\t' && next !== '\n') return undefined;
  const nl = text.indexOf('\n', after);
  let heading = trimSpace(text.slice(after, nl < 0 ? text.length : nl));
  if (heading.endsWith('}')) {
    const attr = heading.lastIndexOf('{#');
    if (attr >= 0) heading = heading.slice(0, attr).replace(/[ \t]+$/, '');
  }
  return trimSpace(heading.replace(/#+$/, ''));
}

/** Default value of an underscore line. */
export function preset(text: string): string {
  let s = trimSpace(text).replace(/^_+/, '');
  let kept = s.length;
  while (kept > 0 && s[kept - 1] === '_') kept--;
  if (kept < s.length) {
    let backslashes = 0;
    while (backslashes < kept && s[kept - 1 - backslashes] === '\\') backslashes++;
    if (backslashes % 2 === 1) kept++;
    s = s.slice(0, kept);
  }
  return unescape(trimSpace(s));
}

type Shape = Pick<Field, 'kind' | 'value' | 'checked' | 'role' | 'chars' | 'rows' | 'fillPage' | 'pattern' | 'tooltip'>;

const isFillPageMark = (trimmed: string): boolean => trimmed === '…' || trimmed === '...';
const cellLength = (text: string): number => runeCount(unescape(trimSpace(text)));

/** The field's attributes from its body, or the error code. */
export function classify(body: string): Shape | string {
  const f: Shape = { kind: 'text', value: '', checked: false, role: '', chars: 0, rows: 1, fillPage: false, pattern: '', tooltip: '' };
  const oneLineBody = !body.includes('\n');
  const trimmed = trimSpace(body);
  if (oneLineBody && (trimmed === '' || trimmed === 'x' || trimmed === 'X')) {
    return { ...f, kind: 'check', checked: trimmed !== '' };
  }
  if (oneLineBody) {
    const lower = trimmed.toLowerCase();
    for (const keyword of ['unterschrift:', 'signature:']) {
      if (lower.startsWith(keyword)) {
        const role = unescape(trimSpace(trimmed.slice(keyword.length)));
        return { ...f, kind: 'signature', role, tooltip: role };
      }
    }
  }
  if (isFillPageMark(trimmed)) return { ...f, kind: 'multiline', fillPage: true };
  let rows = splitLines(body);
  if (rows.length < 2) {
    f.chars = cellLength(body);
    const eq = findUnescaped(body, '=');
    if (eq >= 0) {
      const before = body.slice(0, eq);
      if (!before.includes('_') && trimSpace(before) !== '') {
        f.pattern = unescape(trimSpace(before));
        f.value = preset(body.slice(eq + 1));
        const patternChars = runeCount(f.pattern);
        if (runeCount(f.value) > patternChars) return 'field-preset-too-long';
        return { ...f, chars: patternChars, tooltip: f.pattern };
      }
    }
    if (!body.includes('_')) {
      f.pattern = unescape(trimSpace(body));
      if (runeCount(f.pattern) > MAX_PATTERN_CHARS) return 'field-not-a-field';
      return { ...f, tooltip: f.pattern };
    }
    return { ...f, value: preset(body) };
  }
  f.kind = 'multiline';
  if (isFillPageMark(trimSpace(rows[rows.length - 1] ?? ''))) {
    f.fillPage = true;
    rows = rows.slice(0, -1);
  }
  f.rows = Math.max(1, rows.length);
  const values = rows.map((row) => {
    f.chars = Math.max(f.chars, cellLength(row));
    return preset(row);
  });
  while (values.length > 0 && values[values.length - 1] === '') values.pop();
  f.value = values.join('\n');
  return f;
}

function hasBlankLine(inner: string): boolean {
  if (inner.includes('\n\n')) return true;
  const parts = inner.split('\n').slice(1);
  return parts.some((part, i) => trimSpace(part) === '' && (part !== '' || i < parts.length - 1));
}

const validName = (name: string): boolean => /^[-_\p{L}\p{N}]+$/u.test(name);

/** The first unescaped `]` at or after `from`, or -1. */
function closer(text: string, from: number): number {
  for (let i = from; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === ']') return i;
  }
  return -1;
}

/**
 * `closer` for starts in increasing order, each just after a `[@`: a start
 * before the last answer gets the same answer (the search from the earlier
 * start passed it in step, as it is not after a backslash), so thousands of
 * `[@` with no `]` are not each searched to the end.
 */
function closers(text: string): (from: number) => number {
  let lastFrom = -1;
  let last = -1;
  return (from) => {
    if (lastFrom >= 0 && from >= lastFrom && (last < 0 || from <= last)) return last;
    lastFrom = from;
    last = closer(text, from);
    return last;
  };
}

class Scanner {
  readonly out: ScanResult = { fields: [], hints: [], errors: [] };
  #pos = 0;
  #section = DEFAULT_SECTION;
  #unnamed = 0;
  #inHeading = false;
  #lineStart = true;
  readonly #names = new Set<string>();
  readonly #closer: (from: number) => number;
  // Line starts and code-point columns, found lazily and in order.
  #line = 1;
  #lineAt = 0;
  #scanned = 0;
  #colAt = 0;
  #col = 1;

  constructor(readonly text: string) {
    this.#closer = closers(text);
  }

  run(): ScanResult {
    const text = this.text;
    while (this.#pos < text.length) {
      if (this.#lineStart && text[this.#pos] !== ' ') {
        const fence = codeFence(text, this.#pos);
        if (fence) {
          this.#skipFencedBlock(fence);
          this.#lineStart = true;
          continue;
        }
        this.#inHeading = false;
        const heading = atxHeading(text, this.#pos);
        if (heading !== undefined) {
          this.#inHeading = true;
          this.#section = slug(heading) || DEFAULT_SECTION;
          this.#unnamed = 0;
        }
      }
      const c = text[this.#pos] as string;
      if (c === '\\') {
        this.#pos += 1;
        if (this.#pos < text.length) this.#pos += (text.codePointAt(this.#pos) ?? 0) > 0xffff ? 2 : 1;
        this.#lineStart = false;
      } else if (c === '`') {
        this.#skipCodeSpan();
        this.#lineStart = false;
      } else if (c === '<' && text.startsWith('<!--', this.#pos)) {
        const close = text.indexOf('-->', this.#pos + 4);
        const end = close < 0 ? text.length : close + 3;
        this.#hint(this.#pos, end);
        this.#pos = end;
        this.#lineStart = false;
      } else if (c === '[' && text[this.#pos + 1] === '@') {
        this.#pos = Math.min(text.length, this.#pos + this.#field());
        this.#lineStart = false;
      } else if (c === '\n') {
        this.#pos++;
        this.#lineStart = true;
      } else if (this.#lineStart) {
        const cp = String.fromCodePoint(text.codePointAt(this.#pos) ?? 0);
        this.#lineStart = isSpace(cp);
        this.#pos += cp.length;
      } else {
        this.#pos++;
        while (this.#pos < text.length && !'\\`<[\n'.includes(text[this.#pos] as string)) this.#pos++;
      }
    }
    return this.out;
  }

  /** Line and code-point column of an offset; offsets are asked for in increasing order. */
  position(offset: number): { line: number; col: number } {
    const text = this.text;
    for (; this.#scanned < offset; this.#scanned++) {
      if (text[this.#scanned] === '\n') {
        this.#line++;
        this.#lineAt = this.#scanned + 1;
      }
    }
    // Counted on from the last position asked for on the same line: from
    // the line's start each time, a long line of fields was quadratic.
    if (this.#colAt < this.#lineAt) {
      this.#colAt = this.#lineAt;
      this.#col = 1;
    }
    this.#col += runeCount(text.slice(this.#colAt, offset));
    this.#colAt = offset;
    return { line: this.#line, col: this.#col };
  }

  #skipFencedBlock(fence: string): void {
    const text = this.text;
    let nl = text.indexOf('\n', this.#pos);
    this.#pos = nl < 0 ? text.length : nl + 1;
    while (this.#pos < text.length) {
      nl = text.indexOf('\n', this.#pos);
      const line = text.slice(this.#pos, nl < 0 ? text.length : nl);
      this.#pos = nl < 0 ? text.length : nl + 1;
      if (line.replace(/^[\s\u0085]+/u, '').startsWith(fence)) break;
    }
  }

  #skipCodeSpan(): void {
    const text = this.text;
    let runEnd = this.#pos;
    while (text[runEnd] === '`') runEnd++;
    const run = text.slice(this.#pos, runEnd);
    const close = text.indexOf(run, runEnd);
    this.#pos = close < 0 ? runEnd : close + run.length;
  }

  #hint(start: number, end: number): void {
    const marker = this.text.slice(start, start + 5);
    const kind = marker === '<!--*' ? 'tooltip' : marker === '<!--!' ? 'fill-hint' : undefined;
    if (!kind) return;
    const body = this.text.slice(start + 5, end);
    this.out.hints.push({ kind, start, end, text: trimSpace(body.endsWith('-->') ? body.slice(0, -3) : body) });
  }

  #fail(code: string, at: { line: number; col: number }): void {
    this.out.errors.push({ code, line: at.line, col: at.col });
  }

  /** Parses the field at the position; returns how many characters it covers. */
  #field(): number {
    const text = this.text;
    const start = this.#pos;
    const at = this.position(start);
    if (this.#inHeading) {
      this.#fail('field-in-heading', at);
      return 2;
    }
    const close = this.#closer(start + 2);
    if (close < 0) {
      this.#fail('field-unclosed', at);
      return 2;
    }
    if (text[close + 1] === '(') return 2;
    const inner = text.slice(start + 2, close);
    const whole = close + 1 - start;
    if (hasBlankLine(inner)) {
      this.#fail('field-blank-line', at);
      return whole;
    }
    if (findUnescaped(inner, '|') >= 0) {
      this.#fail('field-choice', at);
      return whole;
    }
    const named = inner.startsWith('#');
    let name = '';
    let body = inner;
    if (named) {
      const match = /^#([^\s\u0085]*)/u.exec(inner);
      name = match?.[1] ?? '';
      if (!validName(name)) {
        this.#fail('field-name', at);
        return whole;
      }
      body = inner.slice(1 + name.length).replace(/^[ \t]+/, '');
      if (body.startsWith('\n')) body = body.slice(1);
    }
    let covered = whole;
    let tooltip = '';
    let t = close + 1;
    while (text[t] === ' ' || text[t] === '\t') t++;
    if (text.startsWith('<!--*', t)) {
      const arrow = text.indexOf('-->', t + 5);
      if (arrow >= 0) {
        tooltip = trimSpace(text.slice(t + 5, arrow).replace(/[\s\u0085]+/gu, ' '));
        this.#hint(t, arrow + 3);
        covered = arrow + 3 - start;
      }
    }
    const shape = classify(body);
    if (typeof shape === 'string') {
      this.#fail(shape, at);
      return covered;
    }
    if (!named) name = `${this.#section}_${++this.#unnamed}`;
    if (this.#names.has(name)) {
      this.#fail('field-duplicate', at);
      return covered;
    }
    this.#names.add(name);
    this.out.fields.push({
      ...shape,
      tooltip: tooltip || shape.tooltip,
      name,
      named,
      line: at.line,
      col: at.col,
      start,
      markerEnd: close + 1,
      end: start + covered,
    });
    return covered;
  }
}

/** Fields, hints and field errors of a document, in document order. */
export function scanFields(source: string): ScanResult {
  return new Scanner(source ?? '').run();
}
