// The editor's text of a string the page already holds. Building it from the
// string's lines directly, and remembering the string, spares a large text
// the editor's general line splitting and, for what scans the whole text
// once, joining its lines again (tens of milliseconds for 80,000 lines, all
// in the task that shows the text).
import { Text } from '@codemirror/state';

const strings = new WeakMap<Text, string>();

/** The text of `doc`; its lines split at "\n", "\r\n" or "\r", as the editor splits them. */
export function textOf(doc: string): Text {
  if (doc.includes('\r')) return Text.of(doc.split(/\r\n?|\n/));
  const text = Text.of(doc.split('\n'));
  strings.set(text, doc);
  return text;
}

/** The whole of `text` as one string (its lines joined by "\n"). */
export function stringOf(text: Text): string {
  return strings.get(text) ?? text.toString();
}
