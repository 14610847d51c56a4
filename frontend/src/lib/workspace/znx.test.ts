import { describe, expect, it, vi } from 'vitest';
import { keptAnalysis, sharedAnalysis, znxSource } from './znx';

describe('ZNX quick fixes for the editor', () => {
  const calls: string[] = [];
  const source = znxSource(
    {
      AnalyzeZNX: async () => null,
      ZNXMoveHeader: async (text) => {
        calls.push(`move ${text}`);
        return 'moved';
      },
      ZNXFitTable: async (text, line, mode) => {
        calls.push(`fit ${text} ${line} ${mode}`);
        return 'fitted';
      },
    },
    (key) => `<${key}>`,
  );
  const at = (line: number, code: string) => ({ line, col: 1, severity: 'warning', code, message: '' });

  it.each([
    ['header-in-body', '<fixMoveHeader>', 'moved', 'move doc'],
    ['table-column-narrow', '<tableFitContent>', 'fitted', 'fit doc 7 content'],
    ['field-unclosed', null, null, undefined],
  ])('%s offers %j and applies it', async (code, label, result, call) => {
    calls.length = 0;
    expect(source.fixLabel(code)).toBe(label);
    expect(await source.fix(code, 'doc', at(7, code))).toBe(result);
    expect(calls[0]).toBe(call);
  });
});

describe('one analysis for the editor and the workspace', () => {
  it('asks once per text, again for another text or after no answer', async () => {
    const asked: string[] = [];
    let answer: string | null = 'A';
    const analyze = sharedAnalysis(async (text: string) => {
      asked.push(text);
      return answer;
    });
    expect(await Promise.all([analyze('x'), analyze('x')])).toEqual(['A', 'A']);
    await analyze('y');
    answer = null;
    await analyze('z');
    await analyze('z');
    expect(asked).toEqual(['x', 'y', 'z', 'z']);
  });
});

describe('the analysis of the text the shell keeps', () => {
  it.each([
    { case: 'the active tab, by its kept text', holder: 't1', keptFails: false, asked: ['sync t1 doc', 'kept t1'], from: 'kept' },
    { case: 'any other text, whole', holder: undefined, keptFails: false, asked: ['whole doc'], from: 'whole' },
    { case: 'the active tab, whole when the kept text fails', holder: 't1', keptFails: true, asked: ['sync t1 doc', 'whole doc'], from: 'whole' },
  ])('$case', async ({ holder, keptFails, asked, from }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    const analyze = keptAnalysis(
      {
        AnalyzeZNX: async (text) => (calls.push(`whole ${text}`), { from: 'whole' }),
        AnalyzeText: async (key) => (calls.push(`kept ${key}`), { from: 'kept' }),
      },
      {
        with: async (key, text, use) => {
          calls.push(`sync ${key} ${text}`);
          if (keptFails) throw new Error('the shell went away');
          return use();
        },
      },
      () => holder,
    );
    expect(await analyze('doc')).toEqual({ from });
    expect(calls).toEqual(asked);
    vi.restoreAllMocks();
  });
});
