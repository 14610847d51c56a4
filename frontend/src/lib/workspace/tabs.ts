// The tab record and the small rules around it that do not need the shell.
import type { FormRef } from '../bridge';

/** One open document. */
export interface Tab {
  /** Only tells tabs apart; never shown. */
  id: string;
  title: string;
  /** Absent until the document has been saved somewhere. */
  path?: string;
  content: string;
  isDirty: boolean;
  /** Present while the tab is a form being filled in. */
  form?: { ref: FormRef; hidden: boolean };
}

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Nine random base-36 characters. */
export function makeTabId(random: () => number = Math.random): string {
  let id = '';
  for (let i = 0; i < 9; i++) id += ID_ALPHABET[Math.floor(random() * 36) % 36];
  return id;
}

export function makeTab(fields: Omit<Tab, 'id' | 'isDirty'> & { isDirty?: boolean }): Tab {
  const tab: Tab = { id: makeTabId(), title: fields.title, content: fields.content, isDirty: fields.isDirty ?? false };
  if (fields.path !== undefined) tab.path = fields.path;
  return tab;
}

/** The extensions a dropped file must have to be opened; other files are ignored. */
const MARKDOWN_FILE = /\.(md|markdown|mdown|mkd|mdx)$/i;

export function isMarkdownFile(path: string): boolean {
  return MARKDOWN_FILE.test(path);
}

/** The window (and document) title for the active tab, or the program name alone. */
export function windowTitle(tab: Pick<Tab, 'title' | 'isDirty'> | undefined): string {
  if (!tab) return 'Tarnwick';
  return `${tab.title}${tab.isDirty ? ' *' : ''} - Tarnwick`;
}

/** The label a tab shows in the tab bar. */
export function tabLabel(tab: Pick<Tab, 'title' | 'isDirty'>): string {
  return tab.isDirty ? `${tab.title} *` : tab.title;
}

/**
 * The file name proposed by "save as": the display title of the tab's file
 * when it has one (`pathTitle`), else a title the user gave the tab, else a
 * generic name. `untitled` is the current catalogue text for unnamed tabs.
 */
export function saveAsName(tab: Pick<Tab, 'title' | 'path'>, untitled: string, pathTitle?: string): string {
  if (tab.path !== undefined && pathTitle !== undefined) return pathTitle;
  if (tab.title !== untitled && tab.title !== '') {
    return tab.title.endsWith('.md') ? tab.title : `${tab.title}.md`;
  }
  return 'document.md';
}

/**
 * Where the browse window opens for a file in `folder`: both with forward
 * slashes, the folder without a trailing one; the start path is the file
 * relative to the folder, or the folder's index when the file is elsewhere.
 */
export function browseTarget(folder: string, file: string): { root: string; start: string } {
  const root = folder.replace(/\\/g, '/').replace(/\/$/, '');
  const path = file.replace(/\\/g, '/');
  const start = path.startsWith(`${root}/`) ? path.slice(root.length + 1) : 'index.md';
  return { root, start };
}
