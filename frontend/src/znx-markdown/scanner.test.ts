import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import native from './fixtures/native.json';
import { scanFields } from './scanner';
import { runeCount } from './text';

/** Line and code-point column of a string index. */
function position(text: string, offset: number): { line: number; col: number } {
  const before = text.slice(0, offset);
  const lineStart = before.lastIndexOf('\n') + 1;
  return { line: before.split('\n').length, col: 1 + runeCount(before.slice(lineStart)) };
}

describe('scanFields agrees with the shell on what is a field', () => {
  // native.json is the shell's own analysis of the same files (fixtures/generate.sh).
  for (const [file, expected] of Object.entries(native as Record<string, { fields: unknown[]; errors: unknown[] }>)) {
    it(file, () => {
      const text = readFileSync(new URL(`./fixtures/${file}`, import.meta.url), 'utf8');
      const scan = scanFields(text);
      const fields = scan.fields.map((f) => {
        const end = position(text, f.markerEnd);
        return { kind: f.kind, name: f.name, named: f.named, line: f.line, col: f.col, endLine: end.line, endCol: end.col, pattern: f.pattern };
      });
      expect(fields).toEqual(expected.fields);
      expect(scan.errors).toEqual(expected.errors);
    });
  }
});

describe('field attributes', () => {
  const one = (text: string) => scanFields(text).fields[0];

  it.each([
    ['[@#ort ______________________________] <!--* Zone › Gerät › Probe -->', { kind: 'text', chars: 30, value: '', tooltip: 'Zone › Gerät › Probe' }],
    ['[@#stichtag TT.MM.JJJJ=01\\.01\\.2027]', { pattern: 'TT.MM.JJJJ', value: '01.01.2027', chars: 10 }],
    ['[@#k ____Kühlraum A____]', { value: 'Kühlraum A', chars: 18 }],
    ['[@#s Unterschrift: Leitung QM]', { kind: 'signature', role: 'Leitung QM', tooltip: 'Leitung QM' }],
    ['[@#y x]', { kind: 'check', checked: true }],
    ['[@#f ...]', { kind: 'multiline', fillPage: true, rows: 1 }],
    ['[@#m\n___\n_____ Vorgabe ___\n…]', { kind: 'multiline', rows: 2, chars: 17, fillPage: true, value: '\nVorgabe' }],
    ['[@#notiz\r\n___\r\n___]', { kind: 'multiline', rows: 3 }],
  ])('%s', (text, attributes) => {
    expect(one(text)).toMatchObject(attributes);
  });

  it('places a field with an attached tooltip: markerEnd after `]`, end after the comment', () => {
    const text = 'Größe: [@#g ___] <!--* Hilfe -->!';
    const scan = scanFields(text);
    expect(scan.fields[0]).toMatchObject({ col: 8, start: 7, markerEnd: 16, end: text.length - 1 });
    expect(scan.hints).toEqual([{ kind: 'tooltip', start: 17, end: text.length - 1, text: 'Hilfe' }]);
  });

  it('places every field and field error of long lines by code points', () => {
    // Names repeat (duplicates are errors) and the last openers are never closed.
    const line = 'ä [@#a x] 😀 [@ b ] [@#c ___] '.repeat(200);
    const text = `${line}\n${'ö '.repeat(50)}[@#z ___] [@ open 😀 ${'[@ '.repeat(300)}`;
    const scan = scanFields(text);
    const starts = [...text.matchAll(/\[@/g)].map((match) => match.index);
    const fieldStarts = new Set(scan.fields.map((field) => field.start));
    const at = (offset: number): string => {
      const { line: l, col } = position(text, offset);
      return `${l}:${col}`;
    };
    expect(scan.fields.map((field) => `${field.line}:${field.col}`)).toEqual(scan.fields.map((field) => at(field.start)));
    expect(scan.errors.map((error) => `${error.line}:${error.col}`)).toEqual(
      starts.filter((start) => !fieldStarts.has(start)).map(at),
    );
    expect(scan.errors.filter((error) => error.code === 'field-unclosed')).toHaveLength(301);
    expect(scan.fields.map((field) => field.name).slice(0, 4)).toEqual(['a', 'feld_1', 'c', 'feld_2']);
  });

  it('an unclosed fill tip hides the rest of the text', () => {
    const scan = scanFields('a <!--! Tipp\n[@#x ___]');
    expect(scan.fields).toEqual([]);
    expect(scan.hints).toEqual([{ kind: 'fill-hint', start: 2, end: 22, text: 'Tipp\n[@#x ___]' }]);
  });
});
