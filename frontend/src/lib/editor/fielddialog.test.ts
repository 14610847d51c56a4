import { describe, expect, it } from 'vitest';
import { LatestCall, dialogKind, formFromSpec, isDuplicateName, specFromForm, type FieldForm } from './fielddialog';
import { FieldEditing, dialogLists } from './fieldedit.svelte';

const form = (partial: Partial<FieldForm>): FieldForm => ({ ...formFromSpec(null), ...partial });

describe('the field dialog', () => {
  it.each([
    [{ kind: 'pattern', pattern: 'TT.MM.JJJJ' }, 'date'],
    [{ kind: 'pattern', pattern: 'HH:MM' }, 'time'],
    [{ kind: 'pattern', pattern: 'AA-999' }, 'pattern'],
    [{ kind: 'multiline' }, 'multiline'],
    [{ kind: 'check' }, 'check'],
    [{ kind: 'signature' }, 'signature'],
    [{ kind: 'text' }, 'text'],
    [{}, 'text'],
  ])('a spec %j opens as %s', (spec, kind) => expect(dialogKind(spec)).toBe(kind));

  it('opens with the field values, defaults for width and rows, and the own pattern only for patterns', () => {
    expect(formFromSpec(null)).toEqual({
      kind: 'text',
      name: '',
      chars: 20,
      rows: 3,
      fillPage: false,
      pattern: '',
      value: '',
      checked: false,
      role: '',
      tooltip: '',
    });
    expect(formFromSpec({ kind: 'pattern', name: 'd', pattern: 'TT.MM.JJJJ', value: '01.01.2027', chars: 0 })).toEqual(
      expect.objectContaining({ kind: 'date', name: 'd', pattern: '', value: '01.01.2027', chars: 20 }),
    );
    expect(formFromSpec({ kind: 'multiline', rows: 5, chars: 70, fillPage: true })).toEqual(
      expect.objectContaining({ rows: 5, chars: 70, fillPage: true }),
    );
  });

  // Every kind sends only its own attributes; the others are empty.
  const all = { name: ' ort ', chars: 30, rows: 4, fillPage: true, pattern: 'AA-999', value: 'v', checked: true, role: 'QM', tooltip: 'Tipp' };
  it.each([
    ['text', { kind: 'text', chars: 30, rows: 0, fillPage: false, pattern: '', value: 'v', checked: false, role: '' }],
    ['multiline', { kind: 'multiline', chars: 30, rows: 4, fillPage: true, pattern: '', value: 'v', checked: false, role: '' }],
    ['check', { kind: 'check', chars: 0, rows: 0, fillPage: false, pattern: '', value: '', checked: true, role: '' }],
    ['date', { kind: 'pattern', chars: 0, rows: 0, fillPage: false, pattern: 'TT.MM.JJJJ', value: 'v', checked: false, role: '' }],
    ['time', { kind: 'pattern', chars: 0, rows: 0, fillPage: false, pattern: 'HH:MM', value: 'v', checked: false, role: '' }],
    ['pattern', { kind: 'pattern', chars: 0, rows: 0, fillPage: false, pattern: 'AA-999', value: 'v', checked: false, role: '' }],
    ['signature', { kind: 'signature', chars: 0, rows: 0, fillPage: false, pattern: '', value: '', checked: false, role: 'QM' }],
  ] as const)('the kind %s sends %j', (kind, sent) => {
    expect(specFromForm(form({ ...all, kind }))).toEqual({ ...sent, name: 'ort', tooltip: 'Tipp' });
  });

  it('keeps width and rows within their limits', () => {
    const sent = (chars: FieldForm['chars'], rows: FieldForm['rows']) => {
      const spec = specFromForm(form({ kind: 'multiline', chars, rows }));
      return [spec.chars, spec.rows];
    };
    expect(sent(500, 99)).toEqual([120, 40]);
    expect(sent(1, 0)).toEqual([4, 1]);
    expect(sent(null, '')).toEqual([0, 1]);
  });

  it('warns of a name another field uses, not of the field own name', () => {
    expect(isDuplicateName('ort ', '', ['ort'])).toBe(true);
    expect(isDuplicateName('ort', 'ort', ['ort'])).toBe(false);
    expect(isDuplicateName('', '', [''])).toBe(false);
  });

  it('uses only the latest answer', () => {
    const calls = new LatestCall();
    const first = calls.next();
    const second = calls.next();
    expect([calls.isLatest(first), calls.isLatest(second)]).toEqual([false, true]);
  });
});

describe('opening the field dialog', () => {
  const edit = { ok: true, spec: { kind: 'check', name: 'ok' }, line: 2, col: 3, endLine: 2, endCol: 10 };

  it('edits the field the shell finds, and its text replaces that range', async () => {
    const fields = new FieldEditing(async () => edit, () => 'text');
    await fields.edit(2, 5);
    expect(fields.open).toEqual({ initial: edit.spec, range: { line: 2, col: 3, endLine: 2, endCol: 10 } });
    const done: string[] = [];
    fields.apply('[@#ok x]', {
      insertText: (text) => done.push(`insert ${text}`),
      replaceRange: (...args) => done.push(`replace ${args.join(' ')}`),
    });
    expect(done).toEqual(['replace 2 3 2 10 [@#ok x]']);
    expect(fields.open).toBeNull();
  });

  it('opens nothing without a field, and inserting puts the text at the selection', async () => {
    const fields = new FieldEditing(async () => null, () => 'text');
    await fields.edit(1, 1);
    expect(fields.open).toBeNull();
    fields.insert();
    const done: string[] = [];
    fields.apply('[@]', { insertText: (text) => done.push(text), replaceRange: () => done.push('replace') });
    expect(done).toEqual(['[@]']);
  });

  it('lists the used names and the prefill fields of the analysis', () => {
    const analysis = {
      detected: true,
      fields: [
        { name: 'a', named: true },
        { name: 'feld_1', named: false },
      ],
      lists: { prefill: [{ name: 'ort', marker: '[@#ort ___]', label: 'Ort' }] },
    };
    expect(dialogLists(analysis)).toEqual({
      usedNames: ['a'],
      prefill: [{ name: 'ort', marker: '[@#ort ___]', label: 'Ort' }],
    });
  });
});
