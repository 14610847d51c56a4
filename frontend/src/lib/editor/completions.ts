// What the editor completes: front-matter keys and event kinds inside the
// front matter, the three variables after "{{", and the building blocks
// after "[@" and "<!--". The vocabularies come from the latest analysis.
import type { EditorState, Text } from '@codemirror/state';
import {
  snippetCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
} from '@codemirror/autocomplete';
import type { EditorView } from '@codemirror/view';
import { currentAnalysis } from './analysis';
import { buildingBlocks, type BuildingBlock } from './blocks';
import type { ZnxAnalysis } from './types';

/** Where the cursor stands for completion, and what was typed there. */
export type CompletionSpot =
  | { kind: 'eventKind'; from: number }
  | { kind: 'frontMatterKey'; from: number }
  | { kind: 'variable'; from: number }
  | { kind: 'block'; from: number; opener: '[@' | '<!--' }
  | null;

const isFence = (text: string): boolean => {
  const t = text.trim();
  return t === '---' || t === '...';
};

/** Whether line `n` lies inside the front matter: after a first line "---" and before its closing line. */
export function inFrontMatter(doc: Text, n: number): boolean {
  if (n < 2 || doc.line(1).text.trim() !== '---') return false;
  for (let i = 2; i <= n; i++) if (isFence(doc.line(i).text)) return false;
  return true;
}

/** The completion spot at `pos`; `explicit` when the user asked for completion. */
export function completionSpot(doc: Text, pos: number, explicit: boolean): CompletionSpot {
  const line = doc.lineAt(pos);
  const before = line.text.slice(0, pos - line.from);
  if (inFrontMatter(doc, line.number)) {
    if (/^event_kinds\s*:/.test(before)) {
      const word = /[A-Z_]*$/.exec(before)?.[0] ?? '';
      return { kind: 'eventKind', from: pos - word.length };
    }
    if (/^[a-z_]*$/.test(before) && (before !== '' || explicit)) return { kind: 'frontMatterKey', from: line.from };
  }
  const variable = /\{\{\s*\w*$/.exec(before);
  if (variable) return { kind: 'variable', from: pos - variable[0].length };
  const field = /\[@[#\w-]*$/.exec(before);
  if (field) return { kind: 'block', from: pos - field[0].length, opener: '[@' };
  const comment = /<!--?[-*!]?$/.exec(before);
  if (comment) return { kind: 'block', from: pos - comment[0].length, opener: '<!--' };
  return null;
}

const VARIABLES: Completion[] = [
  { label: '{{doc_id}}', detail: 'Kennung aus dem Front Matter', type: 'variable' },
  { label: '{{version}}', detail: 'Version aus dem Front Matter', type: 'variable' },
  { label: '{{title}}', detail: 'Titel aus dem Front Matter', type: 'variable' },
];

/**
 * How many characters after `to` are closing characters the editor put there
 * itself (a typed "[" or "{" gets its partner), and that the completion's
 * text brings anyway: they are replaced with the typed text.
 */
function closersAfter(state: EditorState, to: number, insert: string, closer: string, max: number): number {
  const after = state.sliceDoc(to, to + max);
  let n = 0;
  while (n < after.length && after[n] === closer) n++;
  let ends = 0;
  while (ends < insert.length && insert[insert.length - 1 - ends] === closer) ends++;
  return Math.min(n, ends);
}

function blockCompletion(block: BuildingBlock): Completion {
  const snippet = snippetCompletion(block.template, { label: block.label, detail: block.detail, type: 'text' });
  const apply = snippet.apply as (view: EditorView, completion: Completion, from: number, to: number) => void;
  return {
    ...snippet,
    apply: (view, completion, from, to) => {
      const closer = block.template.startsWith('[@') ? closersAfter(view.state, to, block.template, ']', 1) : 0;
      apply(view, completion, from, to + closer);
    },
  };
}

function variableCompletion(variable: Completion): Completion {
  return {
    ...variable,
    apply: (view, _completion, from, to) => {
      const end = to + closersAfter(view.state, to, variable.label, '}', 2);
      view.dispatch({
        changes: { from, to: end, insert: variable.label },
        selection: { anchor: from + variable.label.length },
        userEvent: 'input.complete',
      });
    },
  };
}

/** The completions at a spot, from the vocabularies of `analysis`. */
export function completionsFor(
  spot: Exclude<CompletionSpot, null>,
  analysis: ZnxAnalysis | null,
): Omit<CompletionResult, 'from'> | null {
  switch (spot.kind) {
    case 'eventKind': {
      const kinds = analysis?.lists.eventKinds ?? [];
      if (kinds.length === 0) return null;
      return {
        options: kinds.map((kind) => ({ label: kind, detail: 'Ereignisart', type: 'enum' })),
        validFor: /^[A-Z_]*$/,
      };
    }
    case 'frontMatterKey': {
      const keys = analysis?.lists.frontMatterKeys ?? [];
      if (keys.length === 0) return null;
      return {
        options: keys.map((key) => ({
          label: key,
          type: 'property',
          apply: key === 'event_kinds' ? 'event_kinds: [' : `${key}: `,
        })),
        validFor: /^[a-z_]*$/,
      };
    }
    case 'variable':
      return { options: VARIABLES.map(variableCompletion), filter: false };
    case 'block': {
      const blocks = buildingBlocks(analysis).filter((block) => block.template.startsWith(spot.opener));
      if (blocks.length === 0) return null;
      return { options: blocks.map(blockCompletion), filter: false };
    }
  }
}

/** The editor's ZNX completion source. */
export const znxCompletions: CompletionSource = (context: CompletionContext) => {
  const spot = completionSpot(context.state.doc, context.pos, context.explicit);
  if (!spot) return null;
  const result = completionsFor(spot, currentAnalysis(context.state));
  return result ? { from: spot.from, ...result } : null;
};
