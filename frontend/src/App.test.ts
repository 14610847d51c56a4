import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import App from './App.svelte';
import { version } from './lib/version';

describe('App', () => {
  it('shows the program name and the release number', () => {
    const { body } = render(App);
    // Strip markup so the check is about what a reader sees, not how it is wrapped.
    const text = body.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ');
    expect(text).toContain('Tarnwick');
    expect(text).toContain(`Version ${version}`);
  });
});
