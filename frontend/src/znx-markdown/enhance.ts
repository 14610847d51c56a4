// Typesetting formulas and drawing diagrams in rendered HTML once it is on screen.

export interface KatexLike {
  renderToString(tex: string, options: { displayMode: boolean; throwOnError: boolean; output: 'htmlAndMathml' }): string;
}

export interface MermaidLike {
  render(id: string, source: string): Promise<{ svg: string }>;
}

export interface EnhanceTools {
  katex?: KatexLike | undefined;
  mermaid?: MermaidLike | undefined;
}

let diagramCount = 0;

export async function enhance(container: Element, tools: EnhanceTools): Promise<void> {
  const { katex, mermaid } = tools;
  if (katex) {
    for (const element of container.querySelectorAll<HTMLElement>('.znx-md-math[data-tex]')) {
      try {
        element.innerHTML = katex.renderToString(element.dataset['tex'] ?? '', {
          displayMode: element.classList.contains('znx-md-math-display'),
          throwOnError: false,
          output: 'htmlAndMathml',
        });
        element.classList.add('znx-md-math-done');
      } catch {
        // The placeholder stays.
      }
    }
  }
  if (mermaid) {
    for (const pre of container.querySelectorAll<HTMLElement>('pre.znx-md-mermaid')) {
      const source = pre.textContent ?? '';
      try {
        const { svg } = await mermaid.render(`znx-md-mermaid-${++diagramCount}`, source);
        const doc = pre.ownerDocument;
        const template = doc.createElement('template');
        template.className = 'znx-md-diagram-source';
        template.innerHTML = '';
        template.content.append(source);
        const diagram = doc.createElement('div');
        diagram.className = 'znx-md-diagram';
        if (pre.dataset['line']) diagram.dataset['line'] = pre.dataset['line'];
        diagram.innerHTML = svg;
        pre.replaceWith(template, diagram);
      } catch {
        pre.classList.add('znx-md-mermaid-error');
      }
    }
  }
}
