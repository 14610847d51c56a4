// Embedded images (base64 data URIs) folded into a short button: a payload
// of megabytes neither fills the screen nor weighs on editing. The fold is
// atomic, so the cursor jumps over it; pressing it shows that payload for good.
//
// The payloads are found once for the whole document and then, after each
// edit, only around the change, so typing elsewhere costs nothing.
import {
  RangeSet,
  RangeValue,
  StateEffect,
  StateField,
  type ChangeSet,
  type EditorState,
  type Extension,
  type Range,
  type Text,
} from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { stringOf } from './doctext';

const DATA_URI = /data:([a-zA-Z]+\/[a-zA-Z0-9.+-]+)?;base64,([A-Za-z0-9+/=]+)/g;
/** Payloads shorter than this stay in the text as they are. */
export const MIN_PAYLOAD = 120;
/** How far around a change the text is searched again, unless a payload reaches further. */
const MARGIN = 256;

/** Bytes encoded by a base64 payload. */
export function payloadBytes(payload: string): number {
  const padding = payload.endsWith('==') ? 2 : payload.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((payload.length * 3) / 4) - padding);
}

/** A size as "1.5 MB", "12 KB" or "118 B", in the number format of `locale`. */
export function formatSize(bytes: number, locale: string): string {
  const number = (value: number) => {
    try {
      return value.toLocaleString(locale || undefined, { maximumFractionDigits: 1 });
    } catch {
      return value.toLocaleString(undefined, { maximumFractionDigits: 1 });
    }
  };
  if (bytes >= 1_048_576) return `${number(bytes / 1_048_576)} MB`;
  if (bytes >= 1024) return `${number(bytes / 1024)} KB`;
  return `${bytes} B`;
}

/** The button's text: "‹Image PNG, 12 KB›". */
export function foldLabel(mediaType: string | undefined, bytes: number, imageLabel: string, locale: string): string {
  const subtype = mediaType?.split('/')[1]?.toUpperCase();
  const name = subtype ? `${imageLabel} ${subtype}` : imageLabel;
  return `‹${name}, ${formatSize(bytes, locale)}›`;
}

/** A payload found in the text: what its button shows, not the payload itself. */
class Payload extends RangeValue {
  constructor(
    readonly mediaType: string | undefined,
    readonly bytes: number,
  ) {
    super();
  }
  override eq(other: Payload): boolean {
    return other.mediaType === this.mediaType && other.bytes === this.bytes;
  }
}

/** The payloads of `text` (which starts at `offset`) long enough to fold. */
function findPayloads(text: string, offset: number): { from: number; to: number; value: Payload }[] {
  const found: { from: number; to: number; value: Payload }[] = [];
  if (!text.includes(';base64,')) return found;
  DATA_URI.lastIndex = 0;
  for (let match = DATA_URI.exec(text); match; match = DATA_URI.exec(text)) {
    const payload = match[2] ?? '';
    if (payload.length < MIN_PAYLOAD) continue;
    const from = offset + match.index + match[0].length - payload.length;
    found.push({ from, to: from + payload.length, value: new Payload(match[1], payloadBytes(payload)) });
  }
  return found;
}

/** Characters a data URI is made of, from `data:` to the end of its payload. */
const URI_CHAR = /[A-Za-z0-9+/=.;:,-]/;

/**
 * The stretch of the new document to search again after `changes`: around
 * each change, widened to whole data URIs (those known before and any that
 * the change touches), within the line.
 */
function dirtyRanges(doc: Text, changes: ChangeSet, known: RangeSet<Payload>): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const startLine = doc.lineAt(fromB);
    const endLine = doc.lineAt(toB);
    let from = Math.max(startLine.from, fromB - MARGIN);
    let to = Math.min(endLine.to, toB + MARGIN);
    known.between(from, to, (a, b) => {
      from = Math.min(from, a);
      to = Math.max(to, b);
    });
    // A URI reaching over either end is taken whole.
    while (from > startLine.from && URI_CHAR.test(doc.sliceString(from - 1, from))) from--;
    while (to < endLine.to && URI_CHAR.test(doc.sliceString(to, to + 1))) to++;
    const last = ranges[ranges.length - 1];
    if (last && from <= last.to) last.to = Math.max(last.to, to);
    else ranges.push({ from, to });
  });
  return ranges;
}

function scanDocument(doc: Text): RangeSet<Payload> {
  // A data URI never spans lines: the whole text is searched at once (line
  // by line took 10 ms for 200 KB of short lines, most of it walking them).
  const found = findPayloads(stringOf(doc), 0);
  return RangeSet.of(found.map((p) => p.value.range(p.from, p.to)));
}

function rescan(doc: Text, changes: ChangeSet, before: RangeSet<Payload>): RangeSet<Payload> {
  const mapped = before.map(changes);
  let result = mapped;
  for (const { from, to } of dirtyRanges(doc, changes, mapped)) {
    const fresh = findPayloads(doc.sliceString(from, to), from);
    let stale = false;
    result.between(from, to, (a, b) => {
      if (!(b <= from || a >= to)) stale = true;
      return stale ? false : undefined;
    });
    if (fresh.length === 0 && !stale) continue;
    result = result.update({
      filter: (a, b) => b <= from || a >= to,
      filterFrom: from,
      filterTo: to,
      add: fresh.map((p) => p.value.range(p.from, p.to)),
      sort: true,
    });
  }
  return result;
}

/** The payloads the user chose to see, by their (moving) start. */
export const expand = StateEffect.define<number>({ map: (pos, changes) => changes.mapPos(pos) });

class Marker extends RangeValue {}
const marker = new Marker();

interface DataUriState {
  payloads: RangeSet<Payload>;
  expanded: RangeSet<Marker>;
}

const dataUriState = StateField.define<DataUriState>({
  create: (state) => ({ payloads: scanDocument(state.doc), expanded: RangeSet.empty }),
  update(value, tr) {
    let { payloads, expanded } = value;
    if (tr.docChanged) {
      payloads = rescan(tr.state.doc, tr.changes, payloads);
      expanded = expanded.map(tr.changes);
    }
    for (const effect of tr.effects) {
      if (effect.is(expand)) expanded = expanded.update({ add: [marker.range(effect.value)], sort: true });
    }
    return payloads === value.payloads && expanded === value.expanded ? value : { payloads, expanded };
  },
});

class FoldWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly title: string,
  ) {
    super();
  }

  override eq(other: FoldWidget): boolean {
    return other.text === this.text && other.title === this.title;
  }

  toDOM(view: EditorView): HTMLElement {
    const button = document.createElement('span');
    button.className = 'cm-data-uri';
    button.setAttribute('role', 'button');
    button.title = this.title;
    button.textContent = this.text;
    button.addEventListener('mousedown', (event) => {
      event.preventDefault();
      const pos = view.posAtDOM(button);
      view.dispatch({ effects: expand.of(pos) });
    });
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function isExpanded(expanded: RangeSet<Marker>, from: number): boolean {
  let found = false;
  expanded.between(from, from, (a) => {
    if (a === from) found = true;
  });
  return found;
}

export interface DataUriConfig {
  imageLabel: string;
  expandTitle: string;
  locale: string;
}

/** Folds for the payloads that reach into `from`..`to`. */
export function folds(state: EditorState, config: DataUriConfig, from: number, to: number): DecorationSet {
  const { payloads, expanded } = state.field(dataUriState);
  const ranges: Range<Decoration>[] = [];
  payloads.between(from, to, (a, b, value) => {
    if (isExpanded(expanded, a)) return;
    const text = foldLabel(value.mediaType, value.bytes, config.imageLabel, config.locale);
    ranges.push(Decoration.replace({ widget: new FoldWidget(text, config.expandTitle) }).range(a, b));
  });
  return Decoration.set(ranges);
}

/**
 * The data-URI folding, with the labels of the current language. The buttons
 * are made for the part of the document in view only.
 */
export function dataUriFolding(config: DataUriConfig): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = folds(view.state, config, view.viewport.from, view.viewport.to);
      }
      update(update: ViewUpdate) {
        const moved = update.startState.field(dataUriState) !== update.state.field(dataUriState);
        if (!moved && !update.viewportChanged) return;
        this.decorations = folds(update.state, config, update.view.viewport.from, update.view.viewport.to);
      }
    },
    {
      decorations: (value) => value.decorations,
      provide: (plugin) => EditorView.atomicRanges.of((view) => view.plugin(plugin)?.decorations ?? Decoration.none),
    },
  );
  return [
    plugin,
    EditorView.baseTheme({
      '.cm-data-uri': {
        padding: '0 0.35em',
        borderRadius: '3px',
        border: '1px solid rgba(127, 127, 127, 0.45)',
        backgroundColor: 'rgba(127, 127, 127, 0.15)',
        fontSize: '0.85em',
        cursor: 'pointer',
        whiteSpace: 'nowrap',
      },
    }),
  ];
}

/** The payload positions and the expanded set; kept while the labels change with the language. */
export function dataUriTracking(): Extension {
  return dataUriState;
}
