// The HTML export: a copy of the rendered document that needs nothing beside it,
// and the style sheet that goes with it.
// The style sheet alone: the workspace loads the renderer itself only with the preview.
import styleSheet from '../../znx-markdown/znx-markdown.css?raw';
import { placeholderTarget } from './policy';

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((done, fail) => {
    const reader = new FileReader();
    reader.onload = () => done(String(reader.result));
    reader.onerror = () => fail(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

/** A copy of the rendered root without panels, blocked images removed and local images embedded. */
export async function exportCopy(root: HTMLElement): Promise<string> {
  const copy = root.cloneNode(true) as HTMLElement;
  copy.removeAttribute('style');
  for (const panel of copy.querySelectorAll('.znx-docinfo, .znx-md-frontmatter')) panel.remove();
  // The wrappers of the live view's blocks are of no use in a file.
  for (const wrapper of copy.querySelectorAll('.znx-md-block')) wrapper.replaceWith(...wrapper.childNodes);
  for (const img of copy.querySelectorAll('img')) {
    const src = img.getAttribute('src') ?? '';
    if (placeholderTarget(src) !== undefined || img.dataset['znxBlocked'] !== undefined) {
      img.remove();
      continue;
    }
    if (!src.startsWith('/local-resource')) continue;
    try {
      const response = await fetch(src);
      if (!response.ok) throw new Error(`status ${response.status}`);
      img.setAttribute('src', await readAsDataUrl(await response.blob()));
    } catch (error) {
      console.warn('Export: image not embedded:', src, error);
    }
  }
  return copy.outerHTML;
}

/** The page style of an exported file in the given theme. */
export function pageStyle(theme: 'dark' | 'light'): string {
  return [
    `body { margin: 0; padding: 2rem; background: ${theme === 'dark' ? '#0d0e11' : '#ffffff'}; }`,
    '.znx-md { margin: 0 auto; }',
    '@media print { body { background: #ffffff; padding: 0; } }',
  ].join('\n');
}

/** The renderer's style sheet, the page style and the code highlighting style. */
export function exportStyleSheet(theme: 'dark' | 'light', codeCSS: string): string {
  return `${styleSheet}\n${pageStyle(theme)}\n${codeCSS}`;
}
