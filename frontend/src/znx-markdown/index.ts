// znx-markdown: the page's renderer of Markdown with the ZNX extension.
export { BATCH_BLOCKS, BATCH_CHARS, batchable, createRenderer, renderToHTML, withLine } from './render';
export type { Finishing, Renderer, RendererOptions, RenderResult, RenderedBlock, UrlKind, LinkifyPart } from './render';
export { createParser } from './parse';
export type { ParsedBlock, ParsedBody, ParsedDocument, ParsedItem, Parser, ParserOptions } from './parse';
export { scanFields } from './scanner';
export type { Field, FieldKind, Hint, ScanError, ScanResult } from './scanner';
export { enhance } from './enhance';
export type { EnhanceTools, KatexLike, MermaidLike } from './enhance';
export { slug, escapeHtml } from './text';
export { labels, docKind, labelLocale } from './labels';
export type { DocKind, Labels } from './labels';
export type { DocMeta, SignatureBlock } from './meta';
export { default as styleSheet } from './znx-markdown.css?raw';
