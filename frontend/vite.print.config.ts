// znxdoc's print page: one self-contained HTML file (scripts, styles and
// fonts inline) that the native znxdoc program embeds. Nothing in it is
// fetched: the printing browser may load only the job folder's images.
import { defineConfig, type Plugin } from 'vite';

/** Scripts and styles of the bundle moved into the HTML file itself. */
function inlineEverything(): Plugin {
  return {
    name: 'znxdoc-inline',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const html = Object.values(bundle).find((item) => item.fileName.endsWith('.html'));
      if (!html || html.type !== 'asset') throw new Error('znxdoc print page: no HTML in the bundle');
      let text = String(html.source);
      for (const [name, item] of Object.entries(bundle)) {
        if (item.type === 'chunk') {
          // `</script` or `<!--` inside the code would end or bend the element.
          // Vite fills in its preload lists after this hook; with every import
          // inlined there is nothing to preload.
          const code = item.code
            .replace(/__VITE_PRELOAD__/g, 'void 0')
            .replace(/<\/(script)/gi, '<\\/$1')
            .replace(/<!--/g, '<\\!--');
          const tag = new RegExp(`<script[^>]*src="[^"]*${escape(item.fileName)}"[^>]*></script>`);
          if (!tag.test(text)) throw new Error(`znxdoc print page: no script tag for ${item.fileName}`);
          text = text.replace(tag, () => `<script type="module" nonce="__ZNXDOC_NONCE__">${code}</script>`);
          delete bundle[name];
        } else if (item.fileName.endsWith('.css')) {
          const tag = new RegExp(`<link[^>]*href="[^"]*${escape(item.fileName)}"[^>]*>`);
          text = text.replace(tag, () => `<style>${String(item.source)}</style>`);
          delete bundle[name];
        }
      }
      html.source = text;
    },
  };
}

const escape = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export default defineConfig({
  root: 'print',
  base: './',
  plugins: [inlineEverything()],
  build: {
    target: 'es2022',
    sourcemap: false,
    // Fonts (KaTeX's) become data addresses inside the style sheet.
    assetsInlineLimit: () => true,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
    chunkSizeWarningLimit: 20000,
  },
  server: { fs: { allow: ['..'] } },
});
