// The editor's two colour schemes: the view's own chrome (caret, selection,
// gutters) and the colours of the Markdown syntax.
import { type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { Tag, tags } from '@lezer/highlight';

export type EditorTheme = 'dark' | 'light';

/**
 * The markers of list items. The Markdown grammar tags them like every other
 * piece of markup, and tagging whole lists would colour the items' text too;
 * the language set-up gives the markers this tag of their own.
 */
export const listMarkTag = Tag.define(tags.processingInstruction);

interface Palette {
  text: string;
  background: string;
  caret: string;
  selection: string;
  gutterBackground: string;
  gutterText: string;
  gutterBorder: string;
  activeGutterBackground: string;
  activeGutterText: string;
  activeLine: string;
  heading1: string;
  heading2: string;
  heading3: string;
  headingMinor: string;
  strong: string;
  emphasis: string;
  code: string;
  codeBackground: string;
  markup: string;
  comment: string;
  link: string;
  url: string;
  quote: string;
  listMark: string;
}

const palettes: Record<EditorTheme, Palette> = {
  dark: {
    text: '#f1f5f9',
    background: '#0f172a',
    caret: '#60a5fa',
    selection: 'rgba(59, 130, 246, 0.35)',
    gutterBackground: '#0f172a',
    gutterText: '#64748b',
    gutterBorder: '#334155',
    activeGutterBackground: '#1e293b',
    activeGutterText: '#94a3b8',
    activeLine: 'rgba(255, 255, 255, 0.03)',
    heading1: '#60a5fa',
    heading2: '#38bdf8',
    heading3: '#818cf8',
    headingMinor: '#a78bfa',
    strong: '#f8fafc',
    emphasis: '#cbd5e1',
    code: '#f472b6',
    codeBackground: 'rgba(244, 114, 182, 0.1)',
    markup: '#34d399',
    comment: '#64748b',
    link: '#60a5fa',
    url: '#93c5fd',
    quote: '#94a3b8',
    listMark: '#f59e0b',
  },
  light: {
    text: '#0f172a',
    background: '#ffffff',
    caret: '#2563eb',
    selection: 'rgba(59, 130, 246, 0.2)',
    gutterBackground: '#f8fafc',
    gutterText: '#94a3b8',
    gutterBorder: '#e2e8f0',
    activeGutterBackground: '#e2e8f0',
    activeGutterText: '#475569',
    activeLine: 'rgba(0, 0, 0, 0.02)',
    heading1: '#1d4ed8',
    heading2: '#0284c7',
    heading3: '#4f46e5',
    headingMinor: '#7c3aed',
    strong: '#0f172a',
    emphasis: '#334155',
    code: '#db2777',
    codeBackground: 'rgba(219, 39, 119, 0.08)',
    markup: '#059669',
    comment: '#64748b',
    link: '#2563eb',
    url: '#3b82f6',
    quote: '#475569',
    listMark: '#d97706',
  },
};

function viewTheme(p: Palette, dark: boolean): Extension {
  return EditorView.theme(
    {
      '&': { color: p.text, backgroundColor: p.background, height: '100%', fontSize: '14px' },
      '&.cm-focused': { outline: 'none' },
      '.cm-scroller': {
        fontFamily: 'var(--font-mono)',
      },
      '.cm-content': { caretColor: p.caret, padding: '16px 8px' },
      '.cm-cursor, .cm-dropCursor': { borderLeftColor: p.caret },
      '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
        { backgroundColor: p.selection },
      '.cm-gutters': {
        backgroundColor: p.gutterBackground,
        color: p.gutterText,
        border: 'none',
        borderRight: `1px solid ${p.gutterBorder}`,
        paddingRight: '8px',
      },
      '.cm-activeLineGutter': { backgroundColor: p.activeGutterBackground, color: p.activeGutterText },
      '.cm-activeLine': { backgroundColor: p.activeLine },
    },
    { dark },
  );
}

function syntaxStyle(p: Palette): HighlightStyle {
  return HighlightStyle.define([
    { tag: tags.heading1, color: p.heading1, fontSize: '1.2em', fontWeight: 'bold' },
    { tag: tags.heading2, color: p.heading2, fontSize: '1.1em', fontWeight: 'bold' },
    { tag: tags.heading3, color: p.heading3, fontSize: '1.05em', fontWeight: 'bold' },
    { tag: [tags.heading4, tags.heading5, tags.heading6], color: p.headingMinor, fontWeight: 'bold' },
    { tag: tags.strong, color: p.strong, fontWeight: 'bold' },
    { tag: tags.emphasis, color: p.emphasis, fontStyle: 'italic' },
    { tag: tags.monospace, color: p.code, backgroundColor: p.codeBackground, borderRadius: '3px' },
    { tag: [tags.processingInstruction, tags.string, tags.inserted], color: p.markup },
    { tag: [tags.meta, tags.comment], color: p.comment, fontStyle: 'italic' },
    { tag: tags.link, color: p.link, textDecoration: 'underline' },
    { tag: tags.url, color: p.url },
    { tag: tags.quote, color: p.quote, fontStyle: 'italic' },
    { tag: listMarkTag, color: p.listMark },
    // The keys of a front matter, so that its YAML reads as such.
    { tag: tags.definition(tags.propertyName), color: p.url },
  ]);
}

/** The editor's colours for `theme`; anything but `light` is dark. */
export function editorTheme(theme: EditorTheme): Extension {
  const palette = theme === 'light' ? palettes.light : palettes.dark;
  return [viewTheme(palette, theme !== 'light'), syntaxHighlighting(syntaxStyle(palette))];
}
