import { describe, expect, it } from 'vitest';
import { ShellTexts, type TextShell } from './shelltexts';

/** The shell's side as the program keeps it: a version per key, changes only on the version they were made on. */
function fakeShell() {
  const held = new Map<string, { revision: number; text: string }>();
  const calls: string[] = [];
  let failNext = false;
  const shell: TextShell = {
    TextPut: async (key, revision, content) => {
      calls.push(`put ${content}`);
      held.set(key, { revision, text: content });
    },
    TextEdit: async (key, base, revision, from, to, insert) => {
      calls.push(`edit ${from}-${to} ${insert}`);
      if (failNext) {
        failNext = false;
        throw new Error('the shell went away');
      }
      const entry = held.get(key);
      if (!entry || entry.revision !== base) return false;
      held.set(key, { revision, text: entry.text.slice(0, from) + insert + entry.text.slice(to) });
      return true;
    },
    TextDrop: async (key) => {
      calls.push('drop');
      held.delete(key);
    },
  };
  return { shell, held, calls, failOnce: () => (failNext = true) };
}

const read = (held: Map<string, { text: string }>, key: string) => async () => held.get(key)?.text;

describe('texts kept in the shell', () => {
  it('sends a text whole once, then only what changed, and nothing for the same text', async () => {
    const { shell, held, calls } = fakeShell();
    const texts = new ShellTexts(shell);
    expect(await texts.with('t', 'one two three', read(held, 't'))).toBe('one two three');
    expect(await texts.with('t', 'one 2 three', read(held, 't'))).toBe('one 2 three');
    expect(await texts.with('t', 'one 2 three', read(held, 't'))).toBe('one 2 three');
    expect(await texts.with('u', 'other', read(held, 'u'))).toBe('other');
    expect(calls).toEqual(['put one two three', 'edit 4-7 2', 'put other']);
  });

  it('sends the whole text again when the shell refused or lost a change', async () => {
    const { shell, held, calls, failOnce } = fakeShell();
    const texts = new ShellTexts(shell);
    await texts.with('t', 'abc', read(held, 't'));
    // The shell lost its copy (another version now): the change is refused.
    held.set('t', { revision: -1, text: 'stale' });
    expect(await texts.with('t', 'abcd', read(held, 't'))).toBe('abcd');
    failOnce();
    await expect(texts.with('t', 'abcde', read(held, 't'))).rejects.toThrow('the shell went away');
    expect(await texts.with('t', 'abcdef', read(held, 't'))).toBe('abcdef');
    expect(calls).toEqual(['put abc', 'edit 3-3 d', 'put abcd', 'edit 4-4 e', 'put abcdef']);
  });

  it('runs the steps of one key one after another, each with its own text', async () => {
    const { shell, held } = fakeShell();
    const texts = new ShellTexts(shell);
    const seen = await Promise.all(['a', 'ab', 'abc', 'xbc'].map((text) => texts.with('t', text, read(held, 't'))));
    expect(seen).toEqual(['a', 'ab', 'abc', 'xbc']);
  });

  it('drops the text of a closed tab and puts it whole if it comes back', async () => {
    const { shell, held, calls } = fakeShell();
    const texts = new ShellTexts(shell);
    texts.drop('t');
    await texts.with('t', 'abc', read(held, 't'));
    texts.drop('t');
    expect(await texts.with('t', 'abcd', read(held, 't'))).toBe('abcd');
    expect(calls).toEqual(['put abc', 'drop', 'put abcd']);
  });

  it('keeps only the texts asked for, also one whose step is still on its way, and puts a dropped one whole again', async () => {
    const { shell, held, calls } = fakeShell();
    const texts = new ShellTexts(shell);
    await texts.with('a', 'alpha', read(held, 'a'));
    await texts.with('b', 'beta', read(held, 'b'));
    // Not yet answered when the tab goes to the background.
    const late = texts.with('c', 'gamma', read(held, 'c'));
    texts.keepOnly(['b']);
    expect(await late).toBe('gamma');
    await texts.with('b', 'betas', read(held, 'b'));
    expect([...held.keys()]).toEqual(['b']);
    expect(await texts.with('a', 'alphas', read(held, 'a'))).toBe('alphas');
    expect(calls).toEqual(['put alpha', 'put beta', 'put gamma', 'drop', 'drop', 'edit 4-4 s', 'put alphas']);
  });
});
