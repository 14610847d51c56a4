/*
 * Converts the menu model's shortcuts and labels into the strings GTK menus read. gtkAccelerator
 * splits a shortcut on '+', maps every part but the last through the modifier table and the last
 * through the key tables, and returns "" as soon as any part is not understood. gtkMenuLabel
 * doubles underscores in the label text and passes any shortcut written after a tab through
 * gtkAccelerator. All word lookups ignore ASCII case.
 */
#include "shell/gtk/accelerators.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace tarnwick::gtk {
namespace {

// Each char goes through unsigned char because std::tolower on a negative char is undefined.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Modifier words of both notations; the GTK modifier or "" for none.
std::string_view modifier(std::string_view word) {
  // Both the command and the control words map to <Control>, so a shortcut written as "Cmd+S" or
  // "Ctrl+S" binds the same key here.
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
      {"ctrl", "<Control>"},      {"control", "<Control>"},
      {"cmd", "<Control>"},       {"command", "<Control>"},
      {"shift", "<Shift>"},       {"alt", "<Alt>"},
      {"option", "<Alt>"},        {"super", "<Super>"},
      {"win", "<Super>"},         {"meta", "<Super>"},
  };
  const std::string w = lower(word);
  // A linear scan; a word missing from the table returns "", which the caller treats as a failure.
  for (auto [name, gtk] : table)
    if (w == name) return gtk;
  return {};
}

// The GTK key name, or "" when the key is not one we know.
std::string key(std::string_view word) {
  // A single character is matched exactly: letters are lowercased ("N" gives "n"), digits stay as
  // they are, and punctuation takes its GTK name.
  if (word.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(word[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    static const std::pair<char, std::string_view> punctuation[] = {
        {',', "comma"},       {'.', "period"},      {'-', "minus"},        {'=', "equal"},
        {'+', "plus"},        {'/', "slash"},       {'\\', "backslash"},   {';', "semicolon"},
        {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'`', "grave"},
    };
    for (auto [ch, name] : punctuation)
      if (word[0] == ch) return std::string(name);
    // A single character that is neither alphanumeric nor in the table gives "".
    return {};
  }
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"enter", "Return"},        {"return", "Return"}, {"esc", "Escape"},
      {"escape", "Escape"},       {"tab", "Tab"},       {"space", "space"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},         {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},   {"plus", "plus"},
  };
  const std::string w = lower(word);
  for (auto [name, gtk] : named)
    if (w == name) return std::string(gtk);
  // F1 .. F24
  if (w.size() >= 2 && w.size() <= 3 && w[0] == 'f' &&
      std::all_of(w.begin() + 1, w.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int n = std::stoi(w.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return {};
}

}  // namespace

std::string gtkAccelerator(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Splitting "CmdOrCtrl++" works like this: the first '+' at 9 ends "CmdOrCtrl", then a '+' at
  // the start of a part is taken as the key, giving "+", which key() maps to "plus". A trailing
  // "Ctrl+" leaves only "Ctrl", which is not a key, so the result is "".
  while (start < accelerator.size()) {
    size_t plus = accelerator.find('+', start);
    // "CmdOrCtrl++": the last "+" is the key itself.
    if (plus == start) plus = accelerator.find('+', start + 1);
    if (plus == std::string_view::npos) plus = accelerator.size();
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return {};
  std::string mods;
  // Every part except the last must be a modifier. Duplicates are written once, so "Ctrl+Cmd+s"
  // becomes "<Control>s".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view m = modifier(parts[i]);
    if (m.empty()) return {};
    if (mods.find(m) == std::string::npos) mods += m;
  }
  std::string k = key(parts.back());
  if (k.empty()) return {};
  return mods + k;
}

GtkMenuLabel gtkMenuLabel(std::string_view label) {
  GtkMenuLabel out;
  std::string_view text = label;
  // Only the first tab splits the label. A shortcut after it that cannot be parsed leaves
  // shownAccel empty, and the label text is still kept.
  if (size_t tab = label.find('\t'); tab != std::string_view::npos) {
    text = label.substr(0, tab);
    out.shownAccel = gtkAccelerator(label.substr(tab + 1));
  }
  for (char c : text) {
    // Each '_' is written twice, so "my_notes.md" becomes "my__notes.md".
    if (c == '_') out.text += '_';
    out.text += c;
  }
  return out;
}

}  // namespace tarnwick::gtk
