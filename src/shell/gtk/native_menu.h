#pragma once
// The main window's menu bar as a GMenu with application actions.
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/menu.h"

namespace tarnwick::gtk {

class NativeMenu {
 public:
  // Called on the main thread with (a copy of) the chosen item.
  using Activate = std::function<void(const platform::MenuItem&)>;

  // Main thread, after the application's start-up.
  NativeMenu(GtkApplication* application, Activate activate);
  ~NativeMenu();
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  // The menu bar's model.
  GMenuModel* model() const { return G_MENU_MODEL(bar_); }

  // Main thread: replaces the whole menu bar; true when `model()` is a new
  // object, which a new menu bar widget must then show. A menu whose items
  // did not change is left as it is (an open one stays open) and a changed
  // one is refilled in place. Only a change of the menus' titles makes a new
  // model: GTK 4.8's menu bar widget keeps what it built for the items taken
  // out of its model, so refilling the bar itself costs more every time.
  // Every target refers to the item table of the menu it belongs to, so a
  // click on a menu that was just rebuilt never runs another item.
  bool set(const platform::MenuBar& bar);

 private:
  // A run of checkable items: one stateful action whose state is the target
  // of the checked item ("" when none is checked, so all show unchecked).
  struct RadioGroup {
    std::string name;                                   // "radio-2-0": menu 2, group 0
    std::vector<std::pair<std::string, size_t>> items;  // target -> item index
  };
  // One menu of the bar and what its actions refer to.
  struct Menu {
    GMenu* model = nullptr;
    platform::MenuItem source;              // as last set, to see whether it changed
    std::vector<platform::MenuItem> items;  // by index, the targets of "app.menu"
    std::deque<RadioGroup> radios;          // stays put while groups are added
    std::vector<std::string> accels;        // detailed action names holding a shortcut
  };

  void clear(Menu& menu);
  void fill(size_t m, GMenu* into, const std::vector<platform::MenuItem>& items);
  GMenuItem* entry(size_t m, const platform::MenuItem& item, size_t index, RadioGroup* group);
  void chosen(size_t m, size_t index);
  void bindShortcut(Menu& menu, const std::string& detailedAction, const std::string& accelerator);

  static void onItem(GSimpleAction*, GVariant* target, gpointer self);
  static void onRadio(GSimpleAction* action, GVariant* target, gpointer self);

  GtkApplication* app_;
  Activate activate_;
  GMenu* bar_;
  std::vector<std::unique_ptr<Menu>> menus_;
};

}  // namespace tarnwick::gtk
