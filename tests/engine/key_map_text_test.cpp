// The keyboard shortcuts guide is read off the keyboard map: read back as an
// operator reads it, every key with every modifier combination must do what
// the map does.
#include "engine/key_map_text.h"

#include <gtest/gtest.h>

#include <set>

using namespace cdk;

namespace {

std::vector<ShortcutModifiers> combinations() {
  std::vector<ShortcutModifiers> out;
  for (int bits = 0; bits < 8; ++bits) out.push_back({bool(bits & 1), bool(bits & 2), bool(bits & 4)});
  return out;
}

bool subsetOf(const ShortcutModifiers& a, const ShortcutModifiers& b) {
  return (!a.alt || b.alt) && (!a.ctrl || b.ctrl) && (!a.shift || b.shift);
}

int count(const ShortcutModifiers& m) { return int(m.alt) + m.ctrl + m.shift; }

QString comboText(const ShortcutModifiers& m) {
  return QStringLiteral("%1%2%3").arg(m.alt ? "Alt+" : "", m.ctrl ? "Ctrl+" : "", m.shift ? "Shift+" : "");
}

// What the guide says the key does with these modifiers: the row of its
// section naming the key with the most of the pressed modifiers, else the
// section's "any other key" row, else nothing.
KeyCommand readGuide(const std::vector<ShortcutRow>& rows, int key, const ShortcutModifiers& pressed,
                     QString* why) {
  const QString section = shortcutSection(pressed);
  const ShortcutRow* best = nullptr;
  bool tie = false;
  for (const ShortcutRow& r : rows) {
    if (r.section != section || !subsetOf(r.modifiers, pressed)) continue;
    if (std::find(r.keys.begin(), r.keys.end(), key) == r.keys.end()) continue;
    if (!best || count(r.modifiers) > count(best->modifiers)) {
      best = &r;
      tie = false;
    } else if (count(r.modifiers) == count(best->modifiers)) {
      tie = true;
    }
  }
  if (tie) *why = QStringLiteral("two rows of the same weight");
  if (best) return best->command;
  for (const ShortcutRow& r : rows)
    if (r.section == section && r.keys.empty() && subsetOf(r.modifiers, pressed)) return r.command;
  return KeyCommand::PassOn;
}

}  // namespace

TEST(KeyboardShortcutsGuide, SaysWhatTheMapDoesForEveryKeyAndModifiers) {
  const std::vector<ShortcutRow> rows = keyboardShortcutRows();
  std::vector<int> keys = shortcutKeys();
  keys.push_back(mapkey::kNone);  // a key the map does not name (a digit, a letter)
  for (int key : keys) {
    for (const ShortcutModifiers& m : combinations()) {
      QString why;
      const KeyCommand said = readGuide(rows, key, m, &why);
      EXPECT_EQ(said, shortcutCommand(key, m))
          << qPrintable(comboText(m) + (key == mapkey::kNone ? QStringLiteral("other key") : mapKeyName(key)));
      EXPECT_TRUE(why.isEmpty()) << qPrintable(why);
    }
  }
}

TEST(KeyboardShortcutsGuide, NamesEveryKeyAndEveryCommandTheKeysReach) {
  std::set<KeyCommand> reached, listed;
  for (int key : shortcutKeys()) {
    EXPECT_FALSE(mapKeyName(key).isEmpty()) << "map key " << key;
    for (const ShortcutModifiers& m : combinations()) reached.insert(shortcutCommand(key, m));
  }
  reached.erase(KeyCommand::PassOn);
  for (const ShortcutRow& r : keyboardShortcutRows()) {
    listed.insert(r.command);
    EXPECT_FALSE(keyCommandDescription(r.command).isEmpty());
  }
  EXPECT_EQ(reached, listed);
  EXPECT_GE(reached.size(), 35u) << "the map's commands, less the key repeat's";
}

TEST(KeyboardShortcutsGuide, MarkdownLines) {
  const QString md = keyboardShortcutsMarkdown("# Keys\n\nIntro.");
  EXPECT_TRUE(md.startsWith("# Keys\n\nIntro.\n"));
  struct Case {
    const char* line;
  };
  const Case present[] = {
      {"| Return, keypad Enter | cue the typed clip number at once, then take (held down, it takes once) |"},
      {"| Escape, keypad Clear \\(Num Lock\\) | End All |"},
      {"| any other key | type a clip number, cued 1.5 s after the last key |"},
      {"| Alt\\+L | temporary loop of the clip on air, on or off |"},
      {"| Alt\\+Shift\\+L | temporary link of the clip on air, on or off |"},
      {"| Alt\\+Ctrl\\+Shift\\+L | temporary freeze of the clip on air, on or off |"},
      {"| Alt\\+1 | go to 10 s before the end of the clip on air |"},
      {"| Alt\\+Shift\\+Space | play or pause the program |"},
      {"| Ctrl\\+\\\\ | set the poster frame of the cued clip |"},
      {"| Ctrl\\+Shift\\+\\] | set the mark out of the clip on air |"},
  };
  for (const Case& c : present) EXPECT_TRUE(md.contains(QString::fromUtf8(c.line))) << c.line;
  // Shift changes nothing here: no rows of their own.
  for (const char* absent : {"| Shift\\+Return", "| Alt\\+Shift\\+A |", "| Alt\\+Ctrl\\+L |", "| Ctrl\\+Shift\\+\\\\ |"})
    EXPECT_FALSE(md.contains(QString::fromUtf8(absent))) << absent;
  for (const QString& section : shortcutSections())
    EXPECT_TRUE(md.contains("\n## " + section + "\n\n| Keys | Action |\n|---|---|\n")) << qPrintable(section);
}
