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
 * The shell's path arithmetic depends on nothing but its arguments: its
 * answers are kept, so a render after an edit asks only whether the folders
 * and hosts are allowed (which may change), not where they are.
 */
const pathAnswers = new WeakMap<PolicyShell, Map<string, Promise<string>>>();
function pathAnswer(shell: PolicyShell, key: string, ask: () => Promise<string>): Promise<string> {
  let answers = pathAnswers.get(shell);
  if (!answers) pathAnswers.set(shell, (answers = new Map()));
  let answer = answers.get(key);
  if (!answer) {
    if (answers.size >= 1000) answers.clear();
    const mine = (answer = ask());
    answers.set(key, mine);
    mine.catch(() => answers.get(key) === mine && answers.delete(key));
  }
  return answer;
}
const parentDir = (shell: PolicyShell, path: string): Promise<string> =>
  pathAnswer(shell, `parent\n${path}`, () => shell.GetParentDir(path));
const resolvePath = (shell: PolicyShell, base: string, target: string): Promise<string> =>
  pathAnswer(shell, `resolve\n${base}\n${target}`, () => shell.ResolveRelativePath(base, target));

/** What the check of one image decided. */
type Verdict = { show: string } | { hide: SecurityRequest | undefined };

/**
 * Resolves placeholder images. The shell is asked once per host and once per
 * folder, all questions at once, so a document with many images settles in
 * about the time of one question rather than one per image. Images hidden by
 * an earlier check are checked again, so a permission granted since then
 * takes effect. Raises one request per host or folder at most; `checked`
 * hears of every image done, and whether it stays hidden.
 */
export async function resolveImages(
  images: Iterable<HTMLImageElement>,
  shell: PolicyShell,
  currentFilePath: string | undefined,
  request: (req: SecurityRequest) => void,
  stale: () => boolean = () => false,
  checked: (img: HTMLImageElement, hidden: boolean) => void = () => undefined,
): Promise<void> {
  const jobs: { img: HTMLImageElement; address: string }[] = [];
  for (const img of images) {
    const address = placeholderTarget(img.getAttribute('src') ?? '') ?? (img.dataset['znxBlocked'] !== undefined ? img.dataset['src'] : undefined);
    if (address === undefined) checked(img, false);
    else jobs.push({ img, address });
  }
  if (jobs.length === 0) return;
  // Web addresses need no folder: their questions go out at once.
  let folderAnswer: Promise<string> | undefined;
  const documentFolder = (): Promise<string> =>
    (folderAnswer ??= currentFilePath ? parentDir(shell, currentFilePath) : Promise.resolve(''));

  const once = <T>(answers: Map<string, Promise<T>>, key: string, ask: () => Promise<T>): Promise<T> => {
    let answer = answers.get(key);
    if (!answer) answers.set(key, (answer = ask()));
    return answer;
  };
  const hosts = new Map<string, Promise<boolean>>();
  const folders = new Map<string, Promise<{ path: string; allowed: boolean }>>();

  async function web(address: string): Promise<Verdict> {
    const host = hostOf(address);
    if (!host) return { hide: undefined };
    return (await once(hosts, host, () => shell.IsURLAllowed(host))) ? { show: address } : { hide: { type: 'url', resource: host } };
  }

  /** One file checked by itself: the way for what has no folder part of its own. */
  async function file(folder: string, address: string): Promise<Verdict> {
    const path = await resolvePath(shell, folder, address);
    if (path && (await shell.IsPathAllowed(path))) return { show: localResource(path) };
    return { hide: path ? { type: 'path', resource: await parentDir(shell, path) } : undefined };
  }

  async function local(address: string): Promise<Verdict> {
    const folder = await documentFolder();
    const cut = address.lastIndexOf('/');
    const name = address.slice(cut + 1);
    if (!folder || !name || name === '.' || name === '..') return file(folder, address);
    const written = cut >= 0 ? address.slice(0, cut + 1) : '.';
    const dir = await once(folders, written, async () => {
      const path = await resolvePath(shell, folder, written);
      return { path, allowed: path !== '' && (await shell.IsPathAllowed(path)) };
    });
    if (!dir.path) return file(folder, address);
    const separator = dir.path.includes('\\') && !dir.path.includes('/') ? '\\' : '/';
    const path = dir.path.endsWith(separator) ? dir.path + name : dir.path + separator + name;
    // A folder that is not allowed may still hold a file that is.
    if (dir.allowed || (await shell.IsPathAllowed(path))) return { show: localResource(path) };
    return { hide: { type: 'path', resource: dir.path } };
  }

  const raised = new Set<string>();
  await Promise.all(
    jobs.map(async ({ img, address }) => {
      img.dataset['src'] = address;
      // A question that fails leaves its image hidden.
      const verdict: Verdict = await (isWeb(address) ? web(address) : local(address)).catch(() => ({ hide: undefined }));
      if (stale()) return;
      if ('show' in verdict) {
        delete img.dataset['znxBlocked'];
        img.style.removeProperty('display');
        img.setAttribute('src', verdict.show);
        checked(img, false);
        return;
      }
      img.dataset['znxBlocked'] = '';
      img.setAttribute('src', PLACEHOLDER_GIF);
      img.style.display = 'none';
      checked(img, true);
      const wanted = verdict.hide;
      if (wanted && !raised.has(`${wanted.type}:${wanted.resource}`)) {
        raised.add(`${wanted.type}:${wanted.resource}`);
        request(wanted);
      }
    }),
  );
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
