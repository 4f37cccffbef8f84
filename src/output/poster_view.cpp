/*
 * Paints a roll's poster image, scaled and centred, over another widget. The view is a sibling of
 * that widget and copies its geometry through an event filter whenever it moves or resizes.
 * setRoll() takes the current poster and listens for later changes to it; the view starts hidden.
 */
#include "output/poster_view.h"

#include "records/qvr_roll.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace cdk {

PosterView::PosterView(QWidget* over) : QWidget(over ? over->parentWidget() : nullptr), over_(over) {
  setObjectName(QStringLiteral("previewPosterView"));
  // Nothing is painted around the poster: the slate shows there.
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (over_) over_->installEventFilter(this);
  followOver();
  hide();
}

PosterView::~PosterView() { QObject::disconnect(rollConnection_); }

void PosterView::setRoll(std::shared_ptr<QVRRoll> roll) {
  // Dropped first, or a change in the previous roll would replace the new roll's poster.
  QObject::disconnect(rollConnection_);
  roll_ = roll;
  poster_ = roll ? roll->posterImage() : QImage();
  if (roll) {
    // The plain pointer keeps the connection from owning the roll; Qt drops the connection when
    // the roll is destroyed.
    QVRRoll* r = roll.get();
    rollConnection_ = connect(r, &Record::changed, this, [this, r](const QString& key) {
      if (key != QLatin1String("posterImage")) return;
      poster_ = r->posterImage();
      update();
    });
  }
  update();
}

QRect PosterView::fittedRect(QSize image, QSize box) {
  if (image.isEmpty() || box.isEmpty()) return {};
  // The smaller ratio fits both sides: 1920 x 1080 in 400 x 300 gives 400 x 225, placed at y = 37.
  const double scale = std::min(double(box.width()) / image.width(), double(box.height()) / image.height());
  const int w = std::max(1, int(std::lround(image.width() * scale)));
  const int h = std::max(1, int(std::lround(image.height() * scale)));
  return QRect((box.width() - w) / 2, (box.height() - h) / 2, w, h);
}

void PosterView::paintEvent(QPaintEvent*) {
  if (poster_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(fittedRect(poster_.size(), size()), poster_);
}

bool PosterView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == over_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) followOver();
  return QWidget::eventFilter(watched, event);
}

void PosterView::followOver() {
  if (!over_) return;
  setGeometry(over_->geometry());
  raise();
}

}  // namespace cdk
