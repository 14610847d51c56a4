// Reading a document's identity, variables, signature block and front matter
// before the Markdown itself is parsed.

export interface DocMeta {
  docId: string;
  version: string;
  title: string;
}

export interface SignatureBlock {
  form: 'end' | 'front';
  fields: Record<string, string>;
}

function cleanValue(raw: string): string {
  const value = raw.trim();
  if (value.startsWith('"')) {
    const last = value.lastIndexOf('"');
    if (last > 0) {
      try {
        const parsed: unknown = JSON.parse(value.slice(0, last + 1));
        if (typeof parsed === 'string') return parsed;
      } catch {
        // Not JSON: the text between the quotes.
      }
      return value.slice(1, last);
    }
    return value.slice(1);
  }
  if (value.startsWith("'")) {
    const last = value.lastIndexOf("'");
    return (last > 0 ? value.slice(1, last) : value.slice(1)).replace(/''/g, "'");
  }
  const plain = value.replace(/\s+#.*$/, '').trim();
  return plain === '~' || plain === 'null' || plain === '|' || plain === '>' ? '' : plain;
}

function frontValue(frontMatter: string, key: string): string {
  const match = new RegExp(`^${key}[ \\t]*:[ \\t]*(.*)$`, 'm').exec(frontMatter);
  return match ? cleanValue(match[1] ?? '') : '';
}

const LEGACY = /\*\*\s*(Titel|Dokumenten-ID|Dokument-ID|Version|Gültig ab)\s*:\s*\*\*\s*([^|\n*]*)/g;

/** Identity from the front matter, completed from the legacy header in the body. */
export function documentMeta(frontMatter: string, body: string): DocMeta {
  const meta: DocMeta = {
    docId: frontValue(frontMatter, 'doc_id'),
    version: frontValue(frontMatter, 'version'),
    title: frontValue(frontMatter, 'title'),
  };
  if (meta.docId && meta.version && meta.title) return meta;
  const legacy: Partial<DocMeta> = {};
  for (const line of body.split('\n')) {
    if (line.trim() === '---' && (legacy.docId || legacy.version)) break;
    for (const match of line.matchAll(LEGACY)) {
      const value = (match[2] ?? '').trim().replace(/\\$/, '').trim();
      if (!value || value.startsWith('[') || value.includes('{{')) continue;
      const key = match[1] === 'Titel' ? 'title' : match[1] === 'Version' ? 'version' : match[1] === 'Gültig ab' ? undefined : 'docId';
      if (key && legacy[key] === undefined) legacy[key] = value;
    }
  }
  return {
    docId: meta.docId || legacy.docId || '',
    version: meta.version || legacy.version || '',
    title: meta.title || legacy.title || '',
  };
}

function signatureValue(raw: string): string {
  const value = raw.trim();
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    try {
      const parsed: unknown = JSON.parse(value);
      if (typeof parsed === 'string') return parsed;
    } catch {
      return value;
    }
  }
  if (value.length >= 2 && value.startsWith('`') && value.endsWith('`')) return value.slice(1, -1);
  return value;
}

function pairs(lines: string[], indented: boolean): Record<string, string> | undefined {
  const fields: Record<string, string> = {};
  let count = 0;
  for (const line of lines) {
    if (line.trim() === '') continue;
    if (indented && !/^[ \t]/.test(line)) return undefined;
    const match = /^\s*([^:]*?)\s*:(.*)$/.exec(line.replace(/\r$/, ''));
    if (!match || !match[1]) return undefined;
    fields[match[1]] = signatureValue(match[2] ?? '');
    count++;
  }
  return count > 0 ? fields : undefined;
}

const END_SIGNATURE = /(^|\n)<!--znx-signature[ \t]*\r?\n([\s\S]*?)-->\s*$/;
const FRONT_SIGNATURE = /^---\r?\n([\s\S]*?)\r?\n---\r?\n/;

/** The signature block, and the text before an end-form block. */
export function splitSignature(text: string): { signature?: SignatureBlock; rest: string; frontLength: number } {
  const end = END_SIGNATURE.exec(text);
  if (end) {
    const fields = pairs((end[2] ?? '').split('\n'), false);
    if (fields) return { signature: { form: 'end', fields }, rest: text.slice(0, end.index + (end[1] ?? '').length), frontLength: 0 };
  }
  const front = FRONT_SIGNATURE.exec(text);
  if (front) {
    const lines = (front[1] ?? '').split('\n');
    if (lines[0]?.trim() === 'signature:') {
      const fields = pairs(lines.slice(1), true);
      if (fields) return { signature: { form: 'front', fields }, rest: text, frontLength: front[0].length };
    }
  }
  return { rest: text, frontLength: 0 };
}

export interface FrontMatterSplit {
  frontMatter: string;
  body: string;
  /** Source lines before the body. */
  lines: number;
}

/** Splits YAML front matter off `text`; `skip` characters (a front-form signature) come first. */
export function splitFrontMatter(text: string, skip = 0): FrontMatterSplit {
  const skipped = text.slice(0, skip);
  let rest = text.slice(skip);
  if (rest.startsWith('\uFEFF')) rest = rest.slice(1);
  const skippedLines = skipped.split('\n').length - 1;
  const firstEnd = rest.indexOf('\n');
  const first = (firstEnd < 0 ? rest : rest.slice(0, firstEnd)).replace(/\r$/, '');
  if (first === '---' && firstEnd >= 0) {
    let at = firstEnd + 1;
    while (at <= rest.length) {
      const nl = rest.indexOf('\n', at);
      const line = (nl < 0 ? rest.slice(at) : rest.slice(at, nl)).replace(/\r$/, '');
      if (line === '---' || line === '...') {
        const frontMatter = rest.slice(firstEnd + 1, at).replace(/\r?\n$/, '');
        const after = nl < 0 ? '' : rest.slice(nl + 1);
        const body = after.replace(/^(\r?\n)+/, '');
        const before = rest.length - body.length;
        return { frontMatter, body, lines: skippedLines + (rest.slice(0, before).split('\n').length - 1) };
      }
      if (nl < 0) break;
      at = nl + 1;
    }
  }
  return { frontMatter: '', body: rest, lines: skippedLines };
}

const VARIABLE = /\{\{([^{}\n]*)\}\}/g;

/** Replaces `{{doc_id}}`, `{{version}}` and `{{title}}` outside code. */
export function substituteVariables(text: string, meta: DocMeta): string {
  const values: Record<string, string> = { doc_id: meta.docId, version: meta.version, title: meta.title };
  const replace = (part: string): string =>
    part.replace(VARIABLE, (whole, name: string) => values[name.trim()] || whole);
  const out: string[] = [];
  let fence = '';
  for (const line of text.split('\n')) {
    if (fence) {
      if (line.trim().startsWith(fence)) fence = '';
      out.push(line);
      continue;
    }
    const open = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (open) {
      fence = open[1] ?? '';
      out.push(line);
      continue;
    }
    // Code spans: a backtick run up to the next run of the same length on the line.
    let result = '';
    let at = 0;
    const runs = /`+/g;
    let run: RegExpExecArray | null;
    while ((run = runs.exec(line))) {
      const closing = line.indexOf(run[0], run.index + run[0].length);
      if (closing < 0) continue;
      result += replace(line.slice(at, run.index)) + line.slice(run.index, closing + run[0].length);
      at = closing + run[0].length;
      runs.lastIndex = at;
    }
    out.push(result + replace(line.slice(at)));
  }
  return out.join('\n');
}
