import { describe, expect, it } from 'vitest';
import { browseTarget, isMarkdownFile, makeTabId, saveAsName, tabLabel, windowTitle } from './tabs';

describe('tab rules', () => {
  it('makes ids of nine base-36 characters, different each time', () => {
    const ids = new Set(Array.from({ length: 200 }, () => makeTabId()));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[0-9a-z]{9}$/);
    // The extremes of the random source still give valid characters.
    expect(makeTabId(() => 0)).toBe('000000000');
    expect(makeTabId(() => 0.9999999)).toBe('zzzzzzzzz');
  });

  it.each([
    ['/docs/a.md', true],
    ['/docs/A.MD', true],
    ['C:\\docs\\b.Markdown', true],
    ['/docs/c.mdown', true],
    ['/docs/d.mkd', true],
    ['/docs/e.mdx', true],
    ['/docs/notes.txt', false],
    ['/docs/md', false],
    ['/docs/a.md.bak', false],
    ['/docs/a.mdwn', false],
  ])('dropped file %s is taken: %s', (path, taken) => {
    expect(isMarkdownFile(path)).toBe(taken);
  });

  it.each([
    [{ title: 'notes.md', isDirty: true }, 'notes.md * - Tarnwick', 'notes.md *'],
    [{ title: 'notes.md', isDirty: false }, 'notes.md - Tarnwick', 'notes.md'],
    [undefined, 'Tarnwick', undefined],
  ])('tab %j gives the window title %j', (tab, title, label) => {
    expect(windowTitle(tab)).toBe(title);
    if (tab) expect(tabLabel(tab)).toBe(label);
  });

  it.each([
    // [title, path, title of the path, proposed name]
    ['Untitled', undefined, undefined, 'document.md'],
    ['SOP-QM-001.md', undefined, undefined, 'SOP-QM-001.md'],
    ['notes', undefined, undefined, 'notes.md'],
    ['notes.MD', undefined, undefined, 'notes.MD.md'],
    ['', undefined, undefined, 'document.md'],
    ['whatever', '/home/a/report.md', 'report.md', 'report.md'],
  ])('save as for a tab titled %j at %j proposes %j', (title, path, pathTitle, expected) => {
    const tab = path === undefined ? { title } : { title, path };
    expect(saveAsName(tab, 'Untitled', pathTitle)).toBe(expected);
  });

  it.each([
    ['/home/a/docs', '/home/a/docs/sub/x.md', '/home/a/docs', 'sub/x.md'],
    ['/home/a/docs/', '/home/a/docs/x.md', '/home/a/docs', 'x.md'],
    ['C:\\Docs', 'C:\\Docs\\Sub\\x.md', 'C:/Docs', 'Sub/x.md'],
    ['/home/a/docs', '/home/a/docsother/x.md', '/home/a/docs', 'index.md'],
  ])('browsing %s for %s opens %s at %s', (folder, file, root, start) => {
    expect(browseTarget(folder, file)).toEqual({ root, start });
  });
});
