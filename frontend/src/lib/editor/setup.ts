// The editor's fixed equipment: the usual editing aids and Markdown support.
import { EditorState, type Extension } from '@codemirror/state';
import {
  EditorView,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
  Language,
  LanguageSupport,
} from '@codemirror/language';
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { lintKeymap } from '@codemirror/lint';
import { markdown } from '@codemirror/lang-markdown';
import { styleTags } from '@lezer/highlight';
import { SectionedParser } from './chunked';
import { frontMatter } from './frontmatter';
import { unclosedGuards } from './guards';
import { listMarkTag } from './theme';

/**
 * The standard editing aids: line numbers, history, folding, bracket
 * handling, completion, multiple and rectangular selections, search and the
 * usual key bindings. Completion sources come from the language data, so
 * later sources join the Markdown ones without touching this list.
 */
export function editingBasics(): Extension {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    foldGutter(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    bracketMatching(),
    closeBrackets(),
    autocompletion(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    keymap.of([
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...foldKeymap,
      ...completionKeymap,
      ...lintKeymap,
    ]),
  ];
}

/**
 * Markdown with the language package's own behaviour (list and quote
 * continuation on Enter, marker removal on Backspace, HTML tag completion,
 * pasting a URL over a selection makes a link). Code blocks are not
 * highlighted by language: the grammars would weigh on the page's start.
 * A leading front matter block is YAML, not a heading.
 */
export function markdownSupport(): Extension {
  const support = markdown({
    extensions: [frontMatter, { props: [styleTags({ ListMark: listMarkTag })] }, unclosedGuards],
  });
  // A large text is parsed a section at a time (chunked.ts); the language is otherwise the same.
  const language = new Language(support.language.data, new SectionedParser(support.language.parser), [], 'markdown');
  return new LanguageSupport(language, support.support);
}

/** Everything an editor has whatever the workspace passes in. */
export function editorBasics(): Extension {
  return [editingBasics(), markdownSupport(), EditorView.lineWrapping];
}
