// The rules of the form panel that need no page: which fields take dates and
// times, how a picked date is written, the sections of a form and its counts.
import type { FormField } from './types';

const DATE_PATTERN = /^(TT|DD)\.MM\.(JJJJ|YYYY)$/i;
const TIME_PATTERN = /^(HH|hh):(MM|mm)$/;
const DATE_VALUE = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/;
const TIME_VALUE = /^([01]\d|2[0-3]):[0-5]\d$/;

export function isDateField(field: Pick<FormField, 'kind' | 'pattern'>): boolean {
  return field.kind === 'text' && DATE_PATTERN.test(field.pattern ?? '');
}

export function isTimeField(field: Pick<FormField, 'kind' | 'pattern'>): boolean {
  return field.kind === 'text' && TIME_PATTERN.test(field.pattern ?? '');
}

const pad = (n: number, width = 2): string => String(n).padStart(width, '0');

/**
 * A day.month.year value as the date picker's year-month-day, or null when it
 * is not a date that exists (31.02.2026 is not).
 */
export function pickerDate(value: string): string | null {
  const match = DATE_VALUE.exec(value.trim());
  if (!match) return null;
  const [day, month, year] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1) return null;
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > days) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

/** The picker's year-month-day as the form writes it: DD.MM.YYYY. */
export function formDate(picked: string): string {
  const [year, month, day] = picked.split('-');
  return `${day}.${month}.${year}`;
}

export function pickerTime(value: string): string | null {
  return TIME_VALUE.test(value) ? value : null;
}

export function todayText(now: Date): string {
  return `${pad(now.getDate())}.${pad(now.getMonth() + 1)}.${pad(now.getFullYear(), 4)}`;
}

export function nowText(now: Date): string {
  return `${pad(now.getHours())}:${pad(now.getMinutes())}`;
}

/** A text input's maximum length: the pattern's length in code points. */
export function maxLengthOf(pattern: string | undefined): number | undefined {
  return pattern ? [...pattern].length : undefined;
}

/** Consecutive fields of one section. */
export function sectionsOf(fields: readonly FormField[]): { title: string; fields: FormField[] }[] {
  const sections: { title: string; fields: FormField[] }[] = [];
  for (const field of fields) {
    const title = field.section ?? '';
    const last = sections[sections.length - 1];
    if (last && last.title === title) last.fields.push(field);
    else sections.push({ title, fields: [field] });
  }
  return sections;
}

/** Fields still waiting for a value; signatures and check boxes do not count. */
export function emptyCount(fields: readonly FormField[]): number {
  return fields.filter((f) => f.kind !== 'signature' && f.kind !== 'check' && !f.value).length;
}

/** The title of the tab a form is filled in: "SOP-QM-001 – filled in". */
export function fillTabTitle(title: string, untitled: string, filledIn: string): string {
  return `${(title || untitled).replace(/\.md$/, '')} – ${filledIn}`;
}

/**
 * The signing time as a medium date and short time in the page's language;
 * empty when it does not read as a date.
 */
export function signedAtText(signedAt: string, locale: string): string {
  if (!signedAt) return '';
  const time = new Date(signedAt);
  if (Number.isNaN(time.getTime())) return '';
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(time);
  } catch {
    return time.toLocaleString();
  }
}
