#include "shell/gtk/navigation.h"

#include <string_view>

#include "platform/log.h"
#include "shell/gtk/asset_request.h"

namespace tarnwick::gtk {
namespace {

bool startsWithScheme(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
         g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

// Addresses a web view of ours may load: the page, and documents the page
// makes itself (frames of its own content).
bool ours(std::string_view uri) {
  return startsWithScheme(uri, pageScheme) || startsWithScheme(uri, "about") ||
         startsWithScheme(uri, "data") || startsWithScheme(uri, "blob");
}

bool external(std::string_view uri) {
  return startsWithScheme(uri, "http") || startsWithScheme(uri, "https") ||
         startsWithScheme(uri, "mailto");
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (ours(uri) && !newWindow) return FALSE;
  // A link the user followed, or a window the page asked for: the browser's job.
  if (external(uri) && (newWindow || webkit_navigation_action_is_user_gesture(action))) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      log::warning("Link not opened", {{"url", uri}, {"error", error->message}});
      g_error_free(error);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guardNavigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
}

}  // namespace tarnwick::gtk
