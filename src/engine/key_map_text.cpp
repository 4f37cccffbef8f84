/*
 * Builds the list of keyboard shortcuts by asking the key map itself, so the key assignments are
 * not written down a second time. keyboardShortcutRows tries each mapped key with each modifier
 * combination through shortcutCommand, drops what a simpler combination already says, and groups
 * keys that share a command. keyboardShortcutsMarkdown then prints those rows as one table per
 * section. Only the key names and the command descriptions are kept by hand here, and they have to
 * follow changes to the map.
 */
#include "engine/key_map_text.h"

#include <algorithm>
#include <set>

namespace cdk {
namespace {

// Going through Qt's flags lets keyModifiersFromQt apply its own rules, above all that Ctrl sets
// both command and control.
Qt::KeyboardModifiers qtModifiers(const ShortcutModifiers& m) {
  Qt::KeyboardModifiers q;
  if (m.alt) q |= Qt::AltModifier;
  if (m.ctrl) q |= Qt::ControlModifier;
  if (m.shift) q |= Qt::ShiftModifier;
  return q;
}

// The eight combinations, fewest modifiers first.
std::vector<ShortcutModifiers> allCombinations() {
  // The initialiser order is alt, ctrl, shift, taken from bits 0, 1 and 2.
  std::vector<ShortcutModifiers> out;
  for (int bits = 0; bits < 8; ++bits) out.push_back({bool(bits & 1), bool(bits & 2), bool(bits & 4)});
  // Sorted by modifier count, with ties kept in bit order: none, Alt, Ctrl, Shift, Alt+Ctrl,
  // Alt+Shift, Ctrl+Shift, all three. keyboardShortcutRows relies on this order when it takes the
  // first combination of a section as its base.
  std::stable_sort(out.begin(), out.end(), [](const ShortcutModifiers& a, const ShortcutModifiers& b) {
    return int(a.alt) + a.ctrl + a.shift < int(b.alt) + b.ctrl + b.shift;
  });
  return out;
}

// Alt is tested before Ctrl, as decideKey does, so Alt+Ctrl belongs to the Alt section.
// shortcutSection must keep the same order.
ShortcutModifiers sectionBase(const ShortcutModifiers& m) {
  if (m.alt) return {true, false, false};
  if (m.ctrl) return {false, true, false};
  return {};
}

// The combinations with one modifier fewer that stay in the same section.
std::vector<ShortcutModifiers> oneFewer(const ShortcutModifiers& m) {
  std::vector<ShortcutModifiers> out;
  // The section's own modifier is never dropped, since that would lead into another table.
  // Alt+Ctrl+Shift gives Alt+Shift and Alt+Ctrl, but not Ctrl+Shift; a base combination gives an
  // empty list.
  const ShortcutModifiers base = sectionBase(m);
  if (m.alt && !base.alt) out.push_back({false, m.ctrl, m.shift});
  if (m.ctrl && !base.ctrl) out.push_back({m.alt, false, m.shift});
  if (m.shift) out.push_back({m.alt, m.ctrl, false});
  return out;
}

QString modifierPrefix(const ShortcutModifiers& m) {
  QString p;
  if (m.alt) p += QStringLiteral("Alt+");
  if (m.ctrl) p += QStringLiteral("Ctrl+");
  if (m.shift) p += QStringLiteral("Shift+");
  return p;
}

// Key names hold punctuation that Markdown would read: escape all of it.
QString markdownEscaped(const QString& text) {
  QString out;
  for (QChar c : text) {
    // Markdown lets a backslash escape ASCII punctuation only; before any other character the
    // backslash would be printed. Alt+= becomes Alt\+\=.
    if (c.unicode() < 128 && (c.isPunct() || c.isSymbol())) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

}  // namespace

// The order matters: shortcutSection picks its text by position in this list, and the tables are
// printed in this order.
QStringList shortcutSections() {
  return {QStringLiteral("Keys alone"), QStringLiteral("With Alt"), QStringLiteral("With Ctrl")};
}

QString shortcutSection(const ShortcutModifiers& m) {
  if (m.alt) return shortcutSections()[1];
  if (m.ctrl) return shortcutSections()[2];
  return shortcutSections()[0];
}

// Asks as for a first press, not a repeat, so CueTypedNumber, which only a held Return or Enter
// gives, never gets a row.
KeyCommand shortcutCommand(int mapKeyCode, const ShortcutModifiers& m) {
  return decideKey(mapKeyCode, keyModifiersFromQt(qtModifiers(m)), false);
}

std::vector<int> shortcutKeys() {
  // The set sorts by map key code and drops duplicates. This order decides the order of the keys
  // within a row and of the rows within a combination.
  std::set<int> codes;
  // X11 key codes run from 8 to 255, so trying all of them finds each key the scan code table
  // names without a second list.
  for (uint32_t x11 = 8; x11 < 256; ++x11)
    if (const int code = mapKeyFromX11Keycode(x11); code != mapkey::kNone) codes.insert(code);
  return {codes.begin(), codes.end()};
}

// Needs a name for each code that shortcutKeys can return; a code without one gives an empty
// string, and its row would show the modifiers alone.
QString mapKeyName(int code) {
  using namespace mapkey;
  switch (code) {
    case kA: return QStringLiteral("A");
    case kS: return QStringLiteral("S");
    case kD: return QStringLiteral("D");
    case kF: return QStringLiteral("F");
    case kH: return QStringLiteral("H");
    case kG: return QStringLiteral("G");
    case k1: return QStringLiteral("1");
    case k2: return QStringLiteral("2");
    case k3: return QStringLiteral("3");
    case kEqual: return QStringLiteral("=");
    case kMinus: return QStringLiteral("-");
    case kRightBracket: return QStringLiteral("]");
    case kLeftBracket: return QStringLiteral("[");
    case kReturn: return QStringLiteral("Return");
    case kL: return QStringLiteral("L");
    case kJ: return QStringLiteral("J");
    case kQuote: return QStringLiteral("'");
    case kK: return QStringLiteral("K");
    case kSemicolon: return QStringLiteral(";");
    case kBackslash: return QStringLiteral("\\");
    case kSpace: return QStringLiteral("Space");
    // kDelete is shown as Backspace because that is the PC key mapped to it.
    case kDelete: return QStringLiteral("Backspace");
    case kEscape: return QStringLiteral("Escape");
    case kKeypadPlus: return QStringLiteral("keypad +");
    case kKeypadClear: return QStringLiteral("keypad Clear (Num Lock)");
    case kKeypadEnter: return QStringLiteral("keypad Enter");
    case kKeypadMinus: return QStringLiteral("keypad -");
    case kLeft: return QStringLiteral("Left arrow");
    case kRight: return QStringLiteral("Right arrow");
    case kDown: return QStringLiteral("Down arrow");
    case kUp: return QStringLiteral("Up arrow");
    default: return QString();
  }
}

QString keyCommandDescription(KeyCommand command) {
  switch (command) {
    case KeyCommand::PassOn: return QStringLiteral("nothing");
    case KeyCommand::CueTypedNumber: return QStringLiteral("cue the typed clip number");
    case KeyCommand::CueTypedNumberAndTake:
      // The remark in brackets holds because decidePlain gives a repeat the command without the
      // take.
      return QStringLiteral("cue the typed clip number at once, then take (held down, it takes once)");
    case KeyCommand::ProgramAbort: return QStringLiteral("End All");
    case KeyCommand::SelectNextRoll: return QStringLiteral("cue the next clip");
    case KeyCommand::SelectPreviousRoll: return QStringLiteral("cue the previous clip");
    case KeyCommand::ClearPreview: return QStringLiteral("clear the preview");
    case KeyCommand::ClearTypedNumber: return QStringLiteral("forget the typed clip number");
    case KeyCommand::AppendTypedCharacters:
      // The delay is plain text here, not read from the timer, so a change to one needs a change
      // to the other.
      return QStringLiteral("type a clip number, cued 1.5 s after the last key");
    case KeyCommand::LinkMinus: return QStringLiteral("link duration one step down");
    case KeyCommand::LinkPlus: return QStringLiteral("link duration one step up");
    case KeyCommand::FadeOnTakeMinus: return QStringLiteral("fade-on-take duration one step down");
    case KeyCommand::FadeOnTakePlus: return QStringLiteral("fade-on-take duration one step up");
    case KeyCommand::LoopPlus: return QStringLiteral("loop duration one step up");
    case KeyCommand::LoopMinus: return QStringLiteral("loop duration one step down");
    case KeyCommand::Goto10: return QStringLiteral("go to 10 s before the end of the clip on air");
    case KeyCommand::Goto20: return QStringLiteral("go to 20 s before the end of the clip on air");
    case KeyCommand::Goto30: return QStringLiteral("go to 30 s before the end of the clip on air");
    case KeyCommand::ToggleLoopTemp: return QStringLiteral("temporary loop of the clip on air, on or off");
    case KeyCommand::ToggleLinkTemp: return QStringLiteral("temporary link of the clip on air, on or off");
    case KeyCommand::ToggleFreezeTemp: return QStringLiteral("temporary freeze of the clip on air, on or off");
    case KeyCommand::KillMinus: return QStringLiteral("End All duration one step down");
    case KeyCommand::KillPlus: return QStringLiteral("End All duration one step up");
    case KeyCommand::TakePlus: return QStringLiteral("take duration one step up");
    case KeyCommand::TakeMinus: return QStringLiteral("take duration one step down");
    case KeyCommand::TogglePlay: return QStringLiteral("play or pause the preview");
    case KeyCommand::TogglePlayProgram: return QStringLiteral("play or pause the program");
    case KeyCommand::StepBackwardPreview: return QStringLiteral("step the preview one frame back");
    case KeyCommand::StepBackwardProgram: return QStringLiteral("step the program one frame back");
    case KeyCommand::StepForwardPreview: return QStringLiteral("step the preview one frame forward");
    case KeyCommand::StepForwardProgram: return QStringLiteral("step the program one frame forward");
    case KeyCommand::FastReverse: return QStringLiteral("preview shuttle one rung towards fast reverse");
    case KeyCommand::FastReverseProgram: return QStringLiteral("program shuttle one rung towards fast reverse");
    case KeyCommand::FastForward: return QStringLiteral("preview shuttle one rung towards fast forward");
    case KeyCommand::FastForwardProgram: return QStringLiteral("program shuttle one rung towards fast forward");
    case KeyCommand::GotoMarkOutPreview: return QStringLiteral("go to the mark out of the preview");
    case KeyCommand::GotoMarkOutProgram: return QStringLiteral("go to the mark out of the program");
    case KeyCommand::GotoMarkInPreview: return QStringLiteral("go to the mark in of the preview");
    case KeyCommand::GotoMarkInProgram: return QStringLiteral("go to the mark in of the program");
    case KeyCommand::SetMarkOut: return QStringLiteral("set the mark out of the cued clip");
    case KeyCommand::SetMarkOutProgram: return QStringLiteral("set the mark out of the clip on air");
    case KeyCommand::SetMarkIn: return QStringLiteral("set the mark in of the cued clip");
    case KeyCommand::SetMarkInProgram: return QStringLiteral("set the mark in of the clip on air");
    case KeyCommand::SetPosterFrame: return QStringLiteral("set the poster frame of the cued clip");
  }
  return QString();
}

std::vector<ShortcutRow> keyboardShortcutRows() {
  const std::vector<int> keys = shortcutKeys();
  const std::vector<ShortcutModifiers> combos = allCombinations();
  std::vector<ShortcutRow> rows;
  for (const QString& section : shortcutSections()) {
    // What every other key does in this section: a key that does the same
    // needs no row of its own.
    const ShortcutModifiers base = [&] {
      // The fewest-modifiers-first order makes this the section's base: no modifier, Alt, or Ctrl.
      for (const ShortcutModifiers& m : combos)
        if (shortcutSection(m) == section) return m;
      return ShortcutModifiers{};
    }();
    // kNone has no row in any table, so it yields the default command: AppendTypedCharacters for
    // keys alone, PassOn with Alt or Ctrl.
    const KeyCommand other = shortcutCommand(mapkey::kNone, base);
    for (const ShortcutModifiers& m : combos) {
      if (shortcutSection(m) != section) continue;
      const bool isBase = m == base;
      std::vector<ShortcutRow> here;
      for (int key : keys) {
        const KeyCommand c = shortcutCommand(key, m);
        if (isBase) {
          if (c == other) continue;
        } else {
          // Listed only where every combination with one modifier fewer
          // does something else.
          const auto fewer = oneFewer(m);
          // Alt+Shift+A does the same as Alt+A and is left out, while Alt+Shift+Space differs from
          // Alt+Space and is listed. Alt+Ctrl+Shift+L is listed too, as it differs from both
          // Alt+Shift+L and Alt+Ctrl+L.
          if (std::any_of(fewer.begin(), fewer.end(),
                          [&](const ShortcutModifiers& f) { return shortcutCommand(key, f) == c; }))
            continue;
        }
        // Keys with the same command share a row, placed where the first of them came up: Escape
        // and keypad Clear both end the program and appear together. The search covers this
        // combination only, so rows never mix modifiers.
        auto same = std::find_if(here.begin(), here.end(), [&](const ShortcutRow& r) { return r.command == c; });
        if (same != here.end())
          same->keys.push_back(key);
        else
          here.push_back({section, m, {key}, c});
      }
      rows.insert(rows.end(), here.begin(), here.end());
      // An empty key list stands for any other key. The row closes the base combination, and is
      // left out where other keys are merely passed on.
      if (isBase && other != KeyCommand::PassOn) rows.push_back({section, m, {}, other});
    }
  }
  return rows;
}

namespace {

// name is applied to each key separately, so the commas between keys stay unescaped. It is asIs
// for plain text and markdownEscaped for the table.
QString keysText(const ShortcutRow& row, QString (*name)(const QString&)) {
  if (row.keys.empty()) return name(modifierPrefix(row.modifiers)) + QStringLiteral("any other key");
  QStringList names;
  for (int k : row.keys) names << name(modifierPrefix(row.modifiers) + mapKeyName(k));
  return names.join(QStringLiteral(", "));
}

QString asIs(const QString& s) { return s; }

}  // namespace

QString shortcutKeysText(const ShortcutRow& row) { return keysText(row, asIs); }

QString keyboardShortcutsMarkdown(const QString& intro) {
  // The intro is trimmed but not escaped, so Markdown in it takes effect.
  QString md = intro.trimmed() + QStringLiteral("\n");
  const std::vector<ShortcutRow> rows = keyboardShortcutRows();
  for (const QString& section : shortcutSections()) {
    md += QStringLiteral("\n## %1\n\n| Keys | Action |\n|---|---|\n").arg(section);
    for (const ShortcutRow& r : rows) {
      if (r.section != section) continue;
      // Both values go into a single arg call, which replaces them in one pass, so a percent sign
      // in the first could not be taken for a placeholder. Descriptions are inserted unescaped and
      // must not contain a vertical bar, which would split the table cell.
      md += QStringLiteral("| %1 | %2 |\n").arg(keysText(r, markdownEscaped), keyCommandDescription(r.command));
    }
  }
  return md;
}

}  // namespace cdk
