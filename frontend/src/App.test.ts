import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import App from './App.svelte';

describe('App', () => {
  it('shows the workspace, a drop target that stays empty until the shell answers', () => {
    const { body } = render(App, { props: { search: '' } });
    expect(body).toMatch(/<div class="workspace theme-(dark|light)[^"]*" data-file-drop-target/);
    expect(body).not.toContain('role="tab"');
  });

  it('shows the browse view for a URL that names a folder, and only then', () => {
    const { body } = render(App, { props: { search: '?browse=%2Fhome%2Fa%2Fdocs&path=sub%2Fx.md' } });
    expect(body).toContain('Lade Dokumentation...');
    expect(body).toContain('aria-label="Inhaltsverzeichnis"');
    expect(body).not.toContain('data-file-drop-target');
    expect(render(App, { props: { search: '?browse=&path=x.md' } }).body).toContain('data-file-drop-target');
  });
});
