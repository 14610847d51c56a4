// The browse window's way to the shell: one client per window, bound to the
// root folder named in the URL. Every call first waits for the shell (the
// desktop shell's handler can appear after the page has started).
import * as bridge from '../bridge';

export interface TreeEntry {
  path: string;
  title: string;
  children: TreeEntry[] | null;
  isDir: boolean;
}

export interface Shown {
  title: string;
  html: string;
  size: number;
  modified: string;
}

export interface Source {
  path: string;
  title: string;
  source: string;
  size: number;
  modified: string;
}

export interface Target {
  kind: 'keep' | 'broken' | 'file' | 'md';
  path?: string;
  image?: boolean;
  reason?: string;
}

export interface Hit {
  path: string;
  title: string;
  score: number;
  snippet: string;
}

export interface DocumentRow {
  path: string;
  refNo: string;
  kind: string;
  kindLabel: string;
  version: string;
  title: string;
  fields: number;
  errors: number;
  warnings: number;
  nameMismatch: boolean;
}

/** The shell operations the client uses (the bridge's adapters, or stand-ins in tests). */
export type BrowseShell = Pick<
  typeof bridge,
  | 'GetVersion'
  | 'BrowseTree'
  | 'BrowseRender'
  | 'BrowseSource'
  | 'BrowseLinks'
  | 'BrowseSearch'
  | 'BrowseDocuments'
  | 'GetStyleCSS'
>;

/** The highlight style of a theme. */
export const styleOf = (theme: 'dark' | 'light'): string => (theme === 'dark' ? 'github-dark' : 'github');

/** A root-relative path joined to the root: one '/' between them, the root's backslashes as '/'. */
export function joinRoot(root: string, path: string): string {
  return `${root.replace(/\\/g, '/').replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
}

/** The `/local-resource` address of an absolute path. */
export const localResource = (abs: string): string => `/local-resource?path=${encodeURIComponent(abs)}`;

/**
 * Rewrites the shell's `/raw?path=X` addresses to `/local-resource` with the
 * absolute path; an X that cannot be decoded stays as it was.
 */
export function rewriteRaw(html: string, root: string): string {
  return html.replace(/\/raw\?path=([^"'\s>]*)/g, (whole, raw: string) => {
    try {
      return localResource(joinRoot(root, decodeURIComponent(raw.replace(/\+/g, ' '))));
    } catch {
      return whole;
    }
  });
}

const WAIT_TRIES = 100;
const WAIT_STEP_MS = 50;

export class BrowseClient {
  readonly root: string;
  readonly #shell: BrowseShell;
  #ready: Promise<void> | undefined;

  constructor(root: string, shell: BrowseShell = bridge) {
    this.root = root;
    this.#shell = shell;
  }

  /** Asks for the version until it answers (at most 100 × 50 ms), then goes on regardless. */
  #waitForShell(): Promise<void> {
    this.#ready ??= (async () => {
      for (let i = 0; i < WAIT_TRIES; i++) {
        if (bridge.isHosted() || this.#shell !== bridge) {
          try {
            await this.#shell.GetVersion();
            return;
          } catch {
            // Not yet.
          }
        }
        await new Promise((done) => setTimeout(done, WAIT_STEP_MS));
      }
    })();
    return this.#ready;
  }

  async getTree(): Promise<TreeEntry[]> {
    await this.#waitForShell();
    try {
      return ((await this.#shell.BrowseTree(this.root)) ?? []) as unknown as TreeEntry[];
    } catch (error) {
      console.error('loading the tree failed:', error);
      return [];
    }
  }

  async renderDoc(path: string, theme: 'dark' | 'light'): Promise<Shown> {
    await this.#waitForShell();
    const doc = await this.#shell.BrowseRender(this.root, path, styleOf(theme));
    if (!doc) throw new Error('Empty response');
    return { ...doc, html: rewriteRaw(doc.html, this.root) };
  }

  async getSource(path: string): Promise<Source | null> {
    await this.#waitForShell();
    return (await this.#shell.BrowseSource(this.root, path)) as unknown as Source | null;
  }

  async resolveLinks(docPath: string, links: string[]): Promise<Record<string, Target>> {
    if (links.length === 0) return {};
    await this.#waitForShell();
    return (await this.#shell.BrowseLinks(this.root, docPath, links)) as unknown as Record<string, Target>;
  }

  rawUrl(path: string): string {
    return localResource(joinRoot(this.root, path));
  }

  async search(query: string): Promise<Hit[]> {
    await this.#waitForShell();
    return (await this.#shell.BrowseSearch(this.root, query)) as unknown as Hit[];
  }

  async documents(): Promise<DocumentRow[]> {
    await this.#waitForShell();
    try {
      return (await this.#shell.BrowseDocuments(this.root)) as unknown as DocumentRow[];
    } catch (error) {
      console.error('loading the document list failed:', error);
      return [];
    }
  }

  async chromaCss(theme: 'dark' | 'light'): Promise<string> {
    await this.#waitForShell();
    return this.#shell.GetStyleCSS(styleOf(theme));
  }
}
