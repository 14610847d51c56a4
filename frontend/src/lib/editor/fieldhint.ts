// The small "✎ Field" button behind the form field under the cursor, and the
// double click on a field: both ask the workspace to edit that field.
import { StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { analysisField, fieldAt, positionOf } from './analysis';

export interface FieldHintConfig {
  label: string;
  title: string;
  onedit: (line: number, col: number) => void;
}

class FieldHintWidget extends WidgetType {
  constructor(
    readonly fieldFrom: number,
    readonly config: FieldHintConfig,
  ) {
    super();
  }

  override eq(other: FieldHintWidget): boolean {
    return other.fieldFrom === this.fieldFrom && other.config === this.config;
  }

  toDOM(view: EditorView): HTMLElement {
    const button = document.createElement('span');
    button.className = 'cm-znx-field-hint';
    button.setAttribute('role', 'button');
    button.title = this.config.title;
    button.textContent = `✎ ${this.config.label}`;
    button.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      // The field under the cursor now, wherever edits have moved it.
      const field = fieldAt(view.state, view.state.selection.main.head);
      if (!field) return;
      const { line, col } = positionOf(view.state.doc, field.from);
      this.config.onedit(line, col);
    });
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function hintDecoration(state: EditorState, config: FieldHintConfig): DecorationSet {
  const field = fieldAt(state, state.selection.main.head);
  if (!field) return Decoration.none;
  return Decoration.set(Decoration.widget({ widget: new FieldHintWidget(field.from, config), side: 1 }).range(field.to));
}

/** The field hint and the double click, for a workspace that edits fields. */
export function fieldHint(config: FieldHintConfig): Extension {
  const hint = StateField.define<DecorationSet>({
    create: (state) => hintDecoration(state, config),
    update(value, tr) {
      const analysisChanged = tr.startState.field(analysisField, false) !== tr.state.field(analysisField, false);
      if (!tr.docChanged && !tr.selection && !analysisChanged) return value;
      return hintDecoration(tr.state, config);
    },
    provide: (field) => EditorView.decorations.from(field),
  });
  return [
    hint,
    EditorView.domEventHandlers({
      // The second press of a double click: the first one has put the cursor
      // in the field and redrawn its line, so a "dblclick" event may not come.
      mousedown(event, view) {
        if (event.detail !== 2 || event.button !== 0) return false;
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (pos === null) return false;
        const field = fieldAt(view.state, pos);
        if (!field) return false;
        event.preventDefault();
        const { line, col } = positionOf(view.state.doc, field.from);
        config.onedit(line, col);
        return true;
      },
    }),
    EditorView.baseTheme({
      '.cm-znx-field-hint': {
        marginLeft: '0.4em',
        padding: '0 0.4em',
        borderRadius: '3px',
        border: '1px solid rgba(127, 127, 127, 0.45)',
        backgroundColor: 'rgba(127, 127, 127, 0.15)',
        font: '0.8em system-ui, sans-serif',
        cursor: 'pointer',
        whiteSpace: 'nowrap',
      },
    }),
  ];
}
