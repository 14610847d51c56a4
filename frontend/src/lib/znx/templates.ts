// The rules of the new-from-template dialog that need no page: how templates
// are grouped and marked, which one is chosen first, and the values a chosen
// template starts with.
import type { Diagnostic, TemplateInfo, TemplateInput } from './types';

export type TemplateValue = string | string[];

/** A template from the document folder's own "_vorlagen" folder. */
export function isOwnTemplate(source: string): boolean {
  const parts = source.split(/[/\\]/);
  return parts[parts.length - 1] === '_vorlagen';
}

export function isUsable(template: TemplateInfo): boolean {
  return (template.problems ?? []).length === 0;
}

/** The ZNX templates and all others; a group without templates is left out. */
export function templateGroups(
  templates: readonly TemplateInfo[],
): { key: 'tplGroupZnx' | 'tplGroupGeneral'; templates: TemplateInfo[] }[] {
  const znx = templates.filter((t) => t.category === 'znx');
  const general = templates.filter((t) => t.category !== 'znx');
  const groups: { key: 'tplGroupZnx' | 'tplGroupGeneral'; templates: TemplateInfo[] }[] = [];
  if (znx.length > 0) groups.push({ key: 'tplGroupZnx', templates: znx });
  if (general.length > 0) groups.push({ key: 'tplGroupGeneral', templates: general });
  return groups;
}

/** Keeps a selection that is still offered and usable; otherwise the first usable template, or none. */
export function chooseTemplate(templates: readonly TemplateInfo[], selected: string): string {
  if (templates.some((t) => t.id === selected && isUsable(t))) return selected;
  return templates.find(isUsable)?.id ?? '';
}

function isMultiple(input: TemplateInput): boolean {
  return input.type === 'multiselect' || (input.type === 'docref' && input.multiple === true);
}

/** Every field at its default; several choices as a list (the default split at commas). */
export function initialValues(template: TemplateInfo | undefined): Record<string, TemplateValue> {
  const values: Record<string, TemplateValue> = {};
  for (const input of template?.fields ?? []) {
    const preset = input.defaultValue ?? '';
    values[input.id] = isMultiple(input) ? (preset === '' ? [] : preset.split(',')) : preset;
  }
  return values;
}

/** What the example text of a reference-number input shows. */
export function refNoExample(prefix: string | undefined): string {
  return `${prefix ?? ''}-QM-001`;
}

/** The failures of a rendered document that keep it from being created. */
export function errorsOf(diagnostics: readonly unknown[] | null | undefined): Diagnostic[] {
  return (diagnostics ?? []).filter(
    (d): d is Diagnostic => !!d && typeof d === 'object' && (d as Diagnostic).severity === 'error',
  );
}
