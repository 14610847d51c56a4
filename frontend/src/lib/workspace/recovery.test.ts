import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { JOURNAL_DELAY_MS, TabJournal, type JournalShell } from './recovery';
import { ShellTexts } from './shelltexts';
import { makeTab, type Tab } from './tabs';

/** The journal's files as the shell would keep them, and every call in order. */
function setup(failWith?: string) {
  const entries = new Map<string, string>();
  const calls: string[] = [];
  const failures: string[] = [];
  const shell: JournalShell = {
    RecoveryWrite: async (id, path, title, content) => {
      calls.push(`write ${id} ${content}`);
      if (failWith) throw new Error(failWith);
      entries.set(id, `${path}|${title}|${content}`);
    },
    RecoveryDiscard: async (id) => {
      calls.push(`discard ${id}`);
      entries.delete(id);
    },
  };
  const journal = new TabJournal({
    shell,
    failed: (message) => failures.push(message),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  });
  return { journal, entries, calls, failures };
}

function type(journal: TabJournal, tab: Tab, content: string): void {
  tab.content = content;
  tab.isDirty = true;
  journal.changed(tab);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the recovery journal of the page', () => {
  it('writes 1 s after the last change, once per pause, and removes the entry on save', async () => {
    const { journal, entries, calls } = setup();
    const tab = makeTab({ title: 'a.md', path: '/d/a.md', content: 'saved' });
    journal.opened(tab);
    for (const text of ['s', 'sa', 'sav']) {
      type(journal, tab, text);
      await vi.advanceTimersByTimeAsync(JOURNAL_DELAY_MS - 100);
    }
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls).toEqual([`write ${tab.id} sav`]);
    expect(entries.get(tab.id)).toBe('/d/a.md|a.md|sav');

    tab.isDirty = false;
    journal.saved(tab, 'sav');
    await vi.runAllTimersAsync();
    expect(entries.size).toBe(0);
  });

  it('removes the entry when the text is undone to what the file holds, or the tab is closed', async () => {
    const { journal, entries } = setup();
    const a = makeTab({ title: 'a.md', path: '/d/a.md', content: 'saved' });
    const b = makeTab({ title: 'Untitled', content: '' });
    journal.opened(a);
    type(journal, a, 'saved!');
    type(journal, b, 'new');
    await vi.runAllTimersAsync();
    expect([...entries.keys()].sort()).toEqual([a.id, b.id].sort());

    type(journal, a, 'saved');
    journal.closed(b);
    await vi.runAllTimersAsync();
    expect(entries.size).toBe(0);
  });

  it('learns the file text of a restored tab later: edited back to it, the entry goes', async () => {
    const { journal, entries } = setup();
    // Restored from the journal: dirty, and its file's text not known yet.
    const tab = makeTab({ title: 'b.md', path: '/d/b.md', content: 'b\ntyped', isDirty: true });
    await journal.writeNow(tab);
    journal.fileRead(tab, 'b\n');
    expect(entries.has(tab.id)).toBe(true);
    type(journal, tab, 'b\n');
    await vi.runAllTimersAsync();
    expect(entries.size).toBe(0);

    // Read when the text already equals the file: nothing to keep either.
    const same = makeTab({ title: 'c.md', path: '/d/c.md', content: 'c\n', isDirty: true });
    await journal.writeNow(same);
    journal.fileRead(same, 'c\n');
    await vi.runAllTimersAsync();
    expect(entries.size).toBe(0);
  });

  it('does not let a removal overtake the write before it', async () => {
    const { journal, entries, calls } = setup();
    const tab = makeTab({ title: 'Untitled', content: '' });
    type(journal, tab, 'x');
    const writing = journal.writeNow(tab);
    journal.closed(tab);
    await writing;
    await vi.runAllTimersAsync();
    expect(calls).toEqual([`write ${tab.id} x`, `discard ${tab.id}`]);
    expect(entries.size).toBe(0);
  });

  it('says once that the journal cannot be written, and keeps trying', async () => {
    const { journal, calls, failures } = setup('mkdir /ro: Read-only file system');
    const tab = makeTab({ title: 'Untitled', content: '' });
    type(journal, tab, 'one');
    await vi.runAllTimersAsync();
    type(journal, tab, 'two');
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(2);
    expect(failures).toEqual(['mkdir /ro: Read-only file system']);
  });

  it('sends a typed text as its change from what the shell keeps, and whole when that fails', async () => {
    const { entries, calls } = setup();
    const kept = new Map<string, string>();
    let editFails = false;
    const texts = new ShellTexts({
      TextPut: async (key, _revision, content) => {
        calls.push(`put ${content}`);
        kept.set(key, content);
      },
      TextEdit: async (key, _base, _revision, from, to, insert) => {
        calls.push(`edit ${from}-${to} ${insert}`);
        if (editFails) throw new Error('the shell went away');
        kept.set(key, kept.get(key)!.slice(0, from) + insert + kept.get(key)!.slice(to));
        return true;
      },
      TextDrop: async () => {},
    });
    const journal = new TabJournal({
      shell: {
        RecoveryWrite: async (id, path, title, content) => {
          calls.push(`write ${content}`);
          entries.set(id, `${path}|${title}|${content}`);
        },
        RecoveryWriteText: async (id, path, title, key) => {
          calls.push(`write kept ${key}`);
          entries.set(id, `${path}|${title}|${kept.get(key)}`);
        },
        RecoveryDiscard: async (id) => void entries.delete(id),
      },
      failed: () => {},
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      texts,
    });
    const tab = makeTab({ title: 'a.md', path: '/d/a.md', content: 'saved' });
    journal.opened(tab);
    for (const text of ['saved text', 'saved, text']) {
      type(journal, tab, text);
      await vi.runAllTimersAsync();
      expect(entries.get(tab.id)).toBe(`/d/a.md|a.md|${text}`);
    }
    editFails = true;
    type(journal, tab, 'saved, texts');
    await vi.runAllTimersAsync();
    expect(entries.get(tab.id)).toBe('/d/a.md|a.md|saved, texts');
    expect(calls).toEqual([
      'put saved text',
      `write kept ${tab.id}`,
      'edit 5-5 ,',
      `write kept ${tab.id}`,
      'edit 11-11 s',
      'write saved, texts',
    ]);
  });
});
