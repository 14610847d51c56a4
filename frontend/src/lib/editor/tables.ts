// The Markdown table under the cursor: its delimiter row is reported to the
// workspace (the toolbar's fit items need it) and gets a button that opens
// the column-width menu.
import { StateField, type EditorState, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';

const DELIMITER_ROW = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

const hasBar = (doc: Text, n: number): boolean => doc.line(n).text.includes('|');

/**
 * The line number of the delimiter row of the table holding line `n`, or 0.
 * From the line up while the line above holds `|` and is not blank; of that
 * first line and the next, the first that looks like a delimiter row and
 * follows a line with `|` (line 1 cannot be one).
 */
export function tableDelimiterRow(doc: Text, n: number): number {
  if (n < 1 || n > doc.lines || !hasBar(doc, n)) return 0;
  let first = n;
  while (first > 1) {
    const above = doc.line(first - 1).text;
    if (!above.includes('|') || above.trim() === '') break;
    first--;
  }
  for (const candidate of [first, first + 1]) {
    if (candidate < 2 || candidate > doc.lines) continue;
    if (DELIMITER_ROW.test(doc.line(candidate).text) && hasBar(doc, candidate - 1)) return candidate;
  }
  return 0;
}

/** The delimiter row of the table under the main cursor, or 0. */
export function cursorTable(state: EditorState): number {
  return tableDelimiterRow(state.doc, state.doc.lineAt(state.selection.main.head).number);
}

/** Reports the delimiter row of the table under the cursor whenever it changes. */
export function cursorTableReport(report: (line: number) => void): Extension {
  return ViewPlugin.define((view) => {
    let last = cursorTable(view.state);
    report(last);
    return {
      update(update: ViewUpdate) {
        if (!update.docChanged && !update.selectionSet) return;
        const line = cursorTable(update.state);
        if (line === last) return;
        last = line;
        report(line);
      },
    };
  });
}

export interface TableHintConfig {
  label: string;
  title: string;
  /** Opens the table menu below the button for the table of that delimiter row. */
  open: (line: number, at: { left: number; top: number }) => void;
}

class TableHintWidget extends WidgetType {
  constructor(
    readonly line: number,
    readonly config: TableHintConfig,
  ) {
    super();
  }

  override eq(other: TableHintWidget): boolean {
    return other.line === this.line && other.config === this.config;
  }

  toDOM(): HTMLElement {
    const button = document.createElement('span');
    button.className = 'cm-table-hint';
    button.setAttribute('role', 'button');
    button.title = this.config.title;
    button.textContent = `⇔ ${this.config.label}`;
    button.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      const box = button.getBoundingClientRect();
      this.config.open(this.line, { left: box.left, top: box.bottom + 2 });
    });
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function tableHintDecoration(state: EditorState, config: TableHintConfig): DecorationSet {
  const line = cursorTable(state);
  if (line === 0) return Decoration.none;
  const row = state.doc.line(line);
  return Decoration.set(Decoration.widget({ widget: new TableHintWidget(line, config), side: 1 }).range(row.to));
}

/** The button at the end of the delimiter row of the table under the cursor. */
export function tableHint(config: TableHintConfig): Extension {
  return [
    StateField.define<DecorationSet>({
      create: (state) => tableHintDecoration(state, config),
      update: (value, tr) => (tr.docChanged || tr.selection ? tableHintDecoration(tr.state, config) : value),
      provide: (field) => EditorView.decorations.from(field),
    }),
    EditorView.baseTheme({
      '.cm-table-hint': {
        marginLeft: '0.6em',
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
