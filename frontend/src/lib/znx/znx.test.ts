import { describe, expect, it } from 'vitest';
import { docInfoProblems } from './docinfo';
import { emptyCount, fillTabTitle, formDate, isDateField, isTimeField, pickerDate, sectionsOf, signedAtText } from './forms';
import { chooseTemplate, initialValues, isOwnTemplate, templateGroups } from './templates';
import type { DocumentInfo, FormField, TemplateInfo } from './types';

describe('document-information problems', () => {
  const complete: DocumentInfo = {
    refNo: 'SOP-QM-001',
    kind: 'SOP',
    kindLabel: 'Standardarbeitsanweisung',
    version: '1',
    title: 'T',
    description: '',
    eventKinds: null,
    eventKindsSet: false,
    fields: 3,
    prefillFields: 0,
    fieldErrors: 0,
    headerInBody: false,
    signature: null,
  };
  it.each([
    ['complete', {}, 0],
    ['no id (kind unknown does not count twice)', { refNo: '', kindLabel: '' }, 1],
    ['unknown prefix', { kindLabel: '' }, 1],
    ['everything wrong', { refNo: '', kindLabel: '', version: '', fieldErrors: 2, headerInBody: true }, 4],
    ['id without kind, no version, field errors', { kindLabel: '', version: '', fieldErrors: 1 }, 3],
  ])('%s', (_name, change, count) => {
    expect(docInfoProblems({ ...complete, ...change })).toBe(count);
  });
});

describe('form dates and times', () => {
  it.each([
    ['05.03.2026', '2026-03-05'],
    ['5.3.2026', '2026-03-05'],
    ['29.02.2024', '2024-02-29'],
    ['29.02.2026', null],
    ['31.02.2026', null],
    ['00.01.2026', null],
    ['12.13.2026', null],
    ['05.03.26', null],
    ['heute', null],
  ])('%s reads as %s', (value, picked) => {
    expect(pickerDate(value)).toBe(picked);
  });

  it('writes a picked date as DD.MM.YYYY', () => {
    expect(formDate('2026-03-05')).toBe('05.03.2026');
  });

  it('knows date and time fields by their pattern', () => {
    const field = (pattern: string, kind = 'text') => ({ kind, pattern });
    expect(['TT.MM.JJJJ', 'dd.mm.yyyy', 'DD.MM.YYYY'].map((p) => isDateField(field(p)))).toEqual([true, true, true]);
    expect(isDateField(field('TT.MM.JJ'))).toBe(false);
    expect(isDateField(field('TT.MM.JJJJ', 'multiline'))).toBe(false);
    expect(['HH:MM', 'hh:mm', 'HH:mm', 'Hh:MM'].map((p) => isTimeField(field(p)))).toEqual([true, true, true, false]);
  });
});

describe('form panel counts and titles', () => {
  const f = (name: string, kind: string, value: string, section = ''): FormField => ({
    name,
    named: true,
    kind,
    label: '',
    section,
    prefill: false,
    value,
    line: 1,
  });
  it('counts empty fields except signatures and check boxes, and groups consecutive sections', () => {
    const fields = [f('a', 'text', '', 'A'), f('b', 'check', '', 'A'), f('c', 'signature', '', 'B'), f('d', 'multiline', 'x', 'A')];
    expect(emptyCount(fields)).toBe(1);
    expect(sectionsOf(fields).map((s) => [s.title, s.fields.map((x) => x.name).join('')])).toEqual([
      ['A', 'ab'],
      ['B', 'c'],
      ['A', 'd'],
    ]);
  });

  it('titles the tab of a filled-in copy', () => {
    expect(fillTabTitle('SOP-QM-001.md', 'Untitled', 'filled in')).toBe('SOP-QM-001 – filled in');
    expect(fillTabTitle('', 'Untitled', 'filled in')).toBe('Untitled – filled in');
  });

  it('writes the signing time in the language of the page, or nothing', () => {
    expect(signedAtText('2026-02-10T09:30:00Z', 'de')).toMatch(/10\.02\.2026|10\. Feb/);
    expect(signedAtText('gestern', 'de')).toBe('');
    expect(signedAtText('', 'de')).toBe('');
  });
});

describe('templates', () => {
  const tpl = (id: string, category: string, problems: string[] = [], source = 'builtin'): TemplateInfo => ({
    id,
    name: id,
    description: '',
    source,
    category,
    fields: [],
    problems,
    warnings: [],
  });

  it('marks templates of the document folder, under either separator', () => {
    expect(isOwnTemplate('/docs/_vorlagen')).toBe(true);
    expect(isOwnTemplate('C:\\docs\\_vorlagen')).toBe(true);
    expect(isOwnTemplate('/home/u/.config/tarnwick/vorlagen')).toBe(false);
  });

  it('groups and chooses: a broken or vanished selection gives way to the first usable template', () => {
    const list = [tpl('bad', 'znx', ['kaputt']), tpl('sop', 'znx'), tpl('readme', 'general')];
    expect(templateGroups(list).map((g) => [g.key, g.templates.length])).toEqual([
      ['tplGroupZnx', 2],
      ['tplGroupGeneral', 1],
    ]);
    expect(templateGroups([tpl('readme', 'general')]).map((g) => g.key)).toEqual(['tplGroupGeneral']);
    expect(chooseTemplate(list, 'readme')).toBe('readme');
    expect(chooseTemplate(list, 'gone')).toBe('sop');
    expect(chooseTemplate(list, 'bad')).toBe('sop');
    expect(chooseTemplate([tpl('bad', 'znx', ['x'])], '')).toBe('');
  });

  it('starts every field at its default, several choices as a list', () => {
    const template = tpl('t', 'general');
    const input = (id: string, type: string, defaultValue: string, multiple = false) => ({
      id,
      label: id,
      type,
      multiple,
      optionList: [],
      optionLabels: [],
      defaultValue,
    });
    template.fields = [
      input('a', 'text', 'QM'),
      input('b', 'multiselect', 'X,Y'),
      input('c', 'multiselect', ''),
      input('d', 'docref', '', true),
      input('e', 'docref', 'SOP-QM-001'),
    ];
    expect(initialValues(template)).toEqual({ a: 'QM', b: ['X', 'Y'], c: [], d: [], e: 'SOP-QM-001' });
  });
});
