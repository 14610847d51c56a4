/*
 * Turns a JSON object into a GVariant dictionary of parameters, hands it with a function body to
 * WebKit's asynchronous call, and converts the outcome back to JSON text. The callback is moved to
 * the heap and passed as user data, and onFinished takes it back and calls it once, with either
 * the error text or the returned value.
 */
#include "shell/gtk/page_script.h"

#include "app/call_message.h"

namespace tarnwick::gtk {
namespace {

using Done = std::function<void(Result<std::string>)>;

// JSON values as parameters: the engine takes texts and numbers (a boolean
// becomes 0 or 1); anything else travels as its JSON text.
GVariant* variantOf(const Json& v) {
  if (v.is_string()) return g_variant_new_string(v.get_ref<const std::string&>().c_str());
  // Checked before the integer case so a boolean becomes 0 or 1 rather than being read as a
  // number.
  if (v.is_boolean()) return g_variant_new_int32(v.get<bool>() ? 1 : 0);
  if (v.is_number_integer()) return g_variant_new_int64(v.get<std::int64_t>());
  if (v.is_number()) return g_variant_new_double(v.get<double>());
  return g_variant_new_string(app::jsonText(v).c_str());
}

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  // Owning the heap callback here frees it on both return paths.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    std::string message = error ? error->message : "script failed";
    if (error) g_error_free(error);
    (*done)(fail(message));
    return;
  }
  // A function that returns nothing yields undefined, sent as "null"; a value jsc cannot turn into
  // JSON also stays "null".
  std::string text = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* json = jsc_value_to_json(value, 0)) {
      text = json;
      g_free(json);
    }
  }
  g_object_unref(value);
  (*done)(std::move(text));
}

}  // namespace

void runInPage(WebKitWebView* view, const std::string& body, const Json& args, Done done) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (const auto& [key, value] : args.items())
    g_variant_dict_insert_value(&dict, key.c_str(), variantOf(value));
  // g_variant_dict_end gives a floating a{sv} dictionary that the call consumes.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_dict_end(&dict),
                                                 nullptr, nullptr, nullptr, onFinished,
                                                 new Done(std::move(done)));
}

}  // namespace tarnwick::gtk
