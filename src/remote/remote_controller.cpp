/*
 * Lets the operator put a show under one remote mode at a time: none, UDP, TCP, the KP40
 * controller, or a show-sync server found on the network. Choosing a row in the set-up sheet leads
 * to popUpDidChange(), which leaves the old mode and opens the new one's port or resolves the
 * server. Incoming TCP reads and datagrams are queued first and performed from the event loop
 * through processLastMessage(), whose answer goes back to the sender. While a modal run is on they
 * are held and counted, then served one per turn in the order they came. Name, delay, reply port
 * and mode are kept in QSettings, the last two under a rule that can switch this off. Flags such
 * as isKP40_ must be set before a socket is bound, because they decide its port.
 */
#include "remote/remote_controller.h"

#include "platform/discovery/service_discovery.h"
#include "platform/log/log.h"
#include "platform/rpc/show_sync_protocol.h"
#include "platform/net/stream_connection.h"
#include "platform/ui/sheet_runner.h"
#include "remote/kp40_controller.h"
#include "remote/remote_command_target.h"
#include "remote/show_sync_client.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <cmath>

namespace cdk {

namespace {

// The mode is stored as none, upd, tcp or kp40 by popUpDidChange(), or as the text the show-sync
// client signals. setMode() compares against the same spellings, so a change on one side alone
// would stop stored modes from being restored.
constexpr const char* kRemoteModeKey = "remoteMode";
constexpr const char* kRemoteNameKey = "remoteName";
constexpr const char* kRemoteDelayKey = "remoteDelay";
constexpr const char* kPortNumKey = "portNum";

// A stored or typed reply port; anything that is not 1-65535 reads as the
// default port.
quint16 portFromText(const QString& text) {
  // toInt() gives 0 when it fails, so ok is tested before the range. " 8000 " reads as 8000, while
  // "0", "70000", "abc" and an empty text read as the default port.
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok && v >= 1 && v <= 65535 ? quint16(v) : RemoteController::kDefaultReplyPort;
}

// Infinities and NaN are settled before the clamp, since std::clamp would hand a NaN straight
// through. NaN fails the comparison with 0 and so becomes 0, as does minus infinity; plus infinity
// becomes the maximum.
double clampedDelay(double seconds) {
  if (!std::isfinite(seconds)) return seconds > 0 ? RemoteController::kMaxRemoteDelay : 0.0;
  return std::clamp(seconds, 0.0, RemoteController::kMaxRemoteDelay);
}

}  // namespace

// ---- the set-up sheet --------------------------------------------------------

SetupRemoteWindow::SetupRemoteWindow(QWidget* parent) : QDialog(parent) {
  // The sheet makes just its name field; RemoteController::buildInterface() lays it out together
  // with the other controls.
  setWindowTitle(QStringLiteral("Remote Control"));
  nameField_ = new QLineEdit(this);
  nameField_->setObjectName(QStringLiteral("nameField"));
}

// The order matters. committing lets the controller store the typed name and delay first; clearing
// the focus then ends a pending edit, so the field's editingFinished handler still runs, for
// instance for a custom port. sheetDone comes last, so the show is marked edited after its values
// are stored.
void SetupRemoteWindow::done() {
  emit committing();
  if (QWidget* f = focusWidget()) f->clearFocus();
  SheetRunner::endSheet(this);
  hide();
  emit sheetDone();
}

// ---- start-up ----------------------------------------------------------------

namespace {
// Function-local statics are built on first use, so a default can be set from other start-up code
// without depending on initialisation order. The policy is null until one is set.
std::shared_ptr<RemoteCommandPolicy>& defaultCommandPolicy() {
  static std::shared_ptr<RemoteCommandPolicy> policy;
  return policy;
}
RemoteController::Rules& defaultRulesStore() {
  static RemoteController::Rules rules;
  return rules;
}
}  // namespace

// The constructor already acts on the rules (tint, remembered reply port, console logging), so
// they have to be in place before a controller is created.
void RemoteController::setDefaultRules(const Rules& rules) { defaultRulesStore() = rules; }
const RemoteController::Rules& RemoteController::defaultRules() { return defaultRulesStore(); }

void RemoteController::setDefaultCommandPolicy(std::shared_ptr<RemoteCommandPolicy> policy) {
  defaultCommandPolicy() = std::move(policy);
}

// The client is created first because awakeFromNib() passes it the stored name and delay.
// buildInterface() must precede awakeFromNib(), which fills and selects in the widgets built
// there.
RemoteController::RemoteController(RemoteCommandTarget* document, QObject* parent)
    : QObject(parent), document_(document), policy_(defaultCommandPolicy()), rules_(defaultRules()) {
  showSync_ = new ShowSyncClient(document, this);
  if (rules_.tint) showSync_->setAlertTint(rules_.tint);
  connect(showSync_, &ShowSyncClient::statusText, this, [this](const QString& t) { setStatus(t, StatusColor::Label); });
  // This moves the popup row and nothing else: popUpDidChange() does not run, so the client's own
  // signal does not lead back into unregister().
  connect(showSync_, &ShowSyncClient::noControl, this, [this] { setArrayControllerToNone(); });
  // Replaces the none that popUpDidChange() stored when the server row was chosen, and syncs at
  // once because the signal can come long after that method's own saveDefaults().
  connect(showSync_, &ShowSyncClient::remoteModeChosen, this, [this](const QString& mode) {
    if (!rules_.remembersModeAndReplyPort) return;
    QSettings s;
    s.setValue(kRemoteModeKey, mode);
    s.sync();
  });
  buildInterface();
  awakeFromNib();
}

// The client is cleaned up while the labels still exist, as its status signals end in setStatus().
// Pending takes are cancelled before the rest goes. The sheet has no parent and is deleted by
// hand, taking the page and its controls with it.
RemoteController::~RemoteController() {
  showSync_->cleanUp();
  for (auto& take : pendingTakes_) take.cancel();
  // Its pages live in the set-up sheet.
  kp40_.reset();
  if (tcpListenSocket_) tcpListenSocket_->close();
  if (udpSocket_) udpSocket_->close();
  delete setupRemoteWindow_;
  delete networkStatusTextFieldForMainWindow_.data();
}

void RemoteController::buildInterface() {
  setupRemoteWindow_ = new SetupRemoteWindow();
  auto* sheet = setupRemoteWindow_;
  sheet->setObjectName(QStringLiteral("setupRemoteWindow"));

  arrayController_ = new QStandardItemModel(this);

  // The tab bar is hidden, so pages change from code alone. The Remote page has to be added before
  // makeKp40Controller() adds its own, because willDisplayAsSheet() expects it at index 0.
  remoteSetupMainTab_ = new QTabWidget(sheet);
  remoteSetupMainTab_->tabBar()->hide();
  auto* page = new QWidget();
  remoteSetupMainTab_->addTab(page, QStringLiteral("Remote"));
  // Pages 1 to 6 belong to the hardware controller's firmware update.
  makeKp40Controller();

  servicePopUp_ = new QComboBox(page);
  servicePopUp_->setObjectName(QStringLiteral("servicePopUp"));
  servicePopUp_->setModel(arrayController_);
  networkStatusTextField_ = new QLabel(page);
  networkStatusTextField_->setObjectName(QStringLiteral("networkStatusTextField"));
  networkStatusTextFieldForMainWindow_ = new QLabel();
  networkStatusTextFieldForMainWindow_->setObjectName(QStringLiteral("networkStatusTextFieldForMainWindow"));

  remoteDelayField_ = new QDoubleSpinBox(page);
  // The C locale keeps the decimal point a full stop whatever the system's language is.
  remoteDelayField_->setLocale(QLocale::c());
  remoteDelayField_->setRange(0.0, kMaxRemoteDelay);
  // Two decimals also round what is stored: a saved delay of 0.256 s shows as 0.26, and Done then
  // writes 0.26 back through the committing handler.
  remoteDelayField_->setDecimals(2);
  remoteDelayField_->setSingleStep(0.1);
  remoteDelayField_->setSuffix(QStringLiteral(" s"));

  delayOnTakeCheckbox_ = new QCheckBox(QStringLiteral("Delay on take"), page);
  delayOnTakePopup_ = new QComboBox(page);
  delayOnTakePopup_->addItems({QStringLiteral("1 Sec"), QStringLiteral("2 Sec"), QStringLiteral("4 Sec")});
  delayOnTakePopup_->setEnabled(false);
  auto* delayRow = new QHBoxLayout();
  delayRow->addWidget(delayOnTakeCheckbox_);
  delayRow->addWidget(delayOnTakePopup_);
  delayRow->addStretch();

  auto* portBox = new QGroupBox(QStringLiteral("Reply port"), page);
  sendPortNumView_ = portBox;
  // Both radios have the same parent and so exclude each other. setMode() relies on this when it
  // checks the custom one and leaves the default one alone.
  defaultPortRadio_ = new QRadioButton(QStringLiteral("7000"), portBox);
  customPortRadio_ = new QRadioButton(QStringLiteral("Custom"), portBox);
  defaultPortRadio_->setChecked(true);
  sendPortNumTextField_ = new QSpinBox(portBox);
  sendPortNumTextField_->setLocale(QLocale::c());
  // Port 0 cannot be typed; the range is the one portFromText() accepts for a stored value.
  sendPortNumTextField_->setRange(1, 65535);
  sendPortNumTextField_->setValue(kDefaultReplyPort);
  // The reply port is the default one until the custom radio is chosen.
  sendPortNumTextField_->setEnabled(false);
  auto* portRow = new QHBoxLayout(portBox);
  portRow->addWidget(defaultPortRadio_);
  portRow->addWidget(customPortRadio_);
  portRow->addWidget(sendPortNumTextField_);
  portRow->addStretch();

  auto* form = new QFormLayout(page);
  form->addRow(QStringLiteral("Mode:"), servicePopUp_);
  form->addRow(QStringLiteral("Status:"), networkStatusTextField_);
  form->addRow(QStringLiteral("Name:"), sheet->nameField());
  form->addRow(QStringLiteral("Remote delay:"), remoteDelayField_);
  form->addRow(delayRow);
  form->addRow(portBox);
  // The row comes from the KP40 controller, so makeKp40Controller() must have run by now.
  form->addRow(QStringLiteral("KP40:"), kp40_->makeSetupRow(page));

  auto* doneButton = new QPushButton(QStringLiteral("Done"), sheet);
  doneButton->setDefault(true);
  auto* outer = new QVBoxLayout(sheet);
  outer->addWidget(remoteSetupMainTab_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(doneButton);
  outer->addLayout(buttons);

  connect(doneButton, &QPushButton::clicked, sheet, [sheet] { sheet->done(); });
  // Both values are read from the fields again here, so an edit whose editingFinished has not
  // fired yet is stored too.
  connect(sheet, &SetupRemoteWindow::committing, this, [this] {
    setRemoteName(setupRemoteWindow_->nameField()->text());
    setRemoteDelay(remoteDelayField_->value());
  });
  // Done marks the show edited whether or not a value changed.
  connect(sheet, &SetupRemoteWindow::sheetDone, this, [this] {
    if (document_) document_->documentEdited();
  });
  // activated comes from the operator's choice, not from setCurrentIndex(), so rows selected by
  // code do not start a mode. It also comes when the current row is chosen again, which reopens
  // that mode's port.
  connect(servicePopUp_, &QComboBox::activated, this, [this](int) { popUpDidChange(); });
  connect(sheet->nameField(), &QLineEdit::editingFinished, this,
          [this] { setRemoteName(setupRemoteWindow_->nameField()->text()); });
  connect(remoteDelayField_, &QDoubleSpinBox::editingFinished, this,
          [this] { setRemoteDelay(remoteDelayField_->value()); });
  connect(delayOnTakeCheckbox_, &QCheckBox::toggled, this, [this](bool) { delayOnTakePopupChanged(); });
  // clicked is used and not toggled, so that setMode() can check a radio without updateSendPort()
  // writing the port setting.
  connect(defaultPortRadio_, &QRadioButton::clicked, this, [this] { updateSendPort(); });
  connect(customPortRadio_, &QRadioButton::clicked, this, [this] { updateSendPort(); });
  // With the default radio checked an edit in the field is ignored, in line with replyPort(),
  // which does not read the field then.
  connect(sendPortNumTextField_, &QSpinBox::editingFinished, this, [this] {
    if (customPortRadio_->isChecked()) updateSendPort();
  });
}

void RemoteController::awakeFromNib() {
  isKP40_ = false;
  showSendPortNumView(false);
  isConnected_ = false;
  isListening_ = false;

  // Show-sync servers found from now on become rows after the four below.
  discovery_ = new ServiceDiscovery(this);
  // Found and removed servers change the row list directly, through the same model the popup
  // shows.
  connect(discovery_, &ServiceDiscovery::serviceFound, this, &RemoteController::serverFound);
  connect(discovery_, &ServiceDiscovery::serviceRemoved, this, &RemoteController::serverRemoved);
  discovery_->browse(QString::fromLatin1(rpc::kServiceType), QString::fromLatin1(rpc::kServiceDomain));

  const auto addRow = [this](const QString& name, bool enabled) {
    auto* item = new QStandardItem(name);
    item->setData(QStringLiteral("local."), Qt::UserRole + 1);
    item->setData(QStringLiteral("_http._tcp."), Qt::UserRole + 2);
    item->setEnabled(enabled);
    arrayController_->appendRow(item);
  };
  // The order of these four rows is their numbering: popUpDidChange() switches on the row index,
  // and rows from FirstServerRow on are taken for servers. A new fixed row has to be added to the
  // row constants as well.
  addRow(QStringLiteral("No Control"), true);
  addRow(QStringLiteral("UDP Listen"), true);
  addRow(QStringLiteral("TCP/IP Listen"), true);
  addRow(QStringLiteral("KP40 Controller"), true);
  setArrayControllerToNone();

  QSettings s;
  // Only a missing key gets the host name. A name the operator has emptied is stored as an empty
  // text and stays empty.
  if (!s.contains(kRemoteNameKey)) {
    const QString host = QHostInfo::localHostName();
    s.setValue(kRemoteNameKey, host.isEmpty() ? QStringLiteral("Computer Name") : host);
  }
  if (!s.contains(kRemoteDelayKey)) s.setValue(kRemoteDelayKey, 0.0);

  if (rules_.remembersModeAndReplyPort) {
    // The port is kept as text. A damaged value reads as the default port through portFromText(),
    // and a first start writes the default so the key exists from then on.
    if (s.contains(kPortNumKey)) {
      sendPortNumTextField_->setValue(portFromText(s.value(kPortNumKey).toString()));
    } else {
      s.setValue(kPortNumKey, QStringLiteral("7000"));
      sendPortNumTextField_->setValue(kDefaultReplyPort);
    }
    sendPortNumTextField_->setEnabled(sendPortNumTextField_->value() != kDefaultReplyPort);
  }

  // The stored values go through the setters, so the client, the fields and the settings start out
  // equal. A delay that does not convert to a number counts as 0.
  setRemoteName(s.value(kRemoteNameKey).toString());
  bool ok = false;
  const double delay = s.value(kRemoteDelayKey).toDouble(&ok);
  setRemoteDelay(ok ? delay : 0.0);
}

// ---- rows ----------------------------------------------------------------------

void RemoteController::setArrayControllerToNone() { selectRowQuietly(NoControlRow); }

// Signals are blocked so that a selection made by code does not look like a choice to anything
// connected to the popup. A caller that wants the mode to change as well runs popUpDidChange()
// itself, as chooseRow() does.
void RemoteController::selectRowQuietly(int row) {
  const QSignalBlocker block(servicePopUp_);
  servicePopUp_->setCurrentIndex(row);
}

int RemoteController::selectedRow() const { return servicePopUp_->currentIndex(); }
int RemoteController::rowCount() const { return arrayController_->rowCount(); }

// item() gives null for a row outside the model, which reads as an empty title and, in
// rowEnabled(), as disabled.
QString RemoteController::rowTitle(int row) const {
  const QStandardItem* item = arrayController_->item(row);
  return item ? item->text() : QString();
}

bool RemoteController::rowEnabled(int row) const {
  const QStandardItem* item = arrayController_->item(row);
  return item && item->isEnabled();
}

// Does what the operator's choice does, for setMode() and cleanUp(). A row out of range is
// ignored, and the current row may be chosen again, which restarts its mode.
void RemoteController::chooseRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  selectRowQuietly(row);
  popUpDidChange();
}

// Writes without syncing; popUpDidChange() syncs once at its end through saveDefaults().
void RemoteController::writeRemoteMode(const char* mode) {
  if (rules_.remembersModeAndReplyPort) QSettings().setValue(kRemoteModeKey, QString::fromLatin1(mode));
}

void RemoteController::saveDefaults() const {
  if (rules_.remembersModeAndReplyPort) QSettings().sync();
}

// The wish is kept in a flag of its own because QWidget::isVisible() answers false for a shown box
// while the sheet around it is hidden.
void RemoteController::showSendPortNumView(bool shown) {
  sendPortNumViewShown_ = shown;
  sendPortNumView_->setVisible(shown);
}

// Leaves the old mode completely before entering the new one. Each branch closes whichever
// listener is open before it starts its own, so TCP and UDP are not open together and choosing the
// same row again binds its port anew.
void RemoteController::popUpDidChange() {
  const int row = selectedRow();
  kp40_->modeWillChange();
  // A failure of the mode being left no longer applies.
  invalidPortCall_.cancel();
  // A server being resolved, or registered with, is left.
  ++resolveGeneration_;
  // The ticket is set to 0 as it is handed over, so 0 always means there is nothing to cancel. The
  // raised generation covers an answer that arrives anyway, or one from resolver_, which has no
  // ticket.
  if (resolveTicket_) discovery_->cancelResolve(std::exchange(resolveTicket_, 0));
  showSync_->unregister();
  if (row >= FirstServerRow) {
    // A server is not restored by its row, so none is stored until the client signals a mode of
    // its own.
    writeRemoteMode("none");
    showSendPortNumView(false);
    isKP40_ = false;
    // The listeners are closed before the server is resolved, because closing blanks the status
    // text and would wipe what the client reports.
    if (isListening_) setIsListening(false);
    if (isUDPListening_) setIsUDPListening(false);
    resolveChosenServer(rowTitle(row));
    saveDefaults();
    return;
  }
  showSync_->setRemoteActive(false);
  // Starts from an empty status; the branch taken then sets its own text.
  setStatus(QString(), StatusColor::Label);
  switch (row) {
    case UdpRow:
      if (rules_.logsUdpChoice) log::console(QStringLiteral("UDP"));
      isKP40_ = false;
      showSendPortNumView(true);
      // With no remembered reply port, every switch to UDP starts at the
      // default one (a KP40 mode before left its own port in the field).
      if (!rules_.remembersModeAndReplyPort) sendPortNumTextField_->setValue(kDefaultReplyPort);
      if (isListening_) setIsListening(false);
      if (isUDPListening_) setIsUDPListening(false);
      setIsUDPListening(true);
      isKP40_ = false;
      kp40Connected_ = false;
      writeRemoteMode("upd");
      break;
    case TcpRow:
      showSendPortNumView(false);
      if (isUDPListening_) setIsUDPListening(false);
      if (isListening_) setIsListening(false);
      setIsListening(true);
      isKP40_ = false;
      kp40Connected_ = false;
      writeRemoteMode("tcp");
      break;
    case Kp40Row:
      showSendPortNumView(false);
      // The field merely mirrors the KP40 port here: replyPort() answers kKp40Port from isKP40_
      // without looking at it.
      sendPortNumTextField_->setValue(kKp40Port);
      if (isListening_) setIsListening(false);
      if (isUDPListening_) setIsUDPListening(false);
      isKP40_ = true;  // before the socket binds, so that it takes the controller's port
      kp40Connected_ = false;
      setIsUDPListening(true);
      writeRemoteMode("kp40");
      break;
    default:  // No Control
      if (isListening_) setIsListening(false);
      if (isUDPListening_) setIsUDPListening(false);
      isKP40_ = false;
      kp40Connected_ = false;
      // Set after the listeners are closed, since setIsListening(false) and
      // setIsUDPListening(false) both clear the status.
      setStatus(QStringLiteral("Not Connected"), StatusColor::Label);
      showSendPortNumView(false);
      writeRemoteMode("none");
      break;
  }
  saveDefaults();
}

// Answers false, with nothing changed, for a mode it does not know, none included. Otherwise it
// goes through chooseRow(), so the mode starts exactly as if the operator had picked it.
bool RemoteController::setMode(const QString& mode) {
  int row = -1;
  if (mode == QLatin1String("upd")) {
    // The reply port is put into the controls before the mode starts. A stored "8000" checks the
    // custom radio and shows 8000, so that under the remembering rule replies go to 8000; the
    // default port leaves the controls as they are.
    QSettings s;
    if (s.contains(kPortNumKey)) {
      const quint16 port = portFromText(s.value(kPortNumKey).toString());
      if (port != kDefaultReplyPort) {
        customPortRadio_->setChecked(true);
        sendPortNumTextField_->setValue(port);
        sendPortNumTextField_->setEnabled(true);
      }
    }
    row = UdpRow;
  } else if (mode == QLatin1String("tcp")) {
    row = TcpRow;
  } else if (mode == QLatin1String("kp40")) {
    row = Kp40Row;
  }
  if (row < 0) return false;
  chooseRow(row);
  return true;
}

void RemoteController::restoreNetworkMode(QWidget* sheetParent) {
  // Every show window then starts in "No Control".
  if (!rules_.remembersModeAndReplyPort) return;
  QSettings s;
  // On a first start none is written and nothing opens. A stored text that setMode() refuses
  // likewise leaves the row alone and shows no sheet.
  if (!s.contains(kRemoteModeKey)) {
    s.setValue(kRemoteModeKey, QStringLiteral("none"));
    return;
  }
  const QString mode = s.value(kRemoteModeKey).toString();
  if (mode == QLatin1String("none")) return;
  // The operator sees the restored mode in the set-up sheet.
  if (setMode(mode)) openSetupRemoteWindow(sheetParent);
}

// Refreshes the fields from the controller's values each time, so an earlier unfinished edit does
// not show up again. A null sheetParent is allowed: the sheet is then neither tied to a window nor
// moved.
void RemoteController::openSetupRemoteWindow(QWidget* sheetParent) {
  willDisplayAsSheet();
  if (rules_.tint) {
    // An invalid colour means no tint; the sheet then keeps the palette it has.
    if (const QColor tint = rules_.tint(); tint.isValid()) {
      QPalette p = setupRemoteWindow_->palette();
      p.setColor(QPalette::Window, tint);
      setupRemoteWindow_->setPalette(p);
      setupRemoteWindow_->setAutoFillBackground(true);
    }
  }
  setupRemoteWindow_->nameField()->setText(remoteName_);
  {
    const QSignalBlocker block(remoteDelayField_);
    remoteDelayField_->setValue(remoteDelay_);
  }
  // The sheet stays the controller's own: a window that closes must not take
  // the controls with it. It is shown over the show window, which the window
  // system keeps it in front of.
  SheetRunner::runSheet(setupRemoteWindow_, nullptr, false);
  // Native window handles exist only once a window has been created, so both are checked, and
  // after runSheet() has shown the sheet.
  QWidget* over = sheetParent ? sheetParent->window() : nullptr;
  if (over && over->windowHandle() && setupRemoteWindow_->windowHandle()) {
    setupRemoteWindow_->windowHandle()->setTransientParent(over->windowHandle());
    const QRect frame = over->frameGeometry();
    // Centres the sheet near the top of the show window. For a frame at x 100, y 50 and 1000 wide,
    // the centre is 599; a sheet 400 wide goes to x 399, y 90.
    setupRemoteWindow_->move(frame.center().x() - setupRemoteWindow_->width() / 2, frame.top() + 40);
  }
}

void RemoteController::willDisplayAsSheet() { remoteSetupMainTab_->setCurrentIndex(0); }

// ---- show-sync servers ------------------------------------------------------------

bool RemoteController::remoteActive() const { return showSync_->remoteActive(); }

// Appending leaves the fixed rows and the current selection at their numbers.
void RemoteController::serverFound(const QString& name) {
  auto* item = new QStandardItem(name);
  item->setData(QString::fromLatin1(rpc::kServiceDomain), Qt::UserRole + 1);
  item->setData(QString::fromLatin1(rpc::kServiceType), Qt::UserRole + 2);
  arrayController_->appendRow(item);
}

void RemoteController::serverRemoved(const QString& name) {
  // Only a server's row goes: a server may be named like a fixed row.
  for (int row = FirstServerRow; row < rowCount(); ++row) {
    if (rowTitle(row) != name) continue;
    // The client is told before the row goes, while the selection still points at the lost server.
    if (row == selectedRow()) showSync_->connectionLost();
    // Read again because a noControl signal during connectionLost() may have moved the selection
    // to the first row. A selection below the removed row moves up by one: with row 5 removed, 6
    // becomes 5.
    const int selected = selectedRow();
    arrayController_->removeRow(row);
    if (selected > row) selectRowQuietly(selected - 1);
    return;
  }
}

// Both ways of resolving end in the same done call. It keeps the generation of its start by value,
// so an answer to an earlier choice is recognised and dropped without touching the ticket of a
// newer one.
void RemoteController::resolveChosenServer(const QString& name) {
  const int generation = resolveGeneration_;
  const auto done = [this, generation, name](bool ok, const QHostAddress& address, quint16 port) {
    if (generation != resolveGeneration_) return;  // another mode was chosen meanwhile
    resolveTicket_ = 0;
    if (!ok) return showSync_->resolutionFailed();
    recievePortNumInt_ = port;
    showSync_->connectToService(name, address, port);
  };
  // When a resolver_ is set it takes the place of discovery. It yields no ticket, so only the
  // generation test stops a late answer.
  if (resolver_) {
    resolver_(name, kResolveTimeout, done);
    return;
  }
  resolveTicket_ = discovery_->resolve(name, kResolveTimeout, [done](bool ok, const ResolvedService& s) {
    done(ok, s.address, s.port);
  });
}

// ---- TCP --------------------------------------------------------------------------

quint16 RemoteController::tcpListenPort() const {
  // Answers 0 unless the listener really has its port, whatever isListening_ says; the flag is
  // already true while an attempt is failing.
  return tcpListenSocket_ && tcpListenSocket_->isListening() ? tcpListenSocket_->serverPort() : 0;
}

quint16 RemoteController::udpListenPort() const {
  return udpSocket_ && udpSocket_->state() == QAbstractSocket::BoundState ? udpSocket_->localPort() : 0;
}

// The flag is set before the attempt, and a refused port leaves it true until invalidPort()
// switches listening off again. Turning off also drops every connection, whereas replacing the
// listener leaves open connections alone.
void RemoteController::setIsListening(bool on) {
  isListening_ = on;
  recievePortNumInt_ = ports_.tcp;
  if (on) {
    if (tcpListenSocket_) {
      // Listening again replaces the old listener.
      tcpListenSocket_->disconnect(this);
      tcpListenSocket_->close();
      tcpListenSocket_->deleteLater();
      tcpListenSocket_ = nullptr;
    }
    tcpListenSocket_ = new StreamListener(this);
    connect(tcpListenSocket_, &StreamListener::accepted, this, &RemoteController::tcpAccepted);
    if (tcpListenSocket_->listen(QHostAddress::AnyIPv4, ports_.tcp)) {
      // The port is read back from the socket because a configured port of 0 lets the system pick
      // one.
      recievePortNumInt_ = tcpListenSocket_->serverPort();
      setStatus(QStringLiteral("TCP/IP Listening (%1)").arg(recievePortNumInt_), StatusColor::Orange);
    } else {
      // Kept in a member because invalidPort() closes the listener, which blanks the status, and
      // needs the text afterwards.
      portFailureText_ = QStringLiteral("TCP/IP Port %1 Unavailable").arg(ports_.tcp);
      invalidPort();
    }
    return;
  }
  recievePortNumInt_ = 0;
  if (tcpListenSocket_) {
    closeAllTcp();
    // Disconnected first so that closing cannot call back into this object; deleteLater() because
    // this may run inside one of the listener's own signals.
    tcpListenSocket_->disconnect(this);
    tcpListenSocket_->close();
    tcpListenSocket_->deleteLater();
    tcpListenSocket_ = nullptr;
  }
  setStatus(QString(), StatusColor::Label);
}

void RemoteController::closeAllTcp() {
  // What waited belonged to the connections that go.
  tcpInbox_.clear();
  // heldTcp_ counts the held entries of the inbox, so the two are cleared together.
  heldTcp_ = 0;
  for (auto& [id, peer] : tcpPeers_) {
    // Disconnecting must come before abort(): the closed signal would otherwise run tcpClosed(),
    // which erases from the table this loop is walking.
    peer.connection->disconnect(this);
    peer.connection->abort();
    peer.connection->deleteLater();
  }
  tcpPeers_.clear();
  connectedTcpSocket_ = 0;
  isConnected_ = false;
}

void RemoteController::tcpAccepted(qintptr descriptor) {
  auto* socket = new StreamConnection(descriptor, kTcpReadBufferSize, this);
  const quint64 id = socket->id();
  // A descriptor that gave no open socket is dropped before the current connection is touched, so
  // a failed newcomer does not displace a working one.
  if (!socket->isOpen()) {
    socket->deleteLater();
    return;
  }
  // One connection at a time; the newer one wins. Whatever the old one had
  // already sent is still answered to it before it is closed.
  if (const quint64 old = connectedTcpSocket_) {
    // Takes in bytes the old connection has sent but not yet reported. They join the inbox ahead
    // of anything from the new connection. retireTcp() looks the entry up again, as reading may
    // have closed it.
    if (auto it = tcpPeers_.find(old); it != tcpPeers_.end()) it->second.connection->readPending();
    retireTcp(old);
  }
  tcpPeers_[id] = TcpPeer{socket, 0, false};
  // Set after the old connection is retired. If that one closes at once, tcpClosed() resets the
  // number and shows the listening status, and these lines then put the new connection's state in
  // place.
  connectedTcpSocket_ = id;
  // The handlers carry the number and not the pointer, so a signal for a connection already taken
  // out of the table finds no entry and does nothing.
  connect(socket, &StreamConnection::received, this, [this, id](const QByteArray& bytes) { tcpReceived(id, bytes); });
  connect(socket, &StreamConnection::inputEnded, this, [this, id] { closeTcpWhenAnswered(id); });
  connect(socket, &StreamConnection::closed, this, [this, id] { tcpClosed(id); });
  isConnected_ = true;
  setStatus(QStringLiteral("TCP/IP Connected"), StatusColor::Green);
}

void RemoteController::tcpReceived(quint64 connection, const QByteArray& bytes) {
  // Each read is one message; its reply goes back on the connection that
  // carried it. It is only taken in here and performed from the event loop.
  auto it = tcpPeers_.find(connection);
  if (it == tcpPeers_.end()) return;
  TcpPeer& peer = it->second;
  // Once one message is held, later ones are held too, even after the modal run has ended. Held
  // messages therefore stand at the front of the inbox and the order of arrival is kept.
  const bool held = holdsRemoteInput();
  tcpInbox_.push_back({connection, tcpMessageText(bytes), held});
  // Stops reading from a peer that has too many unanswered messages; answerFirstTcpMessage()
  // resumes it once the count is below the limit again.
  if (++peer.waiting >= kMaxWaitingTcpMessages) peer.connection->setReading(false);
  if (held) {
    ++heldTcp_;
    scheduleHeldInput();
  } else {
    scheduleTcpServe();
  }
}

// Ends a connection gently: no more input is taken, messages that wait are still answered, and
// with none waiting it closes straight away.
void RemoteController::retireTcp(quint64 connection) {
  auto it = tcpPeers_.find(connection);
  if (it == tcpPeers_.end()) return;
  it->second.retiring = true;
  it->second.connection->setReading(false);
  closeTcpWhenAnswered(connection);
}

// Called whenever one of the conditions may have changed: input ended, connection retired, message
// answered. A peer that sends a command and then shuts its sending side still gets the reply, as
// closeWhenWritten() comes after the last answer.
void RemoteController::closeTcpWhenAnswered(quint64 connection) {
  auto it = tcpPeers_.find(connection);
  if (it == tcpPeers_.end()) return;
  TcpPeer& peer = it->second;
  if (peer.waiting == 0 && (peer.retiring || peer.connection->inputHasEnded())) peer.connection->closeWhenWritten();
}

void RemoteController::tcpClosed(quint64 connection) {
  auto it = tcpPeers_.find(connection);
  if (it == tcpPeers_.end()) return;
  // This runs from the connection's own closed signal, so the object is released with
  // deleteLater() and not deleted on the spot.
  it->second.connection->disconnect(this);
  it->second.connection->deleteLater();
  tcpPeers_.erase(it);
  // Its waiting messages are still performed (the peer asked for them); their
  // replies have nowhere to go and are dropped.
  // A connection that was already replaced never drops the newer one.
  if (connection != connectedTcpSocket_) return;
  connectedTcpSocket_ = 0;
  isConnected_ = false;
  // While the TCP mode itself is being left there is no listener to report, so the status is not
  // touched.
  if (isListening_)
    setStatus(QStringLiteral("TCP/IP Listening (%1)").arg(recievePortNumInt_), StatusColor::Orange);
}

// Keeps at most one call queued. The flag falls before serveTcp() runs, so that method can queue
// the next turn, and binding the call to callOwner_ drops it if the controller is destroyed first.
void RemoteController::scheduleTcpServe() {
  if (tcpServeQueued_) return;
  tcpServeQueued_ = true;
  QMetaObject::invokeMethod(
      &callOwner_,
      [this] {
        tcpServeQueued_ = false;
        serveTcp();
      },
      Qt::QueuedConnection);
}

// Performs one message per turn so other events get in between. With held messages in the inbox it
// does nothing, as serveHeldInput() then does the serving.
void RemoteController::serveTcp() {
  if (tcpInbox_.empty() || heldTcp_ > 0) return;
  if (Scheduler::main().inModal()) {
    // A modal run began after these came: they wait for it like the rest.
    for (TcpMessage& m : tcpInbox_) m.held = true;
    // Every entry has just been marked, so the count equals the size of the inbox.
    heldTcp_ = tcpInbox_.size();
    scheduleHeldInput();
    return;
  }
  answerFirstTcpMessage();
  if (!tcpInbox_.empty() && heldTcp_ == 0) scheduleTcpServe();
}

void RemoteController::answerFirstTcpMessage() {
  // The message is moved out and counted off before it is performed: the command may run a modal
  // loop or change the mode, which adds to or clears the very queue it came from.
  const TcpMessage m = std::move(tcpInbox_.front());
  tcpInbox_.pop_front();
  if (m.held) --heldTcp_;
  lastMessage_ = m.message;
  const QString reply = processLastMessage();
  // The command may have run a modal loop in which its connection went, or
  // was replaced: the reply goes to that connection only if it is still
  // there, found by its number.
  auto it = tcpPeers_.find(m.connection);
  if (it != tcpPeers_.end()) {
    TcpPeer& peer = it->second;
    // Must fall before closeTcpWhenAnswered() below, which closes a retiring or ended connection
    // only at zero. An empty reply sends nothing but still counts as answered.
    --peer.waiting;
    StreamConnection* socket = peer.connection;
    if (!reply.isEmpty() && socket->isOpen()) {
      socket->write(reply.toUtf8());
      // The peer reads none of its replies.
      if (socket->bytesToWrite() > kTcpMaxPendingReplyBytes) socket->abort();
    }
    // abort() may have closed it and taken it out of the table.
    it = tcpPeers_.find(m.connection);
    if (it != tcpPeers_.end()) {
      // A retiring connection stays paused; any other reads on as soon as it is under the limit.
      if (!it->second.retiring && it->second.waiting < kMaxWaitingTcpMessages) it->second.connection->setReading(true);
      closeTcpWhenAnswered(m.connection);
    }
  }
  emit messageProcessed(m.message, reply);
}

// ---- input held during modal runs ---------------------------------------------------

bool RemoteController::holdsRemoteInput() const { return Scheduler::main().inModal() || heldTcp_ > 0; }

int RemoteController::waitingMessageCount() const { return int(tcpInbox_.size() + udpQueue_.size()); }

void RemoteController::scheduleHeldInput() {
  // A default-mode call waits for the outermost modal run to end.
  if (heldInputCall_.isPending()) return;
  // One pending call is enough, because serveHeldInput() schedules the next itself for as long as
  // something is held.
  heldInputCall_ = Scheduler::main().callAfter(0, &callOwner_, [this] { serveHeldInput(); }, RunLoopMode::Default);
}

void RemoteController::serveHeldInput() {
  // One message per turn, as they would have come had they not waited: a
  // take that one of them schedules runs before the next is performed.
  if (heldTcp_ > 0) {
    // Held TCP messages go before held datagrams; order is kept within each kind, not between the
    // two.
    answerFirstTcpMessage();
  } else if (heldDatagrams_ > 0) {
    --heldDatagrams_;
    if (udpSocket_ && !udpQueue_.empty()) serveOneDatagram();
    // The command just served may have closed or reopened the socket and emptied the queue, so the
    // count is cut to what is there. In the plain case 3 held of 3 queued become 2 of 2.
    heldDatagrams_ = std::min(heldDatagrams_, udpQueue_.size());
  }
  // serveTcp() gives way while TCP messages are held, so once none are, whatever remains in the
  // inbox is handed back to it here.
  if (heldTcp_ > 0 || heldDatagrams_ > 0)
    scheduleHeldInput();
  else if (!tcpInbox_.empty())
    scheduleTcpServe();
}

// Gives a null text for bytes that are not valid UTF-8 and an empty but non-null one for no text,
// so callers can tell the two apart. The stateless decoder treats each read by itself.
QString RemoteController::tcpMessageText(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return QString();
  if (text.isNull()) text = QStringLiteral("");
  return text;
}

// ---- UDP ----------------------------------------------------------------------------

void RemoteController::setIsUDPListening(bool on) {
  isUDPListening_ = on;
  if (rules_.logsUdpFlagAndFirmware)
    log::console(QStringLiteral("UDP isListening %1 isKP40 = %2").arg(int(on)).arg(int(isKP40_)));
  // Cleared when turning on as well as off: a datagram left from the former mode would otherwise
  // be answered under the new mode's reply port.
  udpQueue_.clear();
  udpQueuedBytes_ = 0;
  heldDatagrams_ = 0;
  if (!on) {
    if (udpSocket_) {
      udpSocket_->disconnect(this);
      udpSocket_->close();
      udpSocket_->deleteLater();
      udpSocket_ = nullptr;
    }
    setStatus(QString(), StatusColor::Label);
    return;
  }
  if (udpSocket_) {
    udpSocket_->disconnect(this);
    udpSocket_->close();
    udpSocket_->deleteLater();
  }
  udpSocket_ = new QUdpSocket(this);
  connect(udpSocket_, &QUdpSocket::readyRead, this, &RemoteController::udpRead);
  // The port depends on isKP40_, so a caller sets that flag before it turns listening on.
  const quint16 port = isKP40_ ? ports_.kp40 : ports_.udp;
  recievePortNumInt_ = port;
  // No address sharing: a port in use must be refused, not shared.
  if (udpSocket_->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
    recievePortNumInt_ = udpSocket_->localPort();
    if (isKP40_)
      setStatus(QStringLiteral("KP40 Listening"), StatusColor::Orange);
    else
      setStatus(QStringLiteral("UDP Listening (%1)").arg(recievePortNumInt_), StatusColor::Blue);
    return;
  }
  portFailureText_ = isKP40_ ? QStringLiteral("KP40 Port %1 Unavailable").arg(port)
                             : QStringLiteral("UDP Port %1 Unavailable").arg(port);
  setStatus(portFailureText_, StatusColor::Red);
  // The status turns red at once, but the alert waits, so that popUpDidChange() can finish first.
  // Choosing another mode or closing the show before then cancels the call.
  invalidPortCall_ = Scheduler::main().callAfter(0.01, &callOwner_, [this] { invalidPort(); });
}

// Asked for each datagram, so a changed port applies from the next one. Replies go to this port on
// the sender's host, not to the port the datagram was sent from.
quint16 RemoteController::replyPort() const {
  if (isKP40_) return kKp40Port;
  if (defaultPortRadio_->isChecked()) return kDefaultReplyPort;
  return quint16(sendPortNumTextField_->value());
}

// The port is compared first, which spares most senders the walk over the network interfaces. With
// the socket on port 7000, a datagram from this computer's port 7000 is ours; one from its port
// 50000 is another program's and is served.
bool RemoteController::isOwnDatagram(const QHostAddress& sender, quint16 senderPort) const {
  if (!udpSocket_ || senderPort != udpSocket_->localPort()) return false;
  if (sender.isLoopback()) return true;
  // An IPv4 address may arrive in its IPv6-mapped form, so both the tolerant comparison and the
  // converted address are tried.
  const QHostAddress v4(sender.toIPv4Address());
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.isEqual(sender, QHostAddress::TolerantConversion) || a == v4) return true;
  return false;
}

void RemoteController::udpRead() {
  // Everything that arrived is taken off the socket now (the socket layer
  // tells of new datagrams only once the pending ones are read) and served a
  // few per turn of the event loop, so that a flood of datagrams never holds
  // up the rest of the program or a TCP peer.
  while (udpSocket_ && udpSocket_->hasPendingDatagrams()) {
    QNetworkDatagram datagram = udpSocket_->receiveDatagram();
    if (!datagram.isValid()) {
      // Nothing more is received on this socket until the mode is chosen
      // again; the status says so.
      udpSocket_->disconnect(this);
      setStatus(QStringLiteral("UDP Receive Failed"), StatusColor::Red);
      break;
    }
    // Beyond the bound a flood loses its newest datagrams, as a full socket
    // buffer would; the order of those kept stays.
    if (udpQueue_.size() >= kMaxQueuedDatagrams || udpQueuedBytes_ + datagram.data().size() > kMaxQueuedBytes)
      continue;
    // Holds the payload bytes of the datagrams in the queue; serveOneDatagram() subtracts the same
    // size when it takes one out.
    udpQueuedBytes_ += datagram.data().size();
    udpQueue_.push_back(std::move(datagram));
  }
  // Reached after a failed receive too, so datagrams queued before the failure are still
  // performed.
  serveDatagrams();
}

// Serves a small batch and queues itself for the rest. The socket is tested before each datagram
// because a command may have closed it.
void RemoteController::serveDatagrams() {
  if (udpSocket_ && !udpQueue_.empty() && (Scheduler::main().inModal() || heldDatagrams_ > 0)) {
    // They wait in the queue, in order, until the modal run is over; those
    // that came after them wait behind them.
    heldDatagrams_ = udpQueue_.size();
    scheduleHeldInput();
    return;
  }
  for (int handled = 0; handled < kDatagramsPerTurn && udpSocket_ && !udpQueue_.empty(); ++handled)
    serveOneDatagram();
  if (!udpSocket_) {
    udpQueue_.clear();
    udpQueuedBytes_ = 0;
  }
  if (!udpQueue_.empty() && !serveQueued_) {
    serveQueued_ = true;
    QMetaObject::invokeMethod(
        &callOwner_,
        [this] {
          // Lowered before serving, so that the call can queue its own successor.
          serveQueued_ = false;
          serveDatagrams();
        },
        Qt::QueuedConnection);
  }
}

void RemoteController::serveOneDatagram() {
  // Taken out and counted off before the command runs, as the command can empty the queue by
  // changing the mode.
  const QNetworkDatagram datagram = std::move(udpQueue_.front());
  udpQueue_.pop_front();
  udpQueuedBytes_ -= datagram.data().size();
  // A reply of ours that came back to our own socket (a reply port set to
  // our own) is no command: a clip named "TA..." would otherwise take.
  if (isOwnDatagram(datagram.senderAddress(), quint16(datagram.senderPort()))) {
    emit ownDatagramDropped();
    return;
  }
  QHostAddress sender = datagram.senderAddress();
  bool isV4 = false;
  const quint32 v4 = sender.toIPv4Address(&isV4);
  if (isV4) sender = QHostAddress(v4);
  // sendUDPMessage() takes its address and port from these members, so they belong to the datagram
  // being performed. Holding datagrams during a modal run keeps a second one from overwriting them
  // before the reply is sent.
  returnAddress_ = sender;
  returnHost_ = sender.toString();
  sendPortNumInt_ = replyPort();
  lastMessage_ = udpMessageText(datagram.data());
  const QString reply = processLastMessage();
  if (!reply.isEmpty()) sendUDPMessage(reply);
  emit messageProcessed(lastMessage_, reply);
}

void RemoteController::sendUDPMessage(const QString& text) {
  // The command just performed may have left the UDP mode; its reply is then dropped.
  if (!udpSocket_) return;
  // A failed send is not retried; receiving goes on.
  udpSocket_->writeDatagram(text.toUtf8(), returnAddress_, sendPortNumInt_);
}

// The text ends at the first zero byte, and only bytes before it must be ASCII. T, A, 0, 0xFF
// gives "TA", whereas 0xFF, T gives a null text. An empty datagram gives an empty, non-null one,
// as in tcpMessageText().
QString RemoteController::udpMessageText(const QByteArray& bytes) {
  qsizetype end = bytes.indexOf('\0');
  if (end < 0) end = bytes.size();
  for (qsizetype i = 0; i < end; ++i)
    if (static_cast<unsigned char>(bytes.at(i)) >= 0x80) return QString();
  QString text = QString::fromLatin1(bytes.constData(), end);
  if (text.isNull()) text = QStringLiteral("");
  return text;
}

void RemoteController::makeKp40Controller() {
  // The KP40 controller has no socket of its own: it sends through the one of the UDP mode. The
  // hooks read the members at the time of each call, so they follow a socket that is replaced.
  Kp40Controller::Hooks hooks;
  hooks.isKP40 = [this] { return isKP40_; };
  hooks.connection = [this](bool connected, const QString& status, StatusColor color) {
    kp40Connected_ = connected;
    setStatus(status, color);
  };
  // Answers true only when the whole datagram was accepted; without a socket nothing is sent and
  // the answer is false.
  hooks.send = [this](const QByteArray& bytes, const QHostAddress& to, quint16 port) {
    // A failed send is not retried.
    return udpSocket_ && udpSocket_->writeDatagram(bytes, to, port) == bytes.size();
  };
  if (rules_.logsUdpFlagAndFirmware) hooks.consoleLine = [](const QString& line) { log::console(line); };
  kp40_ = std::make_unique<Kp40Controller>(std::move(hooks), setupRemoteWindow_, remoteSetupMainTab_);
}

// ---- failures -----------------------------------------------------------------------

void RemoteController::invalidPort() {
  log::console(QStringLiteral("invalid port"));
  AlertSpec alert;
  alert.message = QStringLiteral("Cuedeck was unable to create Listening Port");
  alert.informativeText = QStringLiteral("Try again or relaunch application");
  if (rules_.tint) alert.tint = rules_.tint();
  SheetRunner::runAlert(alert);
  // Falls back to the first row without popUpDidChange(), so the mode the operator chose stays
  // stored and the next start tries its port again.
  if (isListening_) setIsListening(false);
  if (isUDPListening_) setIsUDPListening(false);
  setArrayControllerToNone();
  // Last, because switching the listeners off has just blanked the status.
  if (!portFailureText_.isEmpty()) setStatus(portFailureText_, StatusColor::Red);
}

// ---- settings -------------------------------------------------------------------------

void RemoteController::setRemoteName(const QString& name) {
  remoteName_ = name;
  showSync_->setRemoteName(name);
  // Compared first because setText() moves the cursor to the end, which would disturb someone
  // typing the name that is already stored.
  if (setupRemoteWindow_->nameField()->text() != name) setupRemoteWindow_->nameField()->setText(name);
  QSettings s;
  s.setValue(kRemoteNameKey, name);
  s.sync();
}

// Start-up, the field and Done all come through here, so the client, the field and the setting
// hold the same clamped value. A delay of -2 is stored as 0.
void RemoteController::setRemoteDelay(double seconds) {
  // The delay waits before a take: only finite, non-negative times.
  remoteDelay_ = float(clampedDelay(seconds));
  showSync_->setRemoteDelay(remoteDelay_);
  {
    const QSignalBlocker block(remoteDelayField_);
    remoteDelayField_->setValue(remoteDelay_);
  }
  QSettings s;
  s.setValue(kRemoteDelayKey, remoteDelay_);
  s.sync();
}

// Without the remembering rule only the field's enabled state follows the radios and no setting is
// written. With it, going back to the default also resets the field: after Custom 8000 a click on
// 7000 stores "7000", and Custom then starts from 7000 again.
void RemoteController::updateSendPort() {
  if (!rules_.remembersModeAndReplyPort) {
    sendPortNumTextField_->setEnabled(!defaultPortRadio_->isChecked());
    return;
  }
  QSettings s;
  if (defaultPortRadio_->isChecked()) {
    sendPortNumTextField_->setEnabled(false);
    s.setValue(kPortNumKey, QStringLiteral("7000"));
    sendPortNumTextField_->setValue(kDefaultReplyPort);
  } else {
    sendPortNumTextField_->setEnabled(true);
    s.setValue(kPortNumKey, QString::number(sendPortNumTextField_->value()));
  }
}

void RemoteController::delayOnTakePopupChanged() {
  delayOnTakePopup_->setEnabled(delayOnTakeCheckbox_->isChecked());
}

// ---- status ------------------------------------------------------------------------------

QColor RemoteController::colorFor(StatusColor c) {
  switch (c) {
    case StatusColor::Orange: return QColor(255, 149, 0);
    case StatusColor::Green: return QColor(40, 205, 65);
    case StatusColor::Blue: return QColor(0, 122, 255);
    case StatusColor::Red: return QColor(255, 59, 48);
    case StatusColor::Label: break;
  }
  return QColor();
}

QColor RemoteController::statusTextColor() const {
  // A statusColor rule, when set, decides for every status and may also answer with an invalid
  // colour.
  if (rules_.statusColor) return rules_.statusColor(statusText_, statusColor_);
  return statusColor_ == StatusColor::Label ? QColor() : colorFor(statusColor_);
}

void RemoteController::setStatus(const QString& text, StatusColor color) {
  // Text and colour are stored first because statusTextColor() works from the members.
  statusText_ = text;
  statusColor_ = color;
  const QColor shown = statusTextColor();
  for (QLabel* label : {networkStatusTextField_, networkStatusTextFieldForMainWindow_.data()}) {
    // The main window's label can be missing; the sheet's label is still updated then.
    if (!label) continue;
    label->setText(text);
    // The palette is taken afresh from the parent each time, not from the label, so a red status
    // does not leave the next plain one red.
    QPalette p = label->parentWidget() ? label->parentWidget()->palette() : QApplication::palette(label);
    if (shown.isValid()) p.setColor(QPalette::WindowText, shown);
    label->setPalette(p);
  }
  emit statusChanged(text);
}

// ---- clean-up --------------------------------------------------------------------------------

void RemoteController::cleanUp() {
  // As the operator's "No Control": a registered server is told it is left.
  if (rules_.cleanUpChoosesNoControl) chooseRow(NoControlRow);
  // These steps repeat what chooseRow() does because that call depends on a rule. After it they
  // find nothing left to cancel or close.
  ++resolveGeneration_;
  if (resolveTicket_) discovery_->cancelResolve(std::exchange(resolveTicket_, 0));
  showSync_->cleanUp();
  setArrayControllerToNone();
  if (isListening_) setIsListening(false);
  if (isUDPListening_) setIsUDPListening(false);
  isKP40_ = false;
  kp40Connected_ = false;
  kp40_->cleanUp();
  // Keeps the delayed port alert from coming up for a show that is closing.
  invalidPortCall_.cancel();
  // Remote takes belong to the show that is closing.
  for (auto& take : pendingTakes_) take.cancel();
  pendingTakes_.clear();
  // Set after the listeners are closed, which clears the status.
  setStatus(QStringLiteral("Not Connected"), StatusColor::Label);
  showSendPortNumView(false);
}

}  // namespace cdk
