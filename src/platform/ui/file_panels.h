#pragma once
// Open and save panels (non-native file dialogs, so tests and the legacy tint
// can reach them).
//
// A panel with a parent runs as a sheet on the parent's window (window-modal),
// without one application-modal; either way inside a modal run (see
// Scheduler: default-mode calls wait until it ends).
//
// Tests script the answers: a PanelResponder answers each panel as it begins,
// instead of showing it.

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace cdk {

// Panel result codes: the platform's OK and Cancel.
enum PanelReturn { PanelCancel = 0, PanelOK = 1 };

struct OpenPanelOptions {
  QStringList allowedExtensions{};  // without the dot ("mov", "cdkrx"); empty = any file
  bool allowsMultiple = false;
  bool canChooseDirectories = false;
  bool canChooseFiles = true;
  QString directory{};  // where it starts; empty (or gone) = the user's home
  QString prompt{};     // the accept button's title ("Add", "Choose"); empty = "Open"
  QString title{};
  // Decides, per entry, whether it is listed (a relocation offers only files
  // of the missing clip's name). Folders are always listed. Absent = all.
  std::function<bool(const QString& path)> shouldShow{};
  QColor tint{};  // background of the panel; invalid = the normal look
};

struct OpenPanelResult {
  int code = PanelCancel;
  QStringList paths{};  // absolute, in the order chosen; empty on Cancel
};

struct SavePanelOptions {
  QString allowedExtension = QStringLiteral("cdkrx");  // without the dot; empty = any
  QString directory{};  // where it starts; empty (or gone) = the user's home
  QString name{};    // the proposed file name
  QString prompt{};  // empty = "Save"
  QString title{};
  QColor tint{};
};

struct SavePanelResult {
  int code = PanelCancel;
  QString path{};  // absolute, with the allowed extension; empty on Cancel
};

OpenPanelResult runOpenPanel(const OpenPanelOptions& options, QWidget* parent = nullptr);
SavePanelResult runSavePanel(const SavePanelOptions& options, QWidget* parent = nullptr);

// The path with the extension: "show" -> "show.cdkrx"; a name that already
// ends in it (in any letter case) is kept; an empty extension keeps the path.
QString pathWithExtension(const QString& path, const QString& extension);
// True when path's suffix is one of extensions (letter case ignored), or when
// extensions is empty.
bool hasAllowedExtension(const QString& path, const QStringList& extensions);

// Tests: answers panels as they begin. A save answer's path goes through the
// same extension rule as a person's choice; open answers are passed on as
// given.
struct PanelResponder {
  std::function<OpenPanelResult(const OpenPanelOptions&)> onOpen{};
  std::function<SavePanelResult(const SavePanelOptions&)> onSave{};
};
void setPanelResponder(PanelResponder r);
void clearPanelResponder();
// Panels begun since the responder was set.
QList<OpenPanelOptions> recordedOpenPanels();
QList<SavePanelOptions> recordedSavePanels();

}  // namespace cdk
