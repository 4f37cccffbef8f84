#pragma once
// Media files for tests, made at test time in a private temporary folder.
//
// Movies carry their frame number in their pictures: the top three quarters
// of every frame are a 4 x 4 grid of blocks, each white (1) or black (0), one
// bit of the frame number each (bit 0 top left, row by row, 16 bits), and the
// bottom quarter is a solid band of the movie's colour. readFrameNumber() and
// readBandColour() read them back from any picture of the whole frame
// (a poster, a decoded frame, a window read back), at any size.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace cdk::test {

enum class VideoCodec { Mjpeg, H264 };
enum class AudioCodec { None, Pcm, Aac };
enum class Container { Mov, Mkv };

struct MovieSpec {
  QSize size{320, 240};
  QSize pixelAspect{1, 1};   // width : height of one pixel; kept by Mkv (the MOV muxer drops it for MJPEG)
  int frames = 50;           // 2 s at 25 fps
  int fpsNum = 25;
  int fpsDen = 1;
  bool video = true;         // false: a sound-only file in the container
  VideoCodec videoCodec = VideoCodec::Mjpeg;
  AudioCodec audioCodec = AudioCodec::Aac;  // falls back on PCM when no AAC encoder exists
  Container container = Container::Mov;
  QColor band = QColor(255, 0, 0);
  int firstFrameNumber = 0;  // number drawn on the first frame
  int keyInterval = 25;      // H.264 key frame distance
  double toneHz = 440;       // sound: a sine of this frequency...
  double toneAmplitude = 0.5;  // ...and amplitude (0..1)
  int sampleRate = 48000;
  int channels = 2;

  double seconds() const { return double(frames) * fpsDen / fpsNum; }
};

struct ToneSpec {
  double seconds = 2.0;
  double frequency = 440;
  double amplitude = 0.5;  // peak, 0..1
  int sampleRate = 48000;
  int channels = 2;
};

class MediaFixtures {
 public:
  MediaFixtures();
  ~MediaFixtures();
  MediaFixtures(const MediaFixtures&) = delete;
  MediaFixtures& operator=(const MediaFixtures&) = delete;

  QString dir() const { return dir_.path(); }
  // dir()/name, whether it exists or not.
  QString pathOf(const QString& name) const;
  // Why the last fixture could not be made.
  QString lastError() const { return error_; }

  // Each returns the path of the new file, or an empty text when it could
  // not be made (lastError() says why). A name without extension gets the
  // container's.
  QString movie(const MovieSpec& spec = {}, const QString& name = {});
  // 1920x1080 H.264 (x264enc), 25 fps, AAC: benchmarks.
  QString movieH264_1080p(int frames = 250, const QString& name = QStringLiteral("bench1080p"));
  QString wavTone(const ToneSpec& spec = {}, const QString& name = QStringLiteral("tone.wav"));
  // A still drawn like a movie frame (so its number and band read back).
  QString pngStill(QSize size = {320, 240}, int number = 0, QColor band = Qt::blue,
                   const QString& name = QStringLiteral("still.png"));
  QString jpegStill(QSize size = {320, 240}, int number = 0, QColor band = Qt::green,
                    const QString& name = QStringLiteral("still.jpg"));
  // A valid PNG whose header declares `declared` pixels but holds almost no
  // data: the crafted picture that must be refused before decoding.
  QString hugePng(QSize declared = {100000, 100000}, const QString& name = QStringLiteral("huge.png"));
  QString textFile(const QString& name = QStringLiteral("notes.txt"),
                   const QByteArray& content = "not a movie\n");
  QString emptyFile(const QString& name = QStringLiteral("empty.mov"));
  QString fifo(const QString& name = QStringLiteral("fifo.mov"));
  QString directory(const QString& name = QStringLiteral("folder.mov"));

  // Whether the installed GStreamer can make these.
  static bool canMakeH264();
  static bool canMakeAac();

 private:
  QTemporaryDir dir_;
  QString error_;
};

// One frame as the movies draw it (RGBX8888).
QImage drawFrame(QSize size, int frameNumber, QColor band);
// The number in a frame drawn by drawFrame, or -1 when the picture does not
// hold one clearly (null, grey blocks of a mix, another picture).
int readFrameNumber(const QImage& image);
// The mean colour of the band.
QColor readBandColour(const QImage& image);

}  // namespace cdk::test
