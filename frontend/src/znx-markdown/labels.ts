// The renderer's own words, in the four languages of the page.

export type LabelKey =
  | 'note' | 'tip' | 'important' | 'warning' | 'caution'
  | 'fillTip' | 'pageBreak' | 'prefill' | 'version' | 'signedBy' | 'signed'
  | 'sop' | 'va' | 'form' | 'info';

export type Labels = Record<LabelKey, string>;
export type LabelLocale = 'de' | 'en' | 'es' | 'fr';

const TABLE: Record<LabelLocale, Labels> = {
  en: {
    note: 'Note', tip: 'Tip', important: 'Important', warning: 'Warning', caution: 'Caution',
    fillTip: 'Filling tip', pageBreak: 'Page break', prefill: 'filled from an event', version: 'Version',
    signedBy: 'Signed by {by} on {at}', signed: 'Signed on {at}',
    sop: 'Standard operating procedure', va: 'Procedure', form: 'Form', info: 'Information',
  },
  de: {
    note: 'Hinweis', tip: 'Tipp', important: 'Wichtig', warning: 'Warnung', caution: 'Vorsicht',
    fillTip: 'Ausfülltipp', pageBreak: 'Seitenumbruch', prefill: 'wird aus einem Ereignis vorausgefüllt',
    version: 'Version', signedBy: 'Signiert von {by} am {at}', signed: 'Signiert am {at}',
    sop: 'Standardarbeitsanweisung', va: 'Verfahrensanweisung', form: 'Formblatt', info: 'Information',
  },
  es: {
    note: 'Nota', tip: 'Consejo', important: 'Importante', warning: 'Advertencia', caution: 'Precaución',
    fillTip: 'Consejo de relleno', pageBreak: 'Salto de página', prefill: 'se rellena desde un evento',
    version: 'Versión', signedBy: 'Firmado por {by} el {at}', signed: 'Firmado el {at}',
    sop: 'Procedimiento normalizado de trabajo', va: 'Procedimiento', form: 'Formulario', info: 'Información',
  },
  fr: {
    note: 'Remarque', tip: 'Astuce', important: 'Important', warning: 'Avertissement', caution: 'Attention',
    fillTip: 'Conseil de saisie', pageBreak: 'Saut de page', prefill: 'rempli à partir d’un événement',
    version: 'Version', signedBy: 'Signé par {by} le {at}', signed: 'Signé le {at}',
    sop: 'Procédure opératoire normalisée', va: 'Procédure', form: 'Formulaire', info: 'Information',
  },
};

/** The first two letters choose; other languages get English, none German. */
export function labelLocale(locale: string | undefined): LabelLocale {
  if (locale === undefined) return 'de';
  const short = locale.slice(0, 2).toLowerCase();
  return short === 'de' || short === 'es' || short === 'fr' ? short : 'en';
}

export function labels(locale: string | undefined): Labels {
  return TABLE[labelLocale(locale)];
}

export type DocKind = 'sop' | 'va' | 'form' | 'info';

/** The document kind from a reference number's prefix. */
export function docKind(id: string): DocKind | undefined {
  const prefix = id.split('-')[0]?.toUpperCase();
  switch (prefix) {
    case 'SOP': return 'sop';
    case 'VA': return 'va';
    case 'FB': return 'form';
    case 'INFO':
    case 'IN': return 'info';
    default: return undefined;
  }
}
