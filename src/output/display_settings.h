#pragma once
// The shape of the program output, as the operator sets it.
//
// With an external program output its aspect ratio is the output screen's:
// the display configuration sheet switches that screen to another of its
// modes (the X server keeps the mode after the program quits) and the show
// records the screen's new pixel size; the screen-change notice that
// follows rebuilds the program output on the new mode. With an internal
// output the operator types the ratio into the aspect sheet. The program
// settings sheet switches screen 1 to its best mode for a typed width and
// height at 60 Hz.
//
// The Display records follow every build of the outputs (the screen list
// the display set-up last loaded); the mode list is the selected screen's
// modes sorted by width.

#include "output/display_records.h"
#include "output/display_sheets.h"

#include <QObject>
#include <QPointer>
#include <QStandardItemModel>

#include <memory>
#include <optional>

namespace cdk {

class ProgramDisplays;
class DisplayHost;

class DisplaySettings : public QObject {
  Q_OBJECT
 public:
  DisplaySettings(ProgramDisplays& displays, DisplayHost& host, QObject* parent = nullptr);
  ~DisplaySettings() override;

  // --- outputScreenController: one Display per screen
  const QList<DisplayPtr>& outputScreens() const { return screens_; }
  int outputScreenSelection() const { return screenSelection_; }
  // A new selection lists that screen's modes (none selected) and marks its
  // current mode.
  void setOutputScreenSelection(int index);
  // --- outputScreenModeController: the selected screen's modes by width
  const QList<DisplayModePtr>& outputScreenModes() const { return modes_; }
  int outputScreenModeSelection() const { return modeSelection_; }
  void setOutputScreenModeSelection(int index);
  // Sorts the mode list anew (a click on a column of the mode table) and
  // marks the current mode in its new place.
  void sortModes(int column, Qt::SortOrder order);

  DisplayPtr currentOutputScreen() const { return currentOutputScreen_; }
  DisplayModePtr currentOutputScreenMode() const { return currentOutputScreenMode_; }
  // The mode table's red row: the current mode's row in the mode list.
  std::optional<int> highlightRedRow() const { return highlightRow_; }

  // The sheets (made on first use, parented to the show window).
  DisplayConfigurationWindow* displayConfigurationWindow();
  DisplayModeConfigTable* displayModeTable() { return displayConfigurationWindow()->modeTable(); }
  MonitorAspectWindow* monitorAspectWindow();
  ProgramSetupWindow* programSetupWindow();

  // --- the operations
  // The sheet that fits the output: the display configuration for an
  // external output, the aspect sheet for an internal one.
  void overrideAspectRatio();
  // Switches the selected screen to the selected mode; nothing when no mode
  // is selected. A refused switch is reported; either way the red row
  // follows the screen's real mode and the show records its pixel size.
  void setDisplayModeToSelected();
  // Marks the selected screen's current mode (the last row of that mode).
  void setDisplayModeTableHighlightRow();
  void openProgramSettingsSheet();
  // Screen 1 to its best mode for width x height at 60 Hz.
  void setToResolution(int width, int height);
  void displayAspectChangedAlert();

  // The Display records made again from the display set-up's screen list.
  void loadDisplays();

 private:
  void listModesOfSelectedScreen();
  void reportRefusedSwitch(const Display& display, const DisplayMode& mode, QWidget* over);
  QWidget* window() const;

  ProgramDisplays& displays_;
  DisplayHost& host_;
  QList<DisplayPtr> screens_;
  int screenSelection_ = -1;
  QList<DisplayModePtr> modes_;
  int modeSelection_ = -1;
  int sortColumn_ = DisplayModeTableModel::ResolutionColumn;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  DisplayPtr currentOutputScreen_;
  DisplayModePtr currentOutputScreenMode_;
  std::optional<int> highlightRow_;
  QPointer<DisplayConfigurationWindow> configuration_;
  QPointer<MonitorAspectWindow> aspect_;
  QPointer<ProgramSetupWindow> setup_;
  QStandardItemModel screenModel_;
  DisplayModeTableModel modeModel_;
  bool syncing_ = false;
};

}  // namespace cdk
