#include "shell/gtk/bridge.h"

#include "app/call_message.h"
#include "platform/log.h"
#include "platform/result.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/startup_marks.h"
#include "shell/gtk/workers.h"

namespace tarnwick::gtk {
namespace {

constexpr const char* handlerName = "tarnwick";

// Runs in the page for every event; a page without the hook (still loading,
// or not ours) simply misses it. The engine takes numbers, texts and
// dictionaries as arguments, no booleans: hasData travels as 0 or 1.
constexpr const char* eventScript =
    "if (window.__tarnwickEvent) window.__tarnwickEvent(name, data, hasData === 1)";

// Main thread: answers the page's promise and lets go of what the call held.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const Result<std::string>& r) {
  if (r) {
    JSCValue* value = jsc_value_new_string(context, r->c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    // The engine takes UTF-8 only; a file name in a failure text may not be.
    gchar* message = g_utf8_make_valid(r.error().message.c_str(), -1);
    webkit_script_message_reply_return_error_message(reply, message);
    g_free(message);
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

}  // namespace

std::string postedText(JSCValue* value) {
  gchar* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

Bridge::Bridge(app::App& app, MainThread& main, Workers& workers)
    : app_(app), main_(main), workers_(workers), manager_(webkit_user_content_manager_new()) {
  g_signal_connect(manager_, "script-message-with-reply-received::tarnwick", G_CALLBACK(onCall),
                   this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager_, handlerName,
                                                                              nullptr))
    log::error("The page's call handler could not be registered");
  addStartupMarks(manager_);
}

Bridge::~Bridge() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

gboolean Bridge::onCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  markCall();
  std::string message = postedText(value);
  webkit_script_message_reply_ref(reply);
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  app::App& app = bridge->app_;
  MainThread& main = bridge->main_;
  const bool started =
      bridge->workers_.run([&app, &main, message = std::move(message), reply, context] {
        auto result = app::runCallMessage(app, message);
        // Once the loop has ended there is no page to answer; what the call held
        // goes with the process.
        main.post([reply, context, result = std::move(result)] { answer(reply, context, result); });
      });
  if (!started) answer(reply, context, fail("no thread for the call"));
  return TRUE;
}

void Bridge::sendEvent(WebKitWebView* view, const std::string& name, const std::string& data,
                       bool hasData) {
  // GVariant strings must be UTF-8; JSON text already is.
  gchar* validName = g_utf8_make_valid(name.c_str(), -1);
  gchar* validData = g_utf8_make_valid(data.c_str(), -1);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", validName);
  g_variant_dict_insert(&args, "data", "s", validData);
  g_variant_dict_insert(&args, "hasData", "i", hasData ? 1 : 0);
  g_free(validName);
  g_free(validData);
  webkit_web_view_call_async_javascript_function(view, eventScript, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tarnwick::gtk
