/*
 * Mirrors a platform menu bar into GMenu models backed by application actions. Plain items share
 * one string action, whose target "<menu>.<item>" indexes the items kept for each menu. Each run
 * of checkable items becomes a radio group with its own stateful action, named "radio-<menu>-<n>".
 * set keeps the bar while the menu titles stay the same and refills only the menus whose content
 * differs; clear removes a menu's shortcuts and radio actions before it is refilled. Activation
 * goes through chosen, which passes a copy of the item to the callback.
 */
#include "shell/gtk/native_menu.h"

#include <charconv>

#include "shell/gtk/accelerators.h"

namespace tarnwick::gtk {
namespace {

using platform::MenuItem;

// Every enabled item that is not a radio item runs this action with the
// target "<menu>.<item>"; disabled items point at an action that is off.
constexpr const char* itemAction = "menu";
constexpr const char* disabledAction = "menu-disabled";

// A radio item's target is its string data when it has some; otherwise it is "#" plus its index,
// for example "#3".
std::string radioTarget(const MenuItem& item, size_t index) {
  if (item.data && item.data->is_string()) return item.data->get<std::string>();
  return "#" + std::to_string(index);
}

// Compares every field that shapes the built menu, children included. Any difference makes set
// rebuild that menu.
bool same(const MenuItem& a, const MenuItem& b) {
  if (a.kind != b.kind || a.label != b.label || a.accelerator != b.accelerator ||
      a.enabled != b.enabled || a.checkable != b.checkable || a.checked != b.checked ||
      a.event != b.event || a.data != b.data || a.command != b.command || a.edit != b.edit ||
      a.children.size() != b.children.size())
    return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (!same(a.children[i], b.children[i])) return false;
  return true;
}

// Accepts only a whole decimal number: "12" parses, while "12a" and "" do not.
bool parseIndex(std::string_view text, size_t& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

NativeMenu::NativeMenu(GtkApplication* application, Activate activate)
    : app_(application), activate_(std::move(activate)), bar_(g_menu_new()) {
  // One action is shared by all plain items, and the string target picks the item.
  GSimpleAction* item = g_simple_action_new(itemAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(item, "activate", G_CALLBACK(onItem), this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(item));
  g_object_unref(item);
  // This action takes no parameter and stays disabled, so the items bound to it show as
  // unavailable.
  GSimpleAction* off = g_simple_action_new(disabledAction, nullptr);
  g_simple_action_set_enabled(off, FALSE);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(off));
  g_object_unref(off);
}

NativeMenu::~NativeMenu() {
  for (auto& menu : menus_) {
    clear(*menu);
    g_object_unref(menu->model);
  }
  g_action_map_remove_action(G_ACTION_MAP(app_), itemAction);
  g_action_map_remove_action(G_ACTION_MAP(app_), disabledAction);
  g_object_unref(bar_);
}

void NativeMenu::clear(Menu& menu) {
  // An empty, NULL-terminated list of accelerators unbinds the shortcut.
  const char* none[] = {nullptr};
  for (const auto& name : menu.accels)
    gtk_application_set_accels_for_action(app_, name.c_str(), none);
  for (const auto& group : menu.radios)
    g_action_map_remove_action(G_ACTION_MAP(app_), group.name.c_str());
  menu.accels.clear();
  menu.radios.clear();
  menu.items.clear();
  g_menu_remove_all(menu.model);
}

bool NativeMenu::set(const platform::MenuBar& bar) {
  // Titles are compared in order. A different count or any changed label rebuilds the whole bar.
  bool sameTitles = bar.menus.size() == menus_.size();
  for (size_t m = 0; sameTitles && m < menus_.size(); ++m)
    sameTitles = bar.menus[m].label == menus_[m]->source.label;
  if (!sameTitles) {
    for (auto& menu : menus_) {
      clear(*menu);
      g_object_unref(menu->model);
    }
    menus_.clear();
    g_object_unref(bar_);
    // A new GMenu replaces the bar, and set returns true so the caller installs a new menu bar
    // widget.
    bar_ = g_menu_new();
    for (const auto& source : bar.menus) {
      auto menu = std::make_unique<Menu>();
      menu->model = g_menu_new();
      menu->source.label = source.label;  // no items yet: filled below
      g_menu_append_submenu(bar_, gtkMenuLabel(source.label).text.c_str(),
                            G_MENU_MODEL(menu->model));
      menus_.push_back(std::move(menu));
    }
  }
  for (size_t m = 0; m < bar.menus.size(); ++m) {
    Menu& menu = *menus_[m];
    // A menu is skipped only when the bar was kept and its content is identical. Otherwise, its
    // old shortcuts and radio actions are removed before it is refilled.
    if (sameTitles && same(menu.source, bar.menus[m])) continue;
    clear(menu);
    menu.source = bar.menus[m];
    fill(m, menu.model, menu.source.children);
  }
  return !sameTitles;
}

// Items in nested submenus are numbered in the same per-menu items list as the top-level ones. So
// an index is unique within menu m.
void NativeMenu::fill(size_t m, GMenu* into, const std::vector<MenuItem>& items) {
  Menu& menu = *menus_[m];
  // Separators split the items into sections; GTK draws a line between them.
  GMenu* section = g_menu_new();
  // Consecutive checkable items join the current group, while a plain item, a submenu or a
  // separator ends it. For example, two checkables, then a plain item, then one checkable make two
  // groups.
  RadioGroup* group = nullptr;
  auto flush = [&] {
    // Empty sections, which come from leading or doubled separators, are not appended.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
      g_menu_append_section(into, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    section = g_menu_new();
    group = nullptr;
  };
  for (const auto& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::separator:
        flush();
        continue;
      case MenuItem::Kind::submenu: {
        group = nullptr;
        GMenu* sub = g_menu_new();
        fill(m, sub, item.children);
        g_menu_append_submenu(section, gtkMenuLabel(item.label).text.c_str(), G_MENU_MODEL(sub));
        g_object_unref(sub);
        continue;
      }
      case MenuItem::Kind::action:
      case MenuItem::Kind::edit:
        break;
    }
    if (!item.checkable) {
      group = nullptr;
    } else if (!group) {
      menu.radios.push_back(
          {"radio-" + std::to_string(m) + "-" + std::to_string(menu.radios.size()), {}});
      group = &menu.radios.back();
    }
    // The index is the item's position in menu.items. The action target and chosen use it to find
    // the item again.
    const size_t index = menu.items.size();
    menu.items.push_back(item);
    GMenuItem* e = entry(m, item, index, item.checkable ? group : nullptr);
    g_menu_append_item(section, e);
    g_object_unref(e);
  }
  flush();
  g_object_unref(section);

  // The radio groups get their actions once their items are known.
  for (auto& g : menu.radios) {
    // A group whose action already exists, made by a nested fill for this menu, is left as it is.
    if (g_action_map_lookup_action(G_ACTION_MAP(app_), g.name.c_str())) continue;
    std::string state;
    // The state is the target of the group's first checked item, or "" when no item is checked.
    for (const auto& [target, i] : g.items)
      if (menu.items[i].checked && state.empty()) state = target;
    GSimpleAction* action = g_simple_action_new_stateful(g.name.c_str(), G_VARIANT_TYPE_STRING,
                                                         g_variant_new_string(state.c_str()));
    g_signal_connect(action, "activate", G_CALLBACK(onRadio), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
  }
}

GMenuItem* NativeMenu::entry(size_t m, const MenuItem& item, size_t index, RadioGroup* group) {
  const GtkMenuLabel label = gtkMenuLabel(item.label);
  GMenuItem* e = g_menu_item_new(label.text.c_str(), nullptr);
  std::string action;
  std::string target;
  if (!item.enabled) {
    // A disabled item gets no target and no shortcut, because `action` stays empty.
    g_menu_item_set_detailed_action(e, (std::string("app.") + disabledAction).c_str());
  } else {
    action = group ? group->name : itemAction;
    // For example, the fourth item of the second menu gets the target "1.3".
    target = group ? radioTarget(item, index) : std::to_string(m) + "." + std::to_string(index);
    if (group) group->items.emplace_back(target, index);
    g_menu_item_set_action_and_target_value(e, ("app." + action).c_str(),
                                            g_variant_new_string(target.c_str()));
  }
  // A shortcut inside the label is shown only: its key belongs to the page.
  if (!label.shownAccel.empty())
    g_menu_item_set_attribute(e, "accel", "s", label.shownAccel.c_str());
  // Each shortcut is bound to the action together with its target, so the key activates just that
  // one item.
  if (!action.empty() && !item.accelerator.empty())
    bindShortcut(*menus_[m], "app." + action + "::" + target, gtkAccelerator(item.accelerator));
  return e;
}

void NativeMenu::bindShortcut(Menu& menu, const std::string& detailedAction,
                              const std::string& accelerator) {
  if (accelerator.empty()) return;
  const char* accels[] = {accelerator.c_str(), nullptr};
  gtk_application_set_accels_for_action(app_, detailedAction.c_str(), accels);
  // Recorded so clear can unbind the shortcut when the menu is refilled.
  menu.accels.push_back(detailedAction);
}

void NativeMenu::chosen(size_t m, size_t index) {
  // A target can point past the current items, and such a target is ignored.
  if (m >= menus_.size() || index >= menus_[m]->items.size()) return;
  // A copy: what the item does may rebuild the menu.
  const MenuItem item = menus_[m]->items[index];
  activate_(item);
}

void NativeMenu::onItem(GSimpleAction*, GVariant* target, gpointer self) {
  const std::string_view text = g_variant_get_string(target, nullptr);
  const size_t dot = text.find('.');
  size_t m = 0;
  size_t index = 0;
  // A target that is not two numbers joined by a '.' is ignored.
  if (dot == std::string_view::npos || !parseIndex(text.substr(0, dot), m) ||
      !parseIndex(text.substr(dot + 1), index))
    return;
  static_cast<NativeMenu*>(self)->chosen(m, index);
}

void NativeMenu::onRadio(GSimpleAction* action, GVariant* target, gpointer self) {
  auto* bar = static_cast<NativeMenu*>(self);
  const std::string name = g_action_get_name(G_ACTION(action));
  const std::string chosenTarget = g_variant_get_string(target, nullptr);
  // The group is found by the action's name, and then the item by its target.
  for (size_t m = 0; m < bar->menus_.size(); ++m) {
    for (const auto& group : bar->menus_[m]->radios) {
      if (group.name != name) continue;
      for (const auto& [t, index] : group.items) {
        if (t != chosenTarget) continue;
        // The check moves at once; the page's answer (new labels) rebuilds it anyway.
        g_simple_action_set_state(action, g_variant_new_string(t.c_str()));
        bar->chosen(m, index);
        return;
      }
    }
  }
}

}  // namespace tarnwick::gtk
