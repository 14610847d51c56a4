// What the browse window does to the links of a shown document: anchors are
// repaired against the document's ids, web links marked, and every other
// address resolved by the shell in one call, broken ones disabled.
import { placeholderTarget } from '../preview/policy';
import type { Target } from './client';

/** The comparison key of an anchor or id: lower case, separators as '-', letters and numbers only. */
export function anchorKey(name: string): string {
  return name
    .toLowerCase()
    .replace(/[\s_-]/gu, '-')
    .replace(/[^\p{L}\p{N}-]/gu, '');
}

export function isWebAddress(href: string): boolean {
  return /^(?:https?:)?\/\//i.test(href);
}

/** Turns a link into a broken one: no address, muted, with the reason as tooltip. */
export function markBroken(link: HTMLAnchorElement, reason: string): void {
  const had = link.getAttribute('href') ?? '';
  link.removeAttribute('href');
  link.classList.add('broken-link');
  link.setAttribute('aria-disabled', 'true');
  link.title = reason;
  link.dataset['broken'] = had;
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Anchors to ids that exist stay; near misses are rewritten; the rest break. */
export function repairAnchors(doc: HTMLElement): void {
  const ids = new Set<string>();
  const byKey = new Map<string, string>();
  for (const element of doc.querySelectorAll<HTMLElement>('[id]')) {
    ids.add(element.id);
    const key = anchorKey(element.id);
    if (!byKey.has(key)) byKey.set(key, element.id);
  }
  for (const link of doc.querySelectorAll<HTMLAnchorElement>('a[href^="#"]')) {
    const href = link.getAttribute('href') ?? '';
    const name = href.slice(1);
    if (name === '' || ids.has(name) || ids.has(decoded(name))) continue;
    const match = byKey.get(anchorKey(decoded(name)));
    if (match !== undefined) link.setAttribute('href', `#${match}`);
    else markBroken(link, `Anker nicht gefunden: ${href}`);
  }
}

/** What the shell is asked about: the document's own links and images. */
export interface Collected {
  links: Map<string, HTMLAnchorElement[]>;
  images: Map<string, HTMLImageElement[]>;
}

function add<T>(map: Map<string, T[]>, key: string, value: T): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

/** Marks web links and collects every other address for resolution. */
export function collectLinks(doc: HTMLElement): Collected {
  const links = new Map<string, HTMLAnchorElement[]>();
  const images = new Map<string, HTMLImageElement[]>();
  for (const link of doc.querySelectorAll<HTMLAnchorElement>('a[href]')) {
    const href = link.getAttribute('href') ?? '';
    if (href === '' || href.startsWith('#')) continue;
    if (isWebAddress(href)) {
      link.classList.add('external-link');
      link.target = '_blank';
      link.rel = 'nofollow noopener noreferrer';
      continue;
    }
    add(links, href, link);
  }
  for (const img of doc.querySelectorAll<HTMLImageElement>('img')) {
    const target = placeholderTarget(img.getAttribute('src') ?? '');
    if (target !== undefined && target !== '') add(images, target, img);
  }
  return { links, images };
}

function lastSegment(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] ?? path;
}

/** Applies the shell's answer to the collected links and images. */
export function applyTargets(found: Collected, targets: Record<string, Target>, rawUrl: (path: string) => string): void {
  for (const [href, list] of found.links) {
    const target = targets[href];
    if (!target) continue;
    for (const link of list) {
      switch (target.kind) {
        case 'broken':
          markBroken(link, target.reason || 'Ziel nicht gefunden');
          break;
        case 'md':
          link.dataset['md'] = target.path ?? '';
          break;
        case 'file':
          link.setAttribute('href', rawUrl(target.path ?? ''));
          if (!target.image) link.setAttribute('download', lastSegment(target.path ?? ''));
          break;
        default:
          break;
      }
    }
  }
  for (const [src, list] of found.images) {
    const target = targets[src];
    for (const img of list) {
      if (target?.kind === 'file') {
        img.src = rawUrl(target.path ?? '');
      } else if (target?.kind === 'keep') {
        img.src = src;
      } else {
        const text = `Bild nicht gefunden: ${img.alt || src}`;
        const span = img.ownerDocument.createElement('span');
        span.className = 'broken-img';
        span.textContent = text;
        span.title = target?.reason || text;
        img.replaceWith(span);
      }
    }
  }
}

/** Adds a copy button to every code block that has none. */
export function addCopyButtons(doc: HTMLElement): void {
  for (const pre of doc.querySelectorAll<HTMLPreElement>('pre')) {
    if (pre.querySelector(':scope > .copy-btn')) continue;
    const button = pre.ownerDocument.createElement('button');
    button.type = 'button';
    button.className = 'copy-btn';
    button.textContent = 'Copy';
    button.setAttribute('aria-label', 'Code kopieren');
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      const code = pre.querySelector('code')?.textContent ?? [...pre.childNodes].filter((n) => n !== button).map((n) => n.textContent).join('');
      void copyText(code).then((ok) => {
        button.textContent = ok ? 'Kopiert!' : 'Fehler';
        button.classList.toggle('copied', ok);
        setTimeout(() => {
          button.textContent = 'Copy';
          button.classList.remove('copied');
        }, 1500);
      });
    });
    pre.style.position ||= 'relative';
    pre.append(button);
  }
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    area.remove();
    return ok;
  }
}

/** The text of a shown document for the description and the counts. */
export function plainText(html: string): string {
  return html.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim();
}

export function describe(text: string): string {
  if (text === '') return 'Tarnwick Browse – Markdown-Verzeichnis im Browser lesen.';
  return text.length > 160 ? `${text.slice(0, 157)}…` : text;
}
