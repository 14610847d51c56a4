// The browse window's stored choices: sidebar width and visibility, the
// line-height preset, the reuse choice for external links (in the page's
// shared preference store).
import { KEYS, preferences } from '../workspace/prefs';

export const SIDEBAR_MIN = 180;
export const SIDEBAR_MAX = 520;
export const SIDEBAR_DEFAULT = 280;

export const WIDTH_KEY = KEYS.sidebarWidth;
export const HIDDEN_KEY = KEYS.sidebarHidden;
export const LINE_HEIGHT_KEY = KEYS.lineHeight;
export const REUSE_KEY = KEYS.externalReuse;

export const clampWidth = (width: number): number => Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(width)));

/** A stored width: a whole number limited to 180..520; anything else gives 280. */
export function parseWidth(stored: string | null): number {
  if (stored === null || !/^\s*-?\d+\s*$/.test(stored)) return SIDEBAR_DEFAULT;
  return clampWidth(Number.parseInt(stored, 10));
}

export interface LineHeight {
  id: 'compact' | 'comfortable' | 'spacious';
  label: string;
  body: number;
  code: number;
  treePadding: string;
}

export const LINE_HEIGHTS: LineHeight[] = [
  { id: 'compact', label: 'Kompakt', body: 1.42, code: 1.3, treePadding: '0.2rem' },
  { id: 'comfortable', label: 'Komfort', body: 1.6, code: 1.5, treePadding: '0.38rem' },
  { id: 'spacious', label: 'Weit', body: 1.85, code: 1.7, treePadding: '0.6rem' },
];

export function lineHeightOf(id: string | null): LineHeight {
  return LINE_HEIGHTS.find((p) => p.id === id) ?? LINE_HEIGHTS[0]!;
}

export function nextLineHeight(current: LineHeight): LineHeight {
  const i = LINE_HEIGHTS.findIndex((p) => p.id === current.id);
  return LINE_HEIGHTS[(i + 1) % LINE_HEIGHTS.length]!;
}

export function applyLineHeight(preset: LineHeight, element: HTMLElement = document.documentElement): void {
  element.style.setProperty('--lh-body', String(preset.body));
  element.style.setProperty('--lh-code', String(preset.code));
  element.style.setProperty('--tree-py', preset.treePadding);
}

export const load = (key: string): string | null => preferences.read(key);
export const store = (key: string, value: string): void => preferences.write(key, value);

/** Sizes as the information dialog shows them. */
export function formatSize(size: number | undefined): string {
  if (size === undefined || !Number.isFinite(size) || size < 0) return '–';
  if (size < 1024) return `${size} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = size / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

export function formatTime(modified: string | undefined): string {
  if (!modified) return '–';
  const date = new Date(modified);
  if (Number.isNaN(date.getTime())) return '–';
  return new Intl.DateTimeFormat('de-DE', { dateStyle: 'medium', timeStyle: 'short' }).format(date);
}

export function readingTime(words: number): string {
  return `ca. ${Math.max(1, Math.ceil(words / 225))} Min.`;
}
