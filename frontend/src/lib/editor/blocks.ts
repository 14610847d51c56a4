// The ZNX building blocks the editor offers as snippets: a template's parts
// written ${…} are fields the Tab key moves between, \{ and \} are literal
// braces. Their texts are German, as the documents they go into.
import type { PrefillField, ZnxAnalysis } from './types';

export interface BuildingBlock {
  label: string;
  detail: string;
  template: string;
}

const line = (n: number): string => '_'.repeat(n);

export const BUILDING_BLOCKS: readonly BuildingBlock[] = [
  { label: 'Textfeld', detail: '[@#name ____]', template: `[@#\${name} ${line(30)}]` },
  { label: 'Ankreuzfeld', detail: '[@#name]', template: '[@#${name}]' },
  { label: 'Datum', detail: 'TT.MM.JJJJ', template: '[@#${datum} TT.MM.JJJJ]' },
  { label: 'Uhrzeit', detail: 'HH:MM', template: '[@#${uhrzeit} HH:MM]' },
  { label: 'Unterschrift', detail: 'wer unterschreibt', template: '[@#${unterschrift} Unterschrift: ${Rolle}]' },
  {
    label: 'Mehrzeiliges Feld',
    detail: 'drei Zeilen',
    template: `[@#\${name} ${line(70)}\n${line(70)}\n${line(70)}]`,
  },
  { label: 'Feld bis Seitenende', detail: 'wächst bis zum Seitenende', template: `[@#\${name} ${line(70)}\n…]` },
  { label: 'Tooltip am Feld', detail: '<!--* … -->', template: '<!--* ${Hinweis} -->' },
  {
    label: 'Ausfülltipp',
    detail: '<!--! … --> (nur in der App)',
    template: '<!--! ${So arbeiten Sie mit diesem Blatt.} -->',
  },
  {
    label: 'Dokumentkopf',
    detail: 'Titel, Dokumenten-ID, Version',
    template: '# ${Titel}\n\n**Dokumenten-ID:** ${SOP-XX-001} | **Version:** ${1.0}\n\n---\n\n${}',
  },
];

/** A prefill field's marker as a template: its braces are text, not fields. */
const escapeBraces = (text: string): string => text.replace(/[{}]/g, (brace) => `\\${brace}`);

export function prefillBlock(field: PrefillField): BuildingBlock {
  return { label: `Vorausgefüllt: ${field.name}`, detail: field.label, template: escapeBraces(field.marker) };
}

/** The building blocks on offer: the ten and the prefill fields, only while the text is a ZNX document. */
export function buildingBlocks(analysis: Pick<ZnxAnalysis, 'detected' | 'lists'> | null | undefined): BuildingBlock[] {
  if (!analysis?.detected) return [];
  return [...BUILDING_BLOCKS, ...analysis.lists.prefill.map(prefillBlock)];
}
