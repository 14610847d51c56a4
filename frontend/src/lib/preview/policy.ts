// What a previewed document may load and open: images only after the shell's
// allow-lists say yes, links to Markdown files as tabs, web links after a check.

/** A transparent pixel: what an image shows until its address is allowed. */
export const PLACEHOLDER_GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
const MARK = '#znx-img=';

/** Every image address but `data:` becomes the placeholder carrying the written address. */
export function imagePlaceholder(url: string, kind: 'link' | 'image'): string {
  if (kind !== 'image' || /^data:/i.test(url.trim())) return url;
  return `${PLACEHOLDER_GIF}${MARK}${encodeURIComponent(url)}`;
}

/** The address written in the document, when `src` is a placeholder. */
export function placeholderTarget(src: string): string | undefined {
  if (!src.startsWith(PLACEHOLDER_GIF + MARK)) return undefined;
  try {
    return decodeURIComponent(src.slice(PLACEHOLDER_GIF.length + MARK.length));
  } catch {
    return '';
  }
}

export type SecurityRequest = { type: 'path' | 'url'; resource: string };

/** The shell operations the preview's checks use. */
export interface PolicyShell {
  IsPathAllowed(path: string): Promise<boolean>;
  IsURLAllowed(host: string): Promise<boolean>;
  ResolveRelativePath(base: string, target: string): Promise<string>;
  GetParentDir(path: string): Promise<string>;
}

export function localResource(path: string): string {
  return `/local-resource?path=${encodeURIComponent(path)}`;
}

const isWeb = (address: string): boolean => /^https?:\/\//i.test(address);

function hostOf(address: string): string | undefined {
  try {
    return new URL(address).hostname || undefined;
  } catch {
    return undefined;
  }
}

/**
 * Resolves placeholder images one after the other. Images hidden by an
 * earlier check are checked again, so a permission granted since then takes
 * effect. Raises one request per image at most; `checked` hears of every
 * image done, and whether it stays hidden.
 */
export async function resolveImages(
  images: Iterable<HTMLImageElement>,
  shell: PolicyShell,
  currentFilePath: string | undefined,
  request: (req: SecurityRequest) => void,
  stale: () => boolean = () => false,
  checked: (img: HTMLImageElement, hidden: boolean) => void = () => undefined,
): Promise<void> {
  const folder = currentFilePath ? await shell.GetParentDir(currentFilePath) : '';
  for (const img of images) {
    if (stale()) return;
    const address = placeholderTarget(img.getAttribute('src') ?? '') ?? (img.dataset['znxBlocked'] !== undefined ? img.dataset['src'] : undefined);
    if (address === undefined) {
      checked(img, false);
      continue;
    }
    img.dataset['src'] = address;
    const hide = (): void => {
      img.dataset['znxBlocked'] = '';
      img.setAttribute('src', PLACEHOLDER_GIF);
      img.style.display = 'none';
      checked(img, true);
    };
    const show = (src: string): void => {
      delete img.dataset['znxBlocked'];
      img.style.removeProperty('display');
      img.setAttribute('src', src);
      checked(img, false);
    };
    if (isWeb(address)) {
      const host = hostOf(address);
      if (!host) hide();
      else if (await shell.IsURLAllowed(host)) show(address);
      else {
        hide();
        request({ type: 'url', resource: host });
      }
      continue;
    }
    const path = await shell.ResolveRelativePath(folder, address);
    if (path && (await shell.IsPathAllowed(path))) show(localResource(path));
    else {
      hide();
      if (path) request({ type: 'path', resource: await shell.GetParentDir(path) });
    }
  }
}

export type LinkAction =
  | { action: 'none' }
  | { action: 'open-file'; path: string }
  | { action: 'open-url'; url: string }
  | { action: 'request'; request: SecurityRequest; url?: string }
  | { action: 'blocked'; warning: string };

export const BLOCKED_LINK_WARNING = 'Direct file links are blocked for security. Use Markdown files or explicit whitelist.';

/** What a click on a link in the preview does; `none` leaves it to the view (anchors). */
export async function linkAction(
  href: string,
  kind: 'ref' | 'anchor' | 'external' | 'link',
  shell: PolicyShell,
  currentFilePath: string | undefined,
): Promise<LinkAction> {
  if (kind === 'anchor') return { action: 'none' };
  if (kind === 'external') {
    const host = hostOf(href);
    if (!host) return { action: 'blocked', warning: `Invalid URL clicked: ${href}` };
    if (await shell.IsURLAllowed(host)) return { action: 'open-url', url: href };
    return { action: 'request', request: { type: 'url', resource: host }, url: href };
  }
  if (/\.(md|markdown)(#.*)?$/i.test(href)) {
    const folder = currentFilePath ? await shell.GetParentDir(currentFilePath) : '';
    let target = href.replace(/#.*$/, '');
    try {
      target = decodeURIComponent(target);
    } catch {
      // Taken as written.
    }
    const path = await shell.ResolveRelativePath(folder, target);
    if (path && (await shell.IsPathAllowed(path))) return { action: 'open-file', path };
    return { action: 'request', request: { type: 'path', resource: path ? await shell.GetParentDir(path) : folder } };
  }
  return { action: 'blocked', warning: BLOCKED_LINK_WARNING };
}
