#pragma once
// Sheets and alerts.
//
// A sheet is a dialog begun on a window and run in the application's modal
// loop on that window (window-modal); its actions set the caller's answer
// field, end the sheet and stop the modal loop, and the caller reads the
// answer after runSheet() returns. While it runs, default-mode deferred calls
// are held (see Scheduler); common-mode ones go on.
//
// Tests script the answers: a responder installed with setResponder() is
// called for each sheet and alert as it begins, instead of waiting for a
// person.

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class QDialog;

namespace cdk {

struct AlertSpec {
  QString message{};          // the bold first line
  QString informativeText{};  // the smaller text under it
  QStringList buttons{};      // left to right as read: first is the default; empty = {"OK"}
  QColor tint{};              // background of the alert; invalid = the normal look
};

// Alert answers: the platform's first/second/third button codes.
enum AlertReturn { AlertFirstButton = 1000, AlertSecondButton = 1001, AlertThirdButton = 1002 };

class SheetRunner {
 public:
  // Begins sheet on parent (window-modal), runs the modal loop until
  // endSheet(sheet) is called (from one of the sheet's actions), then orders
  // the sheet out. A sheet begun with modal == false runs no modal loop and
  // holds nothing back: the call returns at once.
  static void runSheet(QDialog* sheet, QWidget* parent, bool modal = true);
  // Ends the sheet's modal run (the sheet's actions call it after setting
  // their answer).
  static void endSheet(QDialog* sheet, int returnCode = 0);

  // Runs an alert modally (application-modal when parent is null, as a sheet
  // otherwise) and returns the AlertReturn of the button pressed.
  static int runAlert(const AlertSpec& alert, QWidget* parent = nullptr);
  // Begins an alert as a sheet with no handler: it shows and the call returns.
  static void beginAlert(const AlertSpec& alert, QWidget* parent);

  // True while sheet is begun and not ended (modal or not).
  static bool isSheetRunning(const QDialog* sheet);
  // Modal sheet runs active now (nested sheets count each).
  static int modalDepth();

  // Gives w the background tint (the legacy program's alerts, sheets and
  // panels); an invalid colour leaves w as it is.
  static void applyTint(QWidget* w, const QColor& tint);
  // Whether applyTint gave w a tint.
  static bool isTinted(const QWidget* w);

  // The answer of the alert's button at index (AlertFirstButton + index).
  static int alertReturnForIndex(int index) { return AlertFirstButton + index; }

  // Where the sheets of a window go (the window delegate's say in it): the
  // positioner is given the window and the sheet's proposed frame, in
  // global coordinates, as each sheet begins, and answers the frame to use.
  // An empty function removes the window's positioner.
  using SheetPositioner = std::function<QRect(QWidget* window, const QRect& proposed)>;
  static void setSheetPositioner(QWidget* window, SheetPositioner positioner);

  // Tests: a responder that answers sheets and alerts as they begin. While
  // one is set, nothing is shown: a sheet is placed on its parent and handed
  // to onSheet (absent: it ends with 0); an alert is recorded and answered by
  // onAlert (absent: AlertFirstButton). Modal runs still hold default-mode
  // calls for as long as the responder acts.
  struct Responder {
    // Called when a sheet begins; it acts on the sheet (sets the answer,
    // calls endSheet). If it does not end the sheet, the sheet ends with 0.
    std::function<void(QDialog* sheet)> onSheet{};
    // Returns the AlertReturn to answer; the alert is recorded either way.
    std::function<int(const AlertSpec& alert)> onAlert{};
  };
  static void setResponder(Responder r);
  static void clearResponder();
  // Every alert run or begun since the responder was set (tests read these).
  static QList<AlertSpec> recordedAlerts();
  static void clearRecordedAlerts();
};

}  // namespace cdk
