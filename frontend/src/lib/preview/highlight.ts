// Code highlighting of the preview with highlight.js's common languages.
import type { HLJSApi } from 'highlight.js';

/** Whether a text has a fenced code block with a language (the only blocks highlighted). */
export function wantsHighlighting(text: string): boolean {
  return /^ {0,3}(`{3,}|~{3,})[ \t]*[\w+#-]/m.test(text);
}

/** A known language is highlighted with illegal input ignored; an unknown one is left to the renderer. */
export function highlighter(api: HLJSApi): (code: string, language: string) => string | undefined {
  return (code, language) => {
    if (!api.getLanguage(language)) return undefined;
    try {
      return api.highlight(code, { language, ignoreIllegals: true }).value;
    } catch {
      return undefined;
    }
  };
}
