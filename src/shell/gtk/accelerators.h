#pragma once
// Shortcuts and labels of the menu model in the forms GTK reads.
#include <string>
#include <string_view>

namespace tarnwick::gtk {

// "CmdOrCtrl+Shift+n" (the menu model's form) or "Ctrl+Shift+N" (the form a
// label shows) -> "<Control><Shift>n". "" when a part is not understood, so
// that no wrong key gets bound.
std::string gtkAccelerator(std::string_view accelerator);

struct GtkMenuLabel {
  std::string text;        // for the "label" attribute
  std::string shownAccel;  // for the "accel" attribute: shown, never bound; "" for none
};

// A label of the menu model as a GTK menu shows it. GTK reads "_" as a
// mnemonic marker, so underscores are doubled (a recent file "my_notes.md"
// keeps its name). A shortcut written after a tab ("Undo\tCtrl+Z") moves to
// `shownAccel`: GTK draws it right-aligned like a bound one, where a tab in
// the label would be drawn as a gap.
GtkMenuLabel gtkMenuLabel(std::string_view label);

}  // namespace tarnwick::gtk
