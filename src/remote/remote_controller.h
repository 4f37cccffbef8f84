#pragma once
// The remote side of one show window: the choice of remote mode, the TCP and
// UDP listeners that carry the two-letter protocol, its parser and replies,
// the status texts of the set-up sheet and the main window, and the remote
// settings kept in the user defaults.
//
// Modes (rows of the mode pop-up, in this order): No Control, UDP Listen
// (port 7000), TCP/IP Listen (port 4647), KP40 Controller (UDP port 9760,
// see kp40_controller.h) and then one row per show-sync server found (see
// show_sync_client.h).
//
// Any host may connect: the protocol has no authentication, and the devices
// and scripts that drive shows rely on that.
//
// Main thread only: the sockets deliver on the main event loop, remote takes
// are deferred calls in the default run-loop mode.
//
// Remote input waits while a sheet runs modally (the delete question, the
// save-changes question, an alert): messages that arrive meanwhile are read
// and kept in the order they came, and are performed one per turn of the
// event loop once the sheet has ended, so a KL, NX or GO sent during the
// question acts after it. A sheet begun without a modal run (the remote
// set-up sheet) holds nothing back.

#include "platform/time/scheduler.h"

#include <QColor>
#include <QDialog>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QUdpSocket;

namespace cdk {

class Kp40Controller;
class RemoteCommandTarget;
class ServiceDiscovery;
class ShowSyncClient;
class StreamConnection;
class StreamListener;

// The remote set-up sheet.
class SetupRemoteWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SetupRemoteWindow(QWidget* parent = nullptr);
  QLineEdit* nameField() const { return nameField_; }
  // The Done button: commits the field being edited, ends and orders out the
  // sheet, and marks the show edited.
  void done();
  using QDialog::done;

 signals:
  // Before the sheet ends: fields being edited are to be committed.
  void committing();
  // After the sheet ended through Done.
  void sheetDone();

 private:
  friend class RemoteController;
  QLineEdit* nameField_ = nullptr;
};

class RemoteController;

// A program's own meaning for some messages of the two-letter protocol, put
// in front of the standard command table.
class RemoteCommandPolicy {
 public:
  virtual ~RemoteCommandPolicy() = default;
  // The reply when the policy performs message itself; nothing when the
  // standard table handles it.
  virtual std::optional<QString> processMessage(RemoteController& controller, RemoteCommandTarget& document,
                                                const QString& message) = 0;
  // Whether replies longer than RemoteController::kMaxReplyLength are cut.
  virtual bool cutsLongReplies() const { return true; }
};

class RemoteController : public QObject {
  Q_OBJECT
 public:
  // Rows of the mode pop-up.
  enum Row { NoControlRow = 0, UdpRow = 1, TcpRow = 2, Kp40Row = 3, FirstServerRow = 4 };
  enum class StatusColor { Label, Orange, Green, Blue, Red };

  // How a program's remote controller keeps its settings and shows its state,
  // where programs differ. The defaults are Cuedeck Plus X's.
  struct Rules {
    // The mode (user default remoteMode) and the custom reply port (portNum)
    // are remembered, and the mode comes back when a show window loads.
    // Without them every show window starts in "No Control", a switch to UDP
    // starts with the reply port field at 7000, and the reply-port radio
    // buttons only enable and disable the field.
    bool remembersModeAndReplyPort = true;
    // The console line "UDP" when UDP is chosen.
    bool logsUdpChoice = true;
    // The clean-up chooses "No Control" as the pop-up does, so a connected
    // show-sync server is unregistered rather than dropped.
    bool cleanUpChoosesNoControl = false;
    // Console lines each time the UDP flag is set and along a firmware update.
    bool logsUdpFlagAndFirmware = false;
    // The colour of a status text; null: the standard colours.
    std::function<QColor(const QString& text, StatusColor standard)> statusColor{};
    // Background of the set-up sheet (set each time it opens) and of the
    // remote's alerts; invalid: the normal look.
    std::function<QColor()> tint{};
  };

  static constexpr quint16 kTcpPort = 4647;
  static constexpr quint16 kUdpPort = 7000;
  static constexpr quint16 kKp40Port = 9760;
  static constexpr quint16 kDefaultReplyPort = 7000;
  // Replies longer than this many characters are cut.
  static constexpr int kMaxReplyLength = 9216;
  // One TCP read delivers at most this many bytes.
  static constexpr qint64 kTcpReadBufferSize = 64 * 1024;
  // A peer that leaves this many reply bytes unread is dropped.
  static constexpr qint64 kTcpMaxPendingReplyBytes = 4 * 1024 * 1024;
  // A connection with this many messages waiting is read no further until
  // they are served (its peer is slowed down, nothing is lost).
  static constexpr int kMaxWaitingTcpMessages = 4096;
  // Datagrams handled per turn of the event loop, and held at most.
  static constexpr int kDatagramsPerTurn = 8;
  static constexpr size_t kMaxQueuedDatagrams = 4096;
  static constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;
  // The longest remote delay accepted, in seconds.
  static constexpr double kMaxRemoteDelay = 86400.0;

  // The ports the listeners bind (tests bind 0 for a free port).
  struct ListenPorts {
    quint16 tcp = kTcpPort;
    quint16 udp = kUdpPort;
    quint16 kp40 = kKp40Port;
  };

  // Runs the start-up: reads and writes the user defaults, builds the
  // set-up sheet with the mode pop-up at "No Control".
  explicit RemoteController(RemoteCommandTarget* document, QObject* parent = nullptr);
  ~RemoteController() override;

  RemoteCommandTarget* document() const { return document_; }
  void setListenPorts(const ListenPorts& ports) { ports_ = ports; }
  const ListenPorts& listenPorts() const { return ports_; }

  // ---- modes ---------------------------------------------------------------
  void setArrayControllerToNone();
  // Restores a remembered mode ("upd", "tcp", "kp40"); answers whether it did.
  bool setMode(const QString& mode);
  // Switches to the row selected in the mode pop-up.
  void popUpDidChange();
  // Selects row in the pop-up and switches to it, as the operator does.
  void chooseRow(int row);
  int selectedRow() const;
  int rowCount() const;
  QString rowTitle(int row) const;
  bool rowEnabled(int row) const;

  // The document's start-up step, 0.01 s after the show window loaded: the
  // remembered mode comes back and the set-up sheet is shown on sheetParent.
  void restoreNetworkMode(QWidget* sheetParent);
  // The document's menu action.
  void openSetupRemoteWindow(QWidget* sheetParent);
  void willDisplayAsSheet();

  void setIsListening(bool on);
  bool isListening() const { return isListening_; }
  bool isConnected() const { return isConnected_; }
  void setIsUDPListening(bool on);
  bool isUDPListening() const { return isUDPListening_; }
  bool isKP40() const { return isKP40_; }
  bool kp40Connected() const { return kp40Connected_; }
  bool remoteActive() const;

  // ---- show-sync servers ---------------------------------------------------------
  static constexpr double kResolveTimeout = 5.0;
  ShowSyncClient& showSync() const { return *showSync_; }
  // A server's service appeared or went: its pop-up row follows.
  void serverFound(const QString& name);
  void serverRemoved(const QString& name);
  // How a chosen server's name becomes an address (Avahi unless replaced,
  // as tests do); done runs once, later.
  using ServiceResolver =
      std::function<void(const QString& name, double timeout, std::function<void(bool, QHostAddress, quint16)> done)>;
  void setServiceResolver(ServiceResolver resolver) { resolver_ = std::move(resolver); }

  // The port being listened on (0 when none); replies of UDP go to
  // returnHost() at sendPortNumInt().
  quint16 recievePortNumInt() const { return recievePortNumInt_; }
  quint16 sendPortNumInt() const { return sendPortNumInt_; }
  QString returnHost() const { return returnHost_; }
  // The ports actually bound (the same as the configured ones unless 0).
  quint16 tcpListenPort() const;
  quint16 udpListenPort() const;

  // The port cannot be opened.
  void invalidPort();

  // ---- protocol --------------------------------------------------------------
  QString lastMessage() const { return lastMessage_; }
  // A null text stands for bytes that did not decode.
  void setLastMessage(const QString& message) { lastMessage_ = message; }
  // Performs lastMessage on the document and answers the reply (empty when
  // there is nothing to say).
  QString processLastMessage();
  // The policy every controller made from now on starts with (none: the
  // standard table alone), and this controller's.
  static void setDefaultCommandPolicy(std::shared_ptr<RemoteCommandPolicy> policy);
  // The rules every controller made from now on follows (its start-up reads
  // them, so they cannot change for one already made).
  static void setDefaultRules(const Rules& rules);
  static const Rules& defaultRules();
  const Rules& rules() const { return rules_; }
  void setCommandPolicy(std::shared_ptr<RemoteCommandPolicy> policy) { policy_ = std::move(policy); }
  // The reply cut to kMaxReplyLength characters, never inside a character.
  static QString cutReply(const QString& reply);
  // Bytes of one message as text: TCP reads are UTF-8, datagrams ASCII (up
  // to a first zero byte). A null text when they do not decode.
  static QString tcpMessageText(const QByteArray& bytes);
  static QString udpMessageText(const QByteArray& bytes);
  // Sends text as UTF-8 to returnHost at sendPortNumInt.
  void sendUDPMessage(const QString& text);
  // The delay a TA waits, and whether it takes at all.
  bool remoteTakeDelay(double* seconds) const;
  // Remote takes scheduled and not yet run.
  int pendingTakeCount() const;
  // Messages received and not performed yet: held while a modal run lasts,
  // or datagrams waiting for their turn.
  int waitingMessageCount() const;

  // ---- settings ----------------------------------------------------------------
  QString remoteName() const { return remoteName_; }
  void setRemoteName(const QString& name);
  double remoteDelay() const { return remoteDelay_; }
  void setRemoteDelay(double seconds);
  void updateSendPort();
  void delayOnTakePopupChanged();

  // ---- status --------------------------------------------------------------------
  QString statusText() const { return statusText_; }
  StatusColor statusColor() const { return statusColor_; }
  static QColor colorFor(StatusColor c);
  // The colour the status fields show the text in (invalid: the label's own).
  QColor statusTextColor() const;

  // ---- interface -------------------------------------------------------------------
  SetupRemoteWindow* setupRemoteWindow() const { return setupRemoteWindow_; }
  QComboBox* servicePopUp() const { return servicePopUp_; }
  QLabel* networkStatusTextField() const { return networkStatusTextField_; }
  // The status line for the show's main window; the window takes it over.
  QLabel* networkStatusTextFieldForMainWindow() const { return networkStatusTextFieldForMainWindow_; }
  QWidget* sendPortNumView() const { return sendPortNumView_; }
  QRadioButton* defaultPortRadio() const { return defaultPortRadio_; }
  QRadioButton* customPortRadio() const { return customPortRadio_; }
  QSpinBox* sendPortNumTextField() const { return sendPortNumTextField_; }
  QCheckBox* delayOnTakeCheckbox() const { return delayOnTakeCheckbox_; }
  QComboBox* delayOnTakePopup() const { return delayOnTakePopup_; }
  QDoubleSpinBox* remoteDelayField() const { return remoteDelayField_; }
  QTabWidget* remoteSetupMainTab() const { return remoteSetupMainTab_; }
  // Whether sendPortNumView is shown (it lives in a sheet that may be hidden).
  bool sendPortNumViewShown() const { return sendPortNumViewShown_; }

  // The KP40 controller mode's heartbeat, address change and firmware update.
  Kp40Controller& kp40() const { return *kp40_; }

  // The document's clean-up.
  void cleanUp();

 signals:
  void statusChanged(const QString& text);
  // A message from a socket was performed and its reply (maybe empty) sent.
  void messageProcessed(const QString& message, const QString& reply);
  // A datagram that our own socket sent came back and was dropped.
  void ownDatagramDropped();

 private:
  void awakeFromNib();
  void buildInterface();
  void setStatus(const QString& text, StatusColor color);
  void showSendPortNumView(bool shown);
  void selectRowQuietly(int row);
  void writeRemoteMode(const char* mode);
  void saveDefaults() const;
  // The reply port a datagram is answered to now.
  quint16 replyPort() const;

  void tcpAccepted(qintptr descriptor);
  void tcpReceived(quint64 connection, const QByteArray& bytes);
  // A connection that was replaced, or whose peer ended its side, closes
  // once every message it carried has been answered.
  void retireTcp(quint64 connection);
  void closeTcpWhenAnswered(quint64 connection);
  void tcpClosed(quint64 connection);
  void closeAllTcp();
  // Messages are performed from the event loop, one per turn, never inside
  // the socket's own handler: a command may run a modal loop (an alert, the
  // save panel) in which its connection goes.
  void scheduleTcpServe();
  void serveTcp();
  // Performs the first waiting TCP message and answers it on the connection
  // that carried it, if that connection is still there.
  void answerFirstTcpMessage();
  // Remote input waits: a modal run is active, or earlier input still waits.
  bool holdsRemoteInput() const;
  // Serves held input once no modal run is active (a default-mode call).
  void scheduleHeldInput();
  void serveHeldInput();
  void udpRead();
  void serveDatagrams();
  void serveOneDatagram();
  bool isOwnDatagram(const QHostAddress& sender, quint16 senderPort) const;

  void scheduleRemoteTake();
  void resolveChosenServer(const QString& name);
  void makeKp40Controller();

  RemoteCommandTarget* document_;
  ListenPorts ports_;
  std::shared_ptr<RemoteCommandPolicy> policy_;
  Rules rules_;

  // mode state
  bool isListening_ = false;
  bool isConnected_ = false;
  bool isUDPListening_ = false;
  bool isKP40_ = false;
  bool kp40Connected_ = false;
  StreamListener* tcpListenSocket_ = nullptr;
  // The connection of the newest client; older ones finish their answers.
  quint64 connectedTcpSocket_ = 0;
  struct TcpPeer {
    StreamConnection* connection = nullptr;
    int waiting = 0;  // its messages not yet answered, the one in hand included
    bool retiring = false;
  };
  std::unordered_map<quint64, TcpPeer> tcpPeers_;
  bool tcpServeQueued_ = false;
  QUdpSocket* udpSocket_ = nullptr;
  struct TcpMessage {
    quint64 connection;
    QString message;
    bool held;  // came while input was held: waits for the default-mode call
  };
  std::deque<TcpMessage> tcpInbox_;
  size_t heldTcp_ = 0;
  ScheduledCall heldInputCall_;
  std::deque<QNetworkDatagram> udpQueue_;
  // How many of the queued datagrams, from the front, wait for a modal run
  // to end (or behind others that did).
  size_t heldDatagrams_ = 0;
  qint64 udpQueuedBytes_ = 0;
  bool serveQueued_ = false;
  QString lastMessage_;
  QString returnHost_;
  QHostAddress returnAddress_;
  quint16 sendPortNumInt_ = kDefaultReplyPort;
  quint16 recievePortNumInt_ = 0;
  std::unique_ptr<Kp40Controller> kp40_;
  ScheduledCall invalidPortCall_;
  // What the status shows after a port failed to open.
  QString portFailureText_;

  // show-sync
  ShowSyncClient* showSync_ = nullptr;
  ServiceDiscovery* discovery_ = nullptr;
  ServiceResolver resolver_;
  int resolveTicket_ = 0;
  int resolveGeneration_ = 0;

  // settings
  QString remoteName_;
  double remoteDelay_ = 0;

  // status
  QString statusText_;
  StatusColor statusColor_ = StatusColor::Label;

  std::vector<ScheduledCall> pendingTakes_;
  QObject callOwner_;  // owns the controller's own deferred calls

  // interface
  QStandardItemModel* arrayController_ = nullptr;
  SetupRemoteWindow* setupRemoteWindow_ = nullptr;
  QComboBox* servicePopUp_ = nullptr;
  QLabel* networkStatusTextField_ = nullptr;
  QPointer<QLabel> networkStatusTextFieldForMainWindow_;
  QWidget* sendPortNumView_ = nullptr;
  bool sendPortNumViewShown_ = false;
  QRadioButton* defaultPortRadio_ = nullptr;
  QRadioButton* customPortRadio_ = nullptr;
  QSpinBox* sendPortNumTextField_ = nullptr;
  QCheckBox* delayOnTakeCheckbox_ = nullptr;
  QComboBox* delayOnTakePopup_ = nullptr;
  QDoubleSpinBox* remoteDelayField_ = nullptr;
  QTabWidget* remoteSetupMainTab_ = nullptr;
};

}  // namespace cdk
