#pragma once
// The native Markdown renderer: Markdown to one sanitised, highlighted HTML
// fragment, and the highlighter's style sheets. Made once by its owner,
// then used from any number of threads.
#include <string>
#include <string_view>

#include "platform/result.h"
#include "render/sanitize.h"

namespace tarnwick::render {

class Renderer {
 public:
  // Markdown and a style name (`github`, `github-dark`; empty means
  // `github-dark`) to sanitised HTML: the front matter table or the ZNX
  // information box, then the body.
  Result<std::string> Render(std::string_view markdown, std::string_view style) const;

  // The highlighter's style sheet for the style, with the error-token rule
  // neutralised.
  Result<std::string> GetStyleCSS(std::string_view style) const;

  const Policy& policy() const { return policy_; }

 private:
  friend Renderer NewRenderer();
  explicit Renderer(Policy p) : policy_(std::move(p)) {}
  Policy policy_;
};

Renderer NewRenderer();

}  // namespace tarnwick::render
