// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { imagePlaceholder } from '../preview/policy';
import { BrowseClient, joinRoot, rewriteRaw, type BrowseShell, type Target } from './client';
import { anchorKey, applyTargets, collectLinks, describe as describeText, repairAnchors } from './links';
import { formatSize, lineHeightOf, nextLineHeight, parseWidth, readingTime } from './prefs';

function doc(html: string): HTMLElement {
  const section = document.createElement('section');
  section.innerHTML = html;
  return section;
}

describe('anchors', () => {
  it('keeps anchors to ids, rewrites near misses and breaks the rest', () => {
    const el = doc(
      '<h2 id="einleitung">Einleitung</h2><h2 id="über-uns">Über uns</h2><h2 id="a_b">x</h2>' +
        '<a id="k1" href="#Einleitung">x</a><a id="k2" href="#%C3%BCber-uns">y</a>' +
        '<a id="k3" href="#A B">z</a><a id="k4" href="#fehlt">w</a><a id="k5" href="#einleitung">v</a>',
    );
    repairAnchors(el);
    const href = (id: string) => el.querySelector(`#${id}`)!.getAttribute('href');
    expect(href('k1')).toBe('#einleitung');
    expect(href('k2')).toBe('#%C3%BCber-uns');
    expect(href('k3')).toBe('#a_b');
    expect(href('k5')).toBe('#einleitung');
    const broken = el.querySelector<HTMLAnchorElement>('#k4')!;
    expect(broken.hasAttribute('href')).toBe(false);
    expect(broken.className).toBe('broken-link');
    expect(broken.getAttribute('aria-disabled')).toBe('true');
    expect(broken.title).toBe('Anker nicht gefunden: #fehlt');
    expect(broken.dataset['broken']).toBe('#fehlt');
    expect(anchorKey('Ä b_c-D!')).toBe('ä-b-c-d');
  });
});

describe('links', () => {
  it('marks web links, resolves the rest in one answer and breaks what is missing', () => {
    const el = doc(
      '<a id="w" href="https://example.org/">w</a><a id="p" href="//host/x">p</a>' +
        '<a id="m" href="sub/b.md">m</a><a id="m2" href="sub/b.md">m2</a><a id="f" href="files/Handbuch.pdf">f</a>' +
        '<a id="i" href="bild.png">i</a><a id="b" href="weg.md">b</a><a id="b2" href="leer.md">b2</a>' +
        `<img id="ok" alt="Logo" src="${imagePlaceholder('logo.png', 'image')}">` +
        `<img id="gone" alt="Plan" src="${imagePlaceholder('plan.png', 'image')}">`,
    );
    const found = collectLinks(el);
    expect(el.querySelector('#w')!.className).toBe('external-link');
    expect(el.querySelector('#p')!.getAttribute('rel')).toBe('nofollow noopener noreferrer');
    expect([...found.links.keys()].sort()).toEqual(['bild.png', 'files/Handbuch.pdf', 'leer.md', 'sub/b.md', 'weg.md']);
    expect([...found.images.keys()].sort()).toEqual(['logo.png', 'plan.png']);
    const targets: Record<string, Target> = {
      'sub/b.md': { kind: 'md', path: 'sub/b.md' },
      'files/Handbuch.pdf': { kind: 'file', path: 'files/Handbuch.pdf' },
      'bild.png': { kind: 'file', path: 'bild.png', image: true },
      'weg.md': { kind: 'broken', reason: 'Datei nicht gefunden: weg.md' },
      'leer.md': { kind: 'broken' },
      'logo.png': { kind: 'file', path: 'logo.png', image: true },
      'plan.png': { kind: 'broken', reason: 'Datei nicht gefunden: plan.png' },
    };
    applyTargets(found, targets, (p) => `/raw/${p}`);
    const a = (id: string) => el.querySelector<HTMLAnchorElement>(`#${id}`)!;
    expect(a('m').dataset['md']).toBe('sub/b.md');
    expect(a('m2').dataset['md']).toBe('sub/b.md');
    expect(a('f').getAttribute('href')).toBe('/raw/files/Handbuch.pdf');
    expect(a('f').getAttribute('download')).toBe('Handbuch.pdf');
    expect(a('i').hasAttribute('download')).toBe(false);
    expect(a('b').title).toBe('Datei nicht gefunden: weg.md');
    expect(a('b2').title).toBe('Ziel nicht gefunden');
    expect(el.querySelector<HTMLImageElement>('#ok')!.getAttribute('src')).toBe('/raw/logo.png');
    const span = el.querySelector('.broken-img')!;
    expect(span.textContent).toBe('Bild nicht gefunden: Plan');
    expect(span.getAttribute('title')).toBe('Datei nicht gefunden: plan.png');
  });
});

describe('client', () => {
  it('joins paths, rewrites raw addresses and waits for the shell before calling', async () => {
    expect(joinRoot('C:\\docs\\sop\\', '/a.md')).toBe('C:/docs/sop/a.md');
    expect(rewriteRaw('<img src="/raw?path=sub%2Fa+b.png"><img src="/raw?path=%E0%A4%A">', '/r')).toBe(
      '<img src="/local-resource?path=%2Fr%2Fsub%2Fa%20b.png"><img src="/raw?path=%E0%A4%A">',
    );
    let tries = 0;
    const shell = {
      GetVersion: vi.fn(async () => {
        if (++tries < 3) throw new Error('not yet');
        return '1';
      }),
      BrowseLinks: vi.fn(async () => ({})),
      BrowseRender: vi.fn(async () => null),
    } as unknown as BrowseShell;
    const client = new BrowseClient('/r', shell);
    expect(await client.resolveLinks('a.md', [])).toEqual({});
    expect(shell.BrowseLinks).not.toHaveBeenCalled();
    await expect(client.renderDoc('a.md', 'dark')).rejects.toThrow('Empty response');
    expect(tries).toBe(3);
    expect(shell.BrowseRender).toHaveBeenCalledWith('/r', 'a.md', 'github-dark');
  });
});

describe('preferences and figures', () => {
  it.each([
    ['900', 520],
    ['abc', 280],
    [null, 280],
    ['100', 180],
    ['300', 300],
    ['12.5', 280],
  ])('a stored width of %s gives %i', (stored, width) => expect(parseWidth(stored)).toBe(width));

  it('cycles presets, formats sizes and reading times, cuts the description', () => {
    expect(lineHeightOf('nonsense').id).toBe('compact');
    expect(nextLineHeight(lineHeightOf('spacious')).id).toBe('compact');
    expect([formatSize(1023), formatSize(1536), formatSize(5 * 1024 * 1024), formatSize(-1)]).toEqual([
      '1023 B',
      '1.5 KB',
      '5.0 MB',
      '–',
    ]);
    expect([readingTime(0), readingTime(225), readingTime(226)]).toEqual(['ca. 1 Min.', 'ca. 1 Min.', 'ca. 2 Min.']);
    expect(describeText('x'.repeat(161))).toBe(`${'x'.repeat(157)}…`);
    expect(describeText('x'.repeat(160))).toBe('x'.repeat(160));
  });
});
