/*
 * Turns Markdown into one sanitised HTML fragment: one-line display math is split out, the text
 * converted, a header chosen, and header plus body sanitised together by the renderer's policy.
 * GetStyleCSS wraps the highlighter's sheet for a style.
 */
#include "render/renderer.h"

#include "render/header_block.h"
#include "render/highlight.h"
#include "render/markdown.h"
#include "render/transforms.h"
#include "znx/analysis.h"

namespace tarnwick::render {

Renderer NewRenderer() { return Renderer(Policy::userContent()); }

Result<std::string> Renderer::Render(std::string_view markdown, std::string_view style) const {
  // Class-mode output is the same for every style; the style only picks the
  // sheet the page loads through GetStyleCSS.
  (void)style;
  std::string source = splitOneLineDisplayMath(markdown);
  Result<Conversion> converted = convertMarkdown(source);
  if (!converted) return std::unexpected(Error::wrap("Markdown conversion failed", converted.error()));
  std::string header;
  // A ZNX document's information box wins over any front matter, read or refused.
  if (znx::Detect(source))
    header = renderZNXDocInfo(source);
  else if (const auto& unread = converted->unreadFrontMatter)
    header = renderUnreadFrontMatter(unread->yaml, unread->message);
  else
    header = renderFrontMatter(converted->frontMatter);
  // The header goes through the same policy as the body, so its markup must pass the allowlist
  // too.
  return policy_.sanitize(header + converted->html);
}

Result<std::string> Renderer::GetStyleCSS(std::string_view style) const {
  Result<std::string> css = styleCSS(style);
  if (!css) return std::unexpected(Error::wrap("could not write the highlighter's style sheet", css.error()));
  return *css + "\n/* Error (neutralised) */ .chroma .err { color: inherit; background-color: transparent; }\n";
}

}  // namespace tarnwick::render
