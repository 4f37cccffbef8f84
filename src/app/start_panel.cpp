/*
 * Builds two plain top-level windows, the start panel and the about box, and places them in the
 * middle of their screen. The start panel does no work of its own: each button, and an attempt to
 * close the window, calls the matching callback handed over at construction. setLastURL() keeps
 * the last-show button and the label below it in step, and the constructor uses it for the state
 * without a recent show.
 */
#include "app/start_panel.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace cdk {

namespace {
// The area leaves out task bars and docks. For a 420 x 260 window on a free area of 1920 x 1080 at
// the origin, the centre is (959, 539), so the window moves to (749, 409).
void centerOn(QWidget* w) {
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  // Without any screen the window keeps its position.
  if (!s) return;
  const QRect area = s->availableGeometry();
  const QSize size = w->size().isValid() ? w->size() : w->sizeHint();
  w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}
}  // namespace

StartPanel::StartPanel(const QString& appDisplayName, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Window), actions_(std::move(actions)) {
  setObjectName("panel");
  setWindowTitle(appDisplayName);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(appDisplayName, this);
  title->setObjectName("appDisplayName");
  QFont f = title->font();
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  title->setFont(f);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);

  newButton_ = new QPushButton(tr("New Show"), this);
  newButton_->setObjectName("newDocument");
  openButton_ = new QPushButton(tr("Open Show…"), this);
  openButton_->setObjectName("openDocument");
  openLastButton_ = new QPushButton(tr("Open Last Show"), this);
  openLastButton_->setObjectName("openLastPath");
  lastLabel_ = new QLabel(this);
  lastLabel_->setObjectName("lastURL");
  lastLabel_->setAlignment(Qt::AlignCenter);
  lastLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
  for (QPushButton* b : {newButton_, openButton_, openLastButton_}) {
    b->setMinimumHeight(36);
    layout->addWidget(b);
  }
  layout->addWidget(lastLabel_);
  // Callbacks may be left empty. Calling an empty std::function throws, so each one is tested
  // first, here and in closeEvent().
  connect(newButton_, &QPushButton::clicked, this, [this] { if (actions_.newDocument) actions_.newDocument(); });
  connect(openButton_, &QPushButton::clicked, this, [this] { if (actions_.openDocument) actions_.openDocument(); });
  connect(openLastButton_, &QPushButton::clicked, this,
          [this] { if (actions_.openLastPath) actions_.openLastPath(); });
  newButton_->setDefault(true);
  // Needs openLastButton_ and lastLabel_, so it comes after both are made.
  setLastURL({});
  resize(420, 260);
}

// An empty path means there is no last show. Otherwise the label shows just the file name and the
// tool tip the full path: "/shows/a/gala.x" reads "gala.x".
void StartPanel::setLastURL(const QString& path) {
  openLastButton_->setEnabled(!path.isEmpty());
  if (path.isEmpty()) {
    lastLabel_->setText(tr("No recent show"));
    lastLabel_->setToolTip({});
  } else {
    lastLabel_->setText(QFileInfo(path).fileName());
    lastLabel_->setToolTip(path);
  }
}

void StartPanel::redraw() { update(); }

void StartPanel::centerOnScreen() { centerOn(this); }

// Ignoring the event keeps the window open, so whatever the close callback decides, the panel is
// still there if the quit does not go ahead.
void StartPanel::closeEvent(QCloseEvent* event) {
  // The panel stays; closing it is a request to quit.
  event->ignore();
  if (actions_.close) actions_.close();
}

// Closing it, by OK or by the window frame, merely hides it, because delete-on-close is not set
// here; the same object can be shown again.
AboutPanel::AboutPanel(const QString& appDisplayName, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("aboutBox");
  setWindowTitle(tr("About %1").arg(appDisplayName));
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(appDisplayName, this);
  name->setObjectName("appDisplayName");
  QFont f = name->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  name->setFont(f);
  name->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(tr("Plays pre-recorded clips to a live audience from a running order."), this);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  auto* ok = new QPushButton(tr("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
  layout->addWidget(name);
  layout->addWidget(text);
  layout->addWidget(ok, 0, Qt::AlignCenter);
  resize(360, 160);
}

void AboutPanel::centerOnScreen() { centerOn(this); }

}  // namespace cdk
