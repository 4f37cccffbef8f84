#pragma once
// The preview's place while a show is on air: the cued clip's poster,
// fitted into the preview box with its shape kept (as the video would be),
// over whatever lies behind it (the slate, red or blue). It lies over the
// box it is given and follows that box's geometry, so it can stand in for
// a preview that is hidden.

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace cdk {

class QVRRoll;

class PosterView : public QWidget {
  Q_OBJECT
 public:
  // over: the widget whose place the view takes (a sibling in one parent).
  explicit PosterView(QWidget* over);
  ~PosterView() override;

  // The clip whose poster is shown (null: nothing); a new poster of the
  // clip shows at once.
  void setRoll(std::shared_ptr<QVRRoll> roll);
  QImage poster() const { return poster_; }
  // The rectangle the poster is drawn into: the largest of its shape that
  // fits, centred.
  static QRect fittedRect(QSize image, QSize box);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followOver();
  QPointer<QWidget> over_;
  std::weak_ptr<QVRRoll> roll_;
  QMetaObject::Connection rollConnection_;
  QImage poster_;
};

}  // namespace cdk
