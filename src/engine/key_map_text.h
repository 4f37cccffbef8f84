#pragma once
// The keyboard map told as a document: the rows of the keyboard shortcuts
// guide are read off the map itself (decideKey over every key it names and
// every combination of Alt, Ctrl and Shift), so the guide says what the keys
// do in this build.

#include "engine/key_map.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace cdk {

// Modifier keys as the operator presses them.
struct ShortcutModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  friend bool operator==(const ShortcutModifiers&, const ShortcutModifiers&) = default;
};

// One line of the guide: these keys with these modifiers give command. A row
// with no keys stands for every other key of its section.
struct ShortcutRow {
  QString section;  // "Keys alone", "With Alt", "With Ctrl"
  ShortcutModifiers modifiers;
  std::vector<int> keys;  // map key codes
  KeyCommand command = KeyCommand::PassOn;
};

// The sections in the guide's order, and the section a combination falls in
// (Alt decides first, as in the map).
QStringList shortcutSections();
QString shortcutSection(const ShortcutModifiers& m);

// What the map does for a map key with these modifiers (a key press, not a
// repeat).
KeyCommand shortcutCommand(int mapKeyCode, const ShortcutModifiers& m);

// Every map key code a keyboard can produce, in the map's order.
std::vector<int> shortcutKeys();
// "A", "Return", "keypad Enter", "Left arrow", "\\"...; empty for a code the
// map does not name.
QString mapKeyName(int mapKeyCode);
// What a command does, in the guide's words.
QString keyCommandDescription(KeyCommand command);

// The rows: for each section, one row per command of the section's own
// modifiers, then one per combination with more modifiers where that changes
// what the key does (a combination not listed does what the listed one with
// the most of its modifiers does). Keys giving the same command share a row.
std::vector<ShortcutRow> keyboardShortcutRows();
// "Alt+Shift+L", or "Return, keypad Enter"; "any other key" for a row
// without keys.
QString shortcutKeysText(const ShortcutRow& row);

// The guide in Markdown: intro (Markdown, as it stands) and one table per
// section.
QString keyboardShortcutsMarkdown(const QString& intro);

}  // namespace cdk
