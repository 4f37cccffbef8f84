#pragma once
// A program's tint on some of its windows: one background colour and the
// rule that picks the windows that wear it. Installed once, it reaches every
// top-level window as it is about to show (alerts, sheets, open and save
// panels, dialogs), whoever built it, so no call site needs to know.
// A colour a call site gives an alert or panel itself still wins.
// Main thread only.

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace cdk {

class WindowTint {
 public:
  // Given a top-level window about to show: whether it wears the tint.
  using Rule = std::function<bool(const QWidget& window)>;

  // From now on the windows rule picks are tinted colour when they show.
  // An invalid colour or an empty rule takes the tint away (for windows
  // shown from then on).
  static void install(const QColor& colour, Rule rule);
  static void remove();
  static QColor colour();

  // The tint window gets: the colour when the rule picks it, else invalid.
  static QColor tintFor(const QWidget& window);

  // What rules tell windows apart by: an alert's message (the empty text
  // for any other window) and the file-name patterns an open or save panel
  // offers (empty for any other window).
  static QString alertText(const QWidget& window);
  static QStringList panelPatterns(const QWidget& window);
};

}  // namespace cdk
