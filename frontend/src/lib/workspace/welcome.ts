// The document a new tab starts with: a short tour that shows off what the
// preview can do. Formulas and the diagram are plain Markdown source here;
// the preview renders them.

import type { PreparedDocument } from '../preview/prepared';

const DIAGRAM = {
  en: ['User', 'Editor', 'Backend', 'edits Markdown', 'render request', 'sanitised HTML', 'live preview'],
  de: ['Nutzer', 'Editor', 'Backend', 'bearbeitet Markdown', 'Render-Anfrage', 'bereinigtes HTML', 'Live-Vorschau'],
  es: ['Usuario', 'Editor', 'Backend', 'edita Markdown', 'petición de renderizado', 'HTML saneado', 'vista previa en vivo'],
  fr: ['Utilisateur', 'Éditeur', 'Backend', 'modifie le Markdown', 'demande de rendu', 'HTML assaini', 'aperçu en direct'],
} as const;

type Language = keyof typeof DIAGRAM;

function diagram(language: Language): string {
  const [user, editor, backend, edits, request, html, preview] = DIAGRAM[language];
  return [
    '```mermaid',
    'sequenceDiagram',
    `    participant U as ${user}`,
    `    participant E as ${editor}`,
    `    participant B as ${backend}`,
    `    U->>E: ${edits}`,
    `    E->>B: ${request}`,
    `    B-->>E: ${html}`,
    `    E-->>U: ${preview}`,
    '```',
  ].join('\n');
}

const MATH_INLINE = '$E = mc^2$';
const MATH_DISPLAY = ['$$', '\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}', '$$'].join('\n');

const TOURS: Record<Language, (d: string) => string> = {
  en: (d) => `**Write Markdown with a live preview, KaTeX math and Mermaid diagrams.**

Welcome to Tarnwick, an easy to use Markdown editor and viewer that keeps your documents as plain files on your computer.

## Why Tarnwick?

- **See it as you type:** the preview follows every keystroke.
- **Rich content:** tables, task lists, highlighted code, formulas and diagrams.
- **Your files stay yours:** plain \`.md\` files, opened in tabs, saved where you want them.
- **Ready to share:** export a document as HTML or PDF.

## Quick demo

${d}

Inline math such as ${MATH_INLINE} sits in the text; a display formula stands on its own:

${MATH_DISPLAY}

Open a file with **Ctrl+O**, or just start typing.
`,
  de: (d) => `**Markdown schreiben mit Live-Vorschau, KaTeX-Formeln und Mermaid-Diagrammen.**

Willkommen bei Tarnwick, einem einfach zu bedienenden Markdown-Editor und -Betrachter, der Ihre Dokumente als einfache Dateien auf Ihrem Rechner speichert.

## Warum Tarnwick?

- **Sofort sehen, was entsteht:** die Vorschau folgt jedem Tastendruck.
- **Reichhaltige Inhalte:** Tabellen, Aufgabenlisten, hervorgehobener Code, Formeln und Diagramme.
- **Ihre Dateien bleiben Ihre:** einfache \`.md\`-Dateien, in Tabs geöffnet, gespeichert, wo Sie wollen.
- **Bereit zum Teilen:** Dokumente als HTML oder PDF exportieren.

## Kurze Vorführung

${d}

Formeln im Text wie ${MATH_INLINE} stehen in der Zeile; eine abgesetzte Formel steht für sich:

${MATH_DISPLAY}

Öffnen Sie eine Datei mit **Strg+O** oder beginnen Sie einfach zu schreiben.
`,
  es: (d) => `**Escribe Markdown con vista previa en vivo, fórmulas KaTeX y diagramas Mermaid.**

Bienvenido a Tarnwick, un editor y visor de Markdown fácil de usar que guarda tus documentos como archivos sencillos en tu ordenador.

## ¿Por qué Tarnwick?

- **Míralo mientras escribes:** la vista previa sigue cada pulsación.
- **Contenido completo:** tablas, listas de tareas, código resaltado, fórmulas y diagramas.
- **Tus archivos son tuyos:** archivos \`.md\` sencillos, abiertos en pestañas y guardados donde quieras.
- **Listo para compartir:** exporta un documento como HTML o PDF.

## Demostración rápida

${d}

Las fórmulas en línea como ${MATH_INLINE} van dentro del texto; una fórmula destacada va aparte:

${MATH_DISPLAY}

Abre un archivo con **Ctrl+O** o simplemente empieza a escribir.
`,
  fr: (d) => `**Écrivez du Markdown avec aperçu en direct, formules KaTeX et diagrammes Mermaid.**

Bienvenue dans Tarnwick, un éditeur et visualiseur Markdown simple d’utilisation qui conserve vos documents sous forme de fichiers ordinaires sur votre ordinateur.

## Pourquoi Tarnwick ?

- **Voyez le résultat en tapant :** l’aperçu suit chaque frappe.
- **Contenu riche :** tableaux, listes de tâches, code coloré, formules et diagrammes.
- **Vos fichiers restent les vôtres :** de simples fichiers \`.md\`, ouverts dans des onglets, enregistrés où vous voulez.
- **Prêt à partager :** exportez un document en HTML ou en PDF.

## Démonstration rapide

${d}

Les formules en ligne comme ${MATH_INLINE} se placent dans le texte ; une formule centrée se tient à part :

${MATH_DISPLAY}

Ouvrez un fichier avec **Ctrl+O** ou commencez simplement à écrire.
`,
};

/** The tour of a language, English for any language without one. */
export function welcomeTour(locale: string): string {
  const language: Language = locale in TOURS ? (locale as Language) : 'en';
  return TOURS[language](diagram(language));
}

/** The whole welcome document: the catalogue's title line, a blank line and the tour. */
export function welcomeDocument(locale: string, titleLine: string): string {
  return `${titleLine}\n\n${welcomeTour(locale)}`;
}

/** The welcome document rendered when the page was built, one file per language and theme. */
const prepared = import.meta.glob<PreparedDocument>('./welcome-prepared/*.json', { import: 'default' });

/**
 * The welcome document of `locale` as the preview shows it in `theme`,
 * rendered ahead of time; undefined where there is none (its typeset formulas
 * and drawn diagram then come from the live renderer).
 */
export function preparedWelcome(locale: string, theme: string): Promise<PreparedDocument | undefined> {
  const load = prepared[`./welcome-prepared/${locale}-${theme}.json`];
  return load ? load().catch(() => undefined) : Promise.resolve(undefined);
}
