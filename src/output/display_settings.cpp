/*
 * Keeps the list of screens and modes behind the output sheets and carries out what the operator
 * chooses in them. A rebuild of the outputs reloads the screens, which relists the selected
 * screen's modes, sorts them and looks up the row of the mode in use. Selections are held as
 * indexes into screens_ and modes_, with -1 for none, and are mirrored in the tables while
 * syncing_ keeps the tables' signals from writing back. Switching goes through DisplayModeSource,
 * and the size the screen then reports is written to the show.
 */
#include "output/display_settings.h"

#include "engine/cdk_video_view.h"
#include "output/program_displays.h"
#include "platform/log/log.h"
#include "platform/ui/sheet_runner.h"
#include "records/show.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>

#include <algorithm>

namespace cdk {

namespace {

constexpr double kProgramRefreshRate = 60.0;
// Asked of the best-mode choice: millions of colours.
constexpr int kProgramBitsPerPixel = 32;

}  // namespace

DisplaySettings::DisplaySettings(ProgramDisplays& displays, DisplayHost& host, QObject* parent)
    : QObject(parent), displays_(displays), host_(host) {
  // Every build of the outputs loads the screen list again; the records
  // follow it, and an external output has its current mode marked.
  connect(&displays_, &ProgramDisplays::programViewChanged, this, [this] {
    // The records come first: the highlight looks for the current mode among the modes just
    // listed.
    loadDisplays();
    if (displays_.externalDisplayPresent()) setDisplayModeTableHighlightRow();
  });
}

// The sheets are children of the show window, which may have deleted them already; the QPointers
// are then null and delete does nothing. Sheets still alive go here, before the two item models
// their tables use are destroyed as members.
DisplaySettings::~DisplaySettings() {
  delete configuration_.data();
  delete aspect_.data();
  delete setup_.data();
}

QWidget* DisplaySettings::window() const { return host_.mainWindow(); }

void DisplaySettings::loadDisplays() {
  screens_.clear();
  for (const ScreenRecord& r : displays_.outputScreens()) {
    auto d = std::make_shared<Display>();
    d->setScreen(r);
    screens_.append(d);
  }
  // clear() drops the header labels along with the rows, so they are set again each time.
  screenModel_.clear();
  screenModel_.setHorizontalHeaderLabels({tr("Screen"), tr("Size")});
  for (const DisplayPtr& d : std::as_const(screens_)) {
    const QRect g = d->info().geometry;
    screenModel_.appendRow({new QStandardItem(QString::number(d->number())),
                            new QStandardItem(QStringLiteral("%1 x %2").arg(g.width()).arg(g.height()))});
  }
  const int sel = displays_.outputScreenSelection();
  // A selection outside the new list becomes none: with one screen left, a selection of 1 turns
  // into -1.
  screenSelection_ = sel >= 0 && sel < screens_.size() ? sel : -1;
  currentOutputScreen_ = screenSelection_ >= 0 ? screens_[screenSelection_] : nullptr;
  currentOutputScreenMode_.reset();
  listModesOfSelectedScreen();
}

void DisplaySettings::setOutputScreenSelection(int index) {
  screenSelection_ = index >= 0 && index < screens_.size() ? index : -1;
  listModesOfSelectedScreen();
  setDisplayModeTableHighlightRow();
}

// Starts from the display's own order and applies the column and order last chosen, so a header
// click outlasts a change of screen. modes_ is a separate list, and sorting it leaves the
// Display's list as it was.
void DisplaySettings::listModesOfSelectedScreen() {
  modes_ = screenSelection_ >= 0 ? screens_[screenSelection_]->modes() : QList<DisplayModePtr>{};
  modeSelection_ = -1;
  sortModes(sortColumn_, sortOrder_);
}

void DisplaySettings::sortModes(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  auto key = [column](const DisplayModePtr& m) -> std::tuple<double, double> {
    switch (column) {
      case DisplayModeTableModel::AspectColumn: return {m->height() > 0 ? double(m->width()) / m->height() : 0, 0};
      case DisplayModeTableModel::RefreshColumn: return {m->refreshRate(), 0};
      case DisplayModeTableModel::ColorsColumn: return {double(m->depth()), 0};
      case DisplayModeTableModel::ErrorColumn: return {m->isValid() ? 0 : 1, 0};
      default: return {double(m->width()), 0};  // the list's own order: by width
    }
  };
  // Stable: modes of one width keep the display's order.
  std::stable_sort(modes_.begin(), modes_.end(), [&](const DisplayModePtr& a, const DisplayModePtr& b) {
    // Descending swaps the operands instead of reversing the result, so ties keep their previous
    // order both ways. That order is the one modes_ had before this call: sorting by refresh and
    // then by width leaves each width ordered by refresh.
    return order == Qt::AscendingOrder ? key(a) < key(b) : key(b) < key(a);
  });
  // Both are row numbers of the old order and mean nothing now. The red row is looked up again at
  // the end and stays empty if the current mode is not found.
  modeSelection_ = -1;
  highlightRow_.reset();
  modeModel_.setModes(modes_);
  if (configuration_) {
    // Clearing the table may emit selectionChanged; with syncing_ set the handler ignores it.
    syncing_ = true;
    configuration_->modeTable()->clearSelection();
    syncing_ = false;
    configuration_->modeTable()->setHighlightRedRow(std::nullopt);
  }
  // The sort order changed: the current mode has a new row.
  setDisplayModeTableHighlightRow();
}

// Selects a mode from code and shows it in the table if the sheet exists. An index outside the
// list selects nothing. While syncing_ is set only modeSelection_ changes, so callers must lower
// the flag first if the table is to follow.
void DisplaySettings::setOutputScreenModeSelection(int index) {
  modeSelection_ = index >= 0 && index < modes_.size() ? index : -1;
  if (!configuration_ || syncing_) return;
  syncing_ = true;
  if (modeSelection_ < 0)
    configuration_->modeTable()->clearSelection();
  else
    configuration_->modeTable()->selectRow(modeSelection_);
  syncing_ = false;
}

// Built on first use and kept; if the show window takes the sheet down with it, the QPointer turns
// null and the next call builds another. The models outlive each sheet because they belong to this
// object.
DisplayConfigurationWindow* DisplaySettings::displayConfigurationWindow() {
  if (configuration_) return configuration_;
  configuration_ = new DisplayConfigurationWindow(window());
  // Models go in before the connections below: setModel gives a view a new selection model, and a
  // connection made to an earlier one would hear nothing.
  configuration_->screenTable()->setModel(&screenModel_);
  configuration_->modeTable()->setModel(&modeModel_);
  // The view must not sort by itself, since modeSelection_ and highlightRow_ are indexes into
  // modes_. Header clicks go to sortModes instead, which reorders modes_ and the model together.
  configuration_->modeTable()->setSortingEnabled(false);
  connect(configuration_->screenTable()->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncing_) return;
    const QModelIndexList rows = configuration_->screenTable()->selectionModel()->selectedRows();
    setOutputScreenSelection(rows.isEmpty() ? -1 : rows.last().row());
  });
  connect(configuration_->modeTable()->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncing_) return;
    const QModelIndexList rows = configuration_->modeTable()->selectionModel()->selectedRows();
    modeSelection_ = rows.isEmpty() ? -1 : rows.last().row();
  });
  auto* header = configuration_->modeTable()->horizontalHeader();
  header->setSectionsClickable(true);
  // The current mode may have been found before this table existed.
  configuration_->modeTable()->setHighlightRedRow(highlightRow_);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    // Only a click on the column already sorted upwards turns it downwards. The list starts
    // ascending by resolution, so a first click on Resolution gives descending, and a first click
    // on Aspect gives ascending.
    sortModes(column, column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                 : Qt::AscendingOrder);
  });
  return configuration_;
}

MonitorAspectWindow* DisplaySettings::monitorAspectWindow() {
  if (!aspect_) aspect_ = new MonitorAspectWindow(window());
  return aspect_;
}

ProgramSetupWindow* DisplaySettings::programSetupWindow() {
  if (!setup_) {
    setup_ = new ProgramSetupWindow(window());
    setup_->setResolutionHandler([this](int w, int h) { setToResolution(w, h); });
  }
  return setup_;
}

void DisplaySettings::overrideAspectRatio() {
  if (displays_.externalDisplayPresent()) {
    DisplayConfigurationWindow* sheet = displayConfigurationWindow();
    // The selection handler would list the modes anew for a screen that is already listed, so it
    // is held off here.
    syncing_ = true;
    if (screenSelection_ >= 0)
      sheet->screenTable()->selectRow(screenSelection_);
    else
      sheet->screenTable()->clearSelection();
    // Lowered before the next call, which would otherwise leave the mode table's old selection
    // standing.
    syncing_ = false;
    // Each opening starts without a chosen mode, so OK alone switches nothing.
    setOutputScreenModeSelection(-1);
    sheet->modeTable()->setHighlightRedRow(highlightRow_);
    sheet->modeTable()->scrollToCurrent();
    // The sheet is reused; without this an Accepted from an earlier run could be read as the
    // answer to this one.
    sheet->setResult(QDialog::Rejected);
    SheetRunner::runSheet(sheet, window());
    if (sheet->result() == QDialog::Accepted) setDisplayModeToSelected();
    return;
  }
  Show* show = host_.show();
  if (!show) return;
  MonitorAspectWindow* sheet = monitorAspectWindow();
  sheet->setOriginalAspectRatio(show->aspectRatio());
  SheetRunner::runSheet(sheet, window());
  const std::optional<float> a = sheet->updatedAspectRatio();
  if (!a) return;
  // The ratio is height / width, the inverse of what the operator types: 0.5625 stands for 16:9.
  // Both views get the same value the show stores, and either may be null.
  show->setAspectRatio(*a);
  host_.markShowChanged();
  for (CDKVideoView* v : {displays_.previewVideoView(), displays_.programVideoView()}) {
    if (!v) continue;
    v->setHeightFactor(*a);
    v->globalFrameDidChange();
  }
}

// Tries the switch, then records what the screen reports afterwards instead of what was asked for.
// The two local pointers keep their records alive even if the lists are rebuilt meanwhile.
void DisplaySettings::setDisplayModeToSelected() {
  const DisplayPtr d = screenSelection_ >= 0 ? screens_.value(screenSelection_) : nullptr;
  const DisplayModePtr m = modeSelection_ >= 0 ? modes_.value(modeSelection_) : nullptr;
  // OK with no mode chosen is a cancel.
  if (!d || !m) return;
  // Set before the outcome is known; after a refusal the highlight call below puts
  // currentOutputScreenMode_ back to the mode the screen reports, provided it is in the list.
  currentOutputScreen_ = d;
  currentOutputScreenMode_ = m;
  DisplayModeSource& source = DisplayModeSource::main();
  if (!source.switchToMode(d->displayID(), m->mode())) reportRefusedSwitch(*d, *m, window());
  // The red row shows what the screen really shows now.
  setDisplayModeTableHighlightRow();
  const QSize size = source.pixelSize(d->displayID());
  Show* show = host_.show();
  // An empty size means the screen's size is not known, and an equal one is no change; in both
  // cases the show is not marked as changed.
  if (show && size.width() > 0 && size.height() > 0 &&
      (show->verticalResolution() != size.height() || show->horzontalResolution() != size.width())) {
    show->setVerticalResolution(size.height());
    show->setHorzontalResolution(size.width());
    host_.markShowChanged();
  }
  // The screen-change notice that follows a switch rebuilds the outputs.
}

// Finds the row by mode number, not by size or rate. If rows 3 and 4 both carry the current
// number, row 4 is marked. Without a screen, a reported mode or a match it returns with the old
// row in place, which is why sortModes clears the row beforehand.
void DisplaySettings::setDisplayModeTableHighlightRow() {
  const DisplayPtr d = screenSelection_ >= 0 ? screens_.value(screenSelection_) : nullptr;
  if (!d) return;
  const std::optional<DisplayModeInfo> current = DisplayModeSource::main().currentMode(d->displayID());
  if (!current) return;
  std::optional<int> row;
  for (int i = 0; i < modes_.size(); ++i) {
    if (modes_[i]->mode() != current->mode) continue;
    currentOutputScreenMode_ = modes_[i];
    row = i;  // a later row of the same mode wins
  }
  if (!row) return;
  highlightRow_ = row;
  if (configuration_) configuration_->modeTable()->setHighlightRedRow(row);
}

void DisplaySettings::openProgramSettingsSheet() {
  ProgramSetupWindow* sheet = programSetupWindow();
  // Index 1 is the second entry of the list; value() gives null when there is only one screen.
  const DisplayPtr screen1 = screens_.value(1);
  sheet->setHasOutputScreen(screen1 != nullptr);
  if (screen1) {
    const QSize size = DisplayModeSource::main().pixelSize(screen1->displayID());
    // With no usable size the fields keep what they held.
    if (size.width() > 0 && size.height() > 0) {
      sheet->setWidth(size.width());
      sheet->setHeight(size.height());
    }
  }
  SheetRunner::runSheet(sheet, window());
}

// Runs while the program settings sheet is open, as its Set handler. It returns quietly when there
// is no second screen or no suitable mode; only a refused switch is reported.
void DisplaySettings::setToResolution(int width, int height) {
  const DisplayPtr screen1 = screens_.value(1);
  if (!screen1 || width <= 0 || height <= 0) return;
  DisplayModeSource& source = DisplayModeSource::main();
  const std::optional<DisplayModeInfo> best =
      bestModeFor(source.modes(screen1->displayID()), width, height, kProgramRefreshRate, kProgramBitsPerPixel);
  if (!best) return;
  if (source.switchToMode(screen1->displayID(), best->mode)) return;
  DisplayMode m;
  m.setModeDictionary(*best);
  // The alert goes over the settings sheet while that is running, otherwise over the show window.
  QWidget* over = setup_ && SheetRunner::isSheetRunning(setup_) ? static_cast<QWidget*>(setup_.data()) : window();
  reportRefusedSwitch(*screen1, m, over);
}

// Logs the refusal and tells the operator in the same words, for instance "Screen 1 could not be
// switched to 1920 x 1080 at 59.94 Hz."
void DisplaySettings::reportRefusedSwitch(const Display& display, const DisplayMode& mode, QWidget* over) {
  const QString what = tr("Screen %1 could not be switched to %2 at %3 Hz.")
                           .arg(display.number())
                           .arg(mode.resolution())
                           .arg(mode.refreshRate(), 0, 'f', 2);
  log::console(QStringLiteral("Display mode refused: ") + what);
  AlertSpec alert;
  alert.message = tr("The display mode could not be changed.");
  alert.informativeText = what + QLatin1Char(' ') + tr("The screen keeps its mode.");
  alert.buttons = {tr("Okay")};
  SheetRunner::beginAlert(alert, over);
}

void DisplaySettings::displayAspectChangedAlert() {
  AlertSpec alert;
  alert.message = QStringLiteral("Aspect ratio has changed!");
  alert.informativeText = QStringLiteral("Check geometry settings or reset display settings.");
  alert.buttons = {QStringLiteral("Okay")};
  SheetRunner::beginAlert(alert, window());
}

}  // namespace cdk
