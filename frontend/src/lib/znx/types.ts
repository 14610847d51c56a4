// The shapes of the shell's ZNX records as the panels and dialogs read them.
// The bridge passes them on as open records; these are what they carry.

/** How the shell reads a document's identity (the `document` of an analysis). */
export interface DocumentInfo {
  refNo: string;
  kind: string;
  kindLabel: string;
  version: string;
  title: string;
  description: string;
  eventKinds: string[] | null;
  eventKindsSet: boolean;
  fields: number;
  prefillFields: number;
  fieldErrors: number;
  headerInBody: boolean;
  signature: unknown;
}

/** One input of a template. */
export interface TemplateInput {
  id: string;
  label: string;
  type: string;
  required?: boolean;
  help?: string;
  placeholder?: string;
  prefix?: string;
  area?: string;
  min?: number;
  max?: number;
  step?: number;
  multiple?: boolean;
  optionList: string[];
  optionLabels: string[];
  defaultValue: string;
}

export interface TemplateInfo {
  id: string;
  name: string;
  description: string;
  source: string;
  category: string;
  fields: TemplateInput[];
  problems: string[];
  warnings: string[];
}

/** A check result of a rendered template. */
export interface Diagnostic {
  line: number;
  severity: string;
  message: string;
}

/** One field of a form as the form panel offers it. */
export interface FormField {
  name: string;
  named: boolean;
  kind: string;
  label: string;
  section?: string;
  group?: string;
  pattern?: string;
  tooltip?: string;
  chars?: number;
  rows?: number;
  role?: string;
  prefill: boolean;
  value: string;
  line: number;
}
