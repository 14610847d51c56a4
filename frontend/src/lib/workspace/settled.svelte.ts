// A text that follows its source at once while it is small, and once typing
// pauses while it is large: what the status bar counts and the plain preview
// lays out would otherwise be redone for megabytes on every key press.
import { untrack } from 'svelte';
import { LARGE_TEXT } from './stats';

/** Quiet time after the last change of a large text before it is taken over. */
export const SETTLE_MS = 150;

/** Call during a component's set-up; `current` is the settled text. */
export class SettledText {
  current = $state('');

  constructor(source: () => string, quietMs = SETTLE_MS) {
    this.current = untrack(source);
    $effect(() => {
      const next = source();
      if (next.length < LARGE_TEXT) {
        this.current = next;
        return;
      }
      const timer = setTimeout(() => (this.current = next), quietMs);
      return () => clearTimeout(timer);
    });
  }
}
