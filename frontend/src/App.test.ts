import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import App from './App.svelte';
import BrowseWindow from './lib/browse/BrowseWindow.svelte';
import { Theme } from './lib/workspace/theme.svelte';

describe('App', () => {
  it('shows the workspace, a drop target that stays empty until the shell answers', () => {
    const { body } = render(App, { props: { search: '' } });
    expect(body).toMatch(/<div class="workspace theme-(dark|light)[^"]*" data-file-drop-target/);
    expect(body).not.toContain('role="tab"');
  });

  it('shows the browse view for a URL that names a folder, and only then', () => {
    // The browse view is a script of its own, loaded by the page: the server
    // rendering shows the page without the workspace, and the view by itself.
    expect(render(App, { props: { search: '?browse=%2Fhome%2Fa%2Fdocs&path=sub%2Fx.md' } }).body).not.toContain(
      'data-file-drop-target',
    );
    const { body } = render(BrowseWindow, { props: { theme: new Theme(), root: '/home/a/docs', path: 'sub/x.md' } });
    expect(body).toContain('Lade Dokumentation...');
    expect(body).toContain('aria-label="Inhaltsverzeichnis"');
    expect(render(App, { props: { search: '?browse=&path=x.md' } }).body).toContain('data-file-drop-target');
  });
});
