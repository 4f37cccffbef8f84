/*
 * Makes the media files that tests play, and reads back which picture a rendered image shows.
 * drawFrame codes a frame number as black and white blocks above a coloured band; readFrameNumber
 * and readBandColour recover both from an image that was compressed or scaled. Movies and tones
 * are made by GStreamer pipelines that run to their end before the path is returned, stills by
 * Qt's image writers, and the odd files byte by byte or by system calls. The file makers return an
 * empty path on failure and leave the reason in error_.
 */
#include "support/media_fixtures.h"

#include "platform/media/media_init.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>

namespace cdk::test {

namespace {

constexpr int kGrid = 4;  // 4 x 4 blocks = 16 bits

// The block and band rectangles of a frame of the given size.
QRect blockRect(QSize size, int bit) {
  // Bits run left to right, then down, so bit 5 is the second block of the second row. Both edges
  // are computed from the full size rather than from a rounded block size, so neighbours meet
  // without a gap: a width of 10 gives the edges 0, 2, 5, 7 and 10.
  const int gridHeight = size.height() * 3 / 4;
  const int row = bit / kGrid, col = bit % kGrid;
  const int x0 = col * size.width() / kGrid, x1 = (col + 1) * size.width() / kGrid;
  const int y0 = row * gridHeight / kGrid, y1 = (row + 1) * gridHeight / kGrid;
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect bandRect(QSize size) {
  // Must stay the same three quarters as in blockRect, or blocks and band overlap. A height of
  // 1080 puts the band at 810, 270 high.
  const int top = size.height() * 3 / 4;
  return QRect(0, top, size.width(), size.height() - top);
}

// Mean colour over the middle half of r (edges blur in compressed and scaled
// pictures).
void meanColour(const QImage& image, const QRect& r, double& red, double& green, double& blue) {
  // A quarter is taken off each side, then a grid of 9 x 9 points is read whatever the size, so
  // the cost is the same for a large picture. The last step lands on the last pixel of the inner
  // rectangle.
  const QRect inner = r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4);
  const int steps = 8;
  double sr = 0, sg = 0, sb = 0;
  int n = 0;
  for (int j = 0; j <= steps; ++j) {
    for (int i = 0; i <= steps; ++i) {
      const int x = inner.left() + (inner.width() - 1) * i / steps;
      const int y = inner.top() + (inner.height() - 1) * j / steps;
      if (!image.rect().contains(x, y)) continue;
      const QRgb p = image.pixel(x, y);
      sr += qRed(p);
      sg += qGreen(p);
      sb += qBlue(p);
      ++n;
    }
  }
  // With no point inside the image the mean is black instead of a division by zero.
  red = n ? sr / n : 0;
  green = n ? sg / n : 0;
  blue = n ? sb / n : 0;
}

// Owns a pipeline for the length of a scope, so that the early returns in movie and wavTone
// release it with the elements added to it. GStreamer requires the NULL state before the last
// reference goes. Do not copy it: both copies would drop the same reference.
struct GstRef {
  GstElement* e = nullptr;
  ~GstRef() {
    if (e) {
      gst_element_set_state(e, GST_STATE_NULL);
      gst_object_unref(e);
    }
  }
};

bool hasElement(const char* name) {
  cdk::media::ensureInitialized();
  // The lookup needs GStreamer initialised, and a factory that is found comes with a reference to
  // give back.
  GstElementFactory* f = gst_element_factory_find(name);
  if (!f) return false;
  gst_object_unref(f);
  return true;
}

// A name that already has a suffix is kept, even if it differs from ext: "tone" becomes
// "tone.wav", but "a.b" stays "a.b". The suffix therefore does not choose the format.
QString withExtension(const QString& name, const QString& ext) {
  return QFileInfo(name).suffix().isEmpty() ? name + QLatin1Char('.') + ext : name;
}

quint32 crc32(const QByteArray& data) {
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : data) {
    // The cast keeps bytes above 127 from being sign-extended into the upper bits. In the inner
    // loop, 0 - (c & 1) is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    c ^= static_cast<quint8>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray out;
  char len[4];
  // The length counts the data alone, while the checksum covers type and data. The 13 bytes of an
  // IHDR thus make a chunk of 25 bytes, and an empty IEND one of 12. The type must have four
  // characters.
  qToBigEndian<quint32>(quint32(data.size()), len);
  out.append(len, 4);
  const QByteArray body = QByteArray(type, 4) + data;
  out.append(body);
  char crc[4];
  qToBigEndian<quint32>(crc32(body), crc);
  out.append(crc, 4);
  return out;
}

// Runs a finished pipeline to its end; false with a message on error.
bool runToEnd(GstElement* pipeline, double seconds, QString& error) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waits for the end of the stream rather than for the last frame pushed, because the muxer
  // completes the file only when the end reaches it. No message within the time counts as a
  // failure.
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, GstClockTime(seconds * GST_SECOND),
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = false;
  if (!msg) {
    error = QStringLiteral("pipeline did not finish in time");
  } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    GError* e = nullptr;
    gst_message_parse_error(msg, &e, nullptr);
    error = QString::fromUtf8(e ? e->message : "pipeline error");
    if (e) g_error_free(e);
  } else {
    ok = true;
  }
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  return ok;
}

// Callers make all the elements of a branch and then test them together, so error names the last
// one that was missing.
GstElement* make(const char* factory, QString& error) {
  GstElement* e = gst_element_factory_make(factory, nullptr);
  if (!e) error = QStringLiteral("GStreamer element missing: %1").arg(QLatin1String(factory));
  return e;
}

}  // namespace

// Only the low 16 bits are drawn: 5 whitens blocks 0 and 2, and 65536 looks like 0. The pixel
// format has four bytes per pixel in the order movie declares to appsrc as RGBx; change one and
// the other must follow.
QImage drawFrame(QSize size, int frameNumber, QColor band) {
  QImage image(size, QImage::Format_RGBX8888);
  image.fill(Qt::black);
  QPainter painter(&image);
  for (int bit = 0; bit < kGrid * kGrid; ++bit)
    if ((frameNumber >> bit) & 1) painter.fillRect(blockRect(size, bit), Qt::white);
  painter.fillRect(bandRect(size), band);
  painter.end();
  return image;
}

int readFrameNumber(const QImage& image) {
  // Below 8 x 8 pixels the blocks are too small to sample.
  if (image.isNull() || image.width() < kGrid * 2 || image.height() < kGrid * 2) return -1;
  int number = 0;
  for (int bit = 0; bit < kGrid * kGrid; ++bit) {
    double r, g, b;
    meanColour(image, blockRect(image.size(), bit), r, g, b);
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    // One undecided block rejects the whole picture. An even mix of black and white gives about
    // 128 and is refused, but white faded to 30 percent gives about 76 and passes as black. An
    // all-black picture reads as 0, so 0 alone does not prove that a frame was drawn.
    if (luma > 160) {
      number |= 1 << bit;
    } else if (luma >= 96) {
      return -1;  // neither black nor white: not one of our frames, or a mix of two
    }
  }
  return number;
}

QColor readBandColour(const QImage& image) {
  // A null image gives an invalid QColor, which differs from the black of a real band.
  if (image.isNull()) return {};
  double r, g, b;
  meanColour(image, bandRect(image.size()), r, g, b);
  return QColor(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)));
}

MediaFixtures::MediaFixtures() : dir_(QDir::tempPath() + QStringLiteral("/cdk-media-XXXXXX")) {
  // The result is not looked at here; movie and wavTone ask again and report a failure through
  // error_.
  cdk::media::ensureInitialized();
}

MediaFixtures::~MediaFixtures() = default;

QString MediaFixtures::pathOf(const QString& name) const { return dir_.filePath(name); }

bool MediaFixtures::canMakeH264() { return hasElement("x264enc"); }
bool MediaFixtures::canMakeAac() { return hasElement("avenc_aac"); }

// Builds one pipeline with a picture branch, a sound branch or both, each ending in the muxer,
// then pushes the drawn frames and waits for the file to be complete.
QString MediaFixtures::movie(const MovieSpec& spec, const QString& name) {
  error_.clear();
  if (!cdk::media::ensureInitialized()) {
    error_ = QStringLiteral("GStreamer is not available");
    return {};
  }
  const bool mkv = spec.container == Container::Mkv;
  AudioCodec audio = spec.audioCodec;
  // Missing AAC falls back to PCM without an error, so a test that depends on AAC has to ask
  // canMakeAac first. A missing H.264 encoder makes the call fail instead.
  if (audio == AudioCodec::Aac && !canMakeAac()) audio = AudioCodec::Pcm;
  if (!spec.video && audio == AudioCodec::None) {
    error_ = QStringLiteral("a movie needs a picture or a sound");
    return {};
  }
  // Checked for sound-only movies too, since the sound branch divides by fpsNum.
  if (spec.fpsNum <= 0 || spec.fpsDen <= 0 || spec.frames <= 0 || spec.size.isEmpty()) {
    error_ = QStringLiteral("bad movie spec");
    return {};
  }
  const QString base = name.isEmpty() ? QStringLiteral("movie") : name;
  const QString path = pathOf(withExtension(base, mkv ? QStringLiteral("mkv") : QStringLiteral("mov")));

  GstRef pipeline{gst_pipeline_new(nullptr)};
  GstElement* mux = make(mkv ? "matroskamux" : "qtmux", error_);
  GstElement* sink = make("filesink", error_);
  if (!mux || !sink) return {};
  // From here the bin owns the elements, and releasing the pipeline releases them.
  gst_bin_add_many(GST_BIN(pipeline.e), mux, sink, nullptr);
  g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
  if (!mkv && audio == AudioCodec::Pcm)  // video plus PCM plays backwards only with a short interleave
    g_object_set(mux, "interleave-time", guint64(40 * GST_MSECOND), nullptr);
  if (!gst_element_link(mux, sink)) {
    error_ = QStringLiteral("cannot link the muxer");
    return {};
  }

  GstElement* appsrc = nullptr;
  if (spec.video) {
    appsrc = make("appsrc", error_);
    GstElement* convert = make("videoconvert", error_);
    GstElement* filter = make("capsfilter", error_);
    GstElement* encoder = make(spec.videoCodec == VideoCodec::H264 ? "x264enc" : "jpegenc", error_);
    // The muxer waits for data on each of its inputs, so each branch ends in a queue with a thread
    // of its own; without them one branch could hold up the other.
    GstElement* queue = make("queue", error_);
    if (!appsrc || !convert || !filter || !encoder || !queue) return {};
    gst_bin_add_many(GST_BIN(pipeline.e), appsrc, convert, filter, encoder, queue, nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", "width", G_TYPE_INT,
                                        spec.size.width(), "height", G_TYPE_INT, spec.size.height(),
                                        "framerate", GST_TYPE_FRACTION, spec.fpsNum, spec.fpsDen,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION,
                                        std::max(1, spec.pixelAspect.width()),
                                        std::max(1, spec.pixelAspect.height()), nullptr);
    // Buffers carry time stamps, hence the time format. With block off a push returns at once, and
    // the loop below limits the queue itself so that it can notice errors.
    g_object_set(appsrc, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
                 nullptr);
    gst_caps_unref(caps);
    // Fixes the chroma format, which negotiation from RGB could otherwise settle differently for
    // each encoder.
    GstCaps* i420 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
    g_object_set(filter, "caps", i420, nullptr);
    gst_caps_unref(i420);
    if (spec.videoCodec == VideoCodec::H264) {
      gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
      // An interval of 1 makes each picture a key frame, and lower values are raised to it.
      // Without B-frames the pictures are stored in the order they are shown.
      g_object_set(encoder, "key-int-max", guint(std::max(1, spec.keyInterval)), "bframes", 0u, nullptr);
    } else {
      g_object_set(encoder, "quality", 90, nullptr);
    }
    if (!gst_element_link_many(appsrc, convert, filter, encoder, queue, mux, nullptr)) {
      error_ = QStringLiteral("cannot link the picture branch");
      return {};
    }
  }

  if (audio != AudioCodec::None) {
    GstElement* tone = make("audiotestsrc", error_);
    GstElement* convert = make("audioconvert", error_);
    GstElement* filter = make("capsfilter", error_);
    GstElement* queue = make("queue", error_);
    GstElement* encoder = audio == AudioCodec::Aac ? make("avenc_aac", error_) : nullptr;
    if (!tone || !convert || !filter || !queue || (audio == AudioCodec::Aac && !encoder)) return {};
    const qint64 total = std::llround(spec.seconds() * spec.sampleRate);
    // One sound buffer per picture when that is a whole number of samples: 48000 Hz at 25/1 gives
    // 1920. At 30000/1001 it would be 1601.6, so 1024 is used.
    const qint64 perFrame = qint64(spec.sampleRate) * spec.fpsDen % spec.fpsNum == 0
                                ? qint64(spec.sampleRate) * spec.fpsDen / spec.fpsNum
                                : 1024;
    gst_util_set_object_arg(G_OBJECT(tone), "wave", "sine");
    // The buffer count is rounded up, so the sound can outlast its length by less than one buffer:
    // 48000 samples in buffers of 1024 take 47 buffers, or 48128 samples.
    g_object_set(tone, "freq", spec.toneHz, "volume", spec.toneAmplitude, "samplesperbuffer",
                 int(perFrame), "num-buffers", int((total + perFrame - 1) / perFrame), "is-live", FALSE,
                 nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, spec.sampleRate, "channels",
                                        G_TYPE_INT, spec.channels, nullptr);
    // Only PCM fixes the sample format; for AAC audioconvert supplies what the encoder accepts.
    if (audio == AudioCodec::Pcm) gst_caps_set_simple(caps, "format", G_TYPE_STRING, "S16LE", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline.e), tone, convert, filter, queue, nullptr);
    bool linked = gst_element_link_many(tone, convert, filter, nullptr);
    if (encoder) {
      gst_bin_add(GST_BIN(pipeline.e), encoder);
      linked = linked && gst_element_link_many(filter, encoder, queue, nullptr);
    } else {
      linked = linked && gst_element_link(filter, queue);
    }
    if (!linked || !gst_element_link(queue, mux)) {
      error_ = QStringLiteral("cannot link the sound branch");
      return {};
    }
  }

  // Has to run before frames are pushed, because the queue level drops only while the pipeline
  // takes data. Later errors arrive on the bus.
  if (gst_element_set_state(pipeline.e, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    error_ = QStringLiteral("pipeline does not start");
    return {};
  }

  if (appsrc) {
    // Push the frames, keeping a few queued; stop early on a pipeline error.
    const quint64 frameBytes = quint64(spec.size.width()) * spec.size.height() * 4;
    // Four frames, which at 1920 x 1080 is 33177600 bytes; this bounds the memory a long movie
    // needs.
    const quint64 queueLimit = frameBytes * 4;
    GstBus* bus = gst_element_get_bus(pipeline.e);
    bool failed = false;
    // Serves as both the error check and the pause: it returns early on an error and otherwise
    // after the given wait.
    auto checkError = [&](GstClockTime wait) {
      if (GstMessage* m = gst_bus_timed_pop_filtered(bus, wait, GST_MESSAGE_ERROR)) {
        GError* e = nullptr;
        gst_message_parse_error(m, &e, nullptr);
        error_ = QString::fromUtf8(e ? e->message : "pipeline error");
        if (e) g_error_free(e);
        gst_message_unref(m);
        failed = true;
      }
    };
    for (int i = 0; i < spec.frames && !failed; ++i) {
      for (;;) {
        guint64 level = 0;
        g_object_get(appsrc, "current-level-bytes", &level, nullptr);
        if (level < queueLimit) break;
        checkError(2 * GST_MSECOND);
        if (failed) break;
      }
      if (failed) break;
      const QImage frame = drawFrame(spec.size, spec.firstFrameNumber + i, spec.band);
      GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frameBytes, nullptr);
      // Copied line by line, so the buffer is tightly packed whatever padding the image's lines
      // have.
      for (int y = 0; y < frame.height(); ++y)
        gst_buffer_fill(buffer, gsize(y) * spec.size.width() * 4, frame.constScanLine(y),
                        gsize(spec.size.width()) * 4);
      // Each time is computed from the frame's index, so rounding does not add up, and the
      // duration is the distance to the next start. At 30/1 the first frame lasts 33333333 ns and
      // the third 33333334.
      const GstClockTime pts = gst_util_uint64_scale(guint64(i), GST_SECOND * spec.fpsDen, spec.fpsNum);
      const GstClockTime next = gst_util_uint64_scale(guint64(i + 1), GST_SECOND * spec.fpsDen, spec.fpsNum);
      GST_BUFFER_PTS(buffer) = pts;
      GST_BUFFER_DURATION(buffer) = next - pts;
      // The push takes over the buffer even when it fails, so it is not released here. The bus
      // then gets a second to deliver the actual cause before the general message is used.
      if (gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer) != GST_FLOW_OK) {
        checkError(GST_SECOND);
        if (!failed) error_ = QStringLiteral("appsrc refused a frame");
        failed = true;
      }
    }
    gst_object_unref(bus);
    if (failed) return {};
    // Without this the muxer would wait for more frames and runToEnd would time out.
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
  }

  // A minute plus the movie's length, counted four times above 640 x 480: ten seconds at 1920 x
  // 1080 get 100 s.
  const double budget = 60 + spec.seconds() * (spec.size.width() * spec.size.height() > 640 * 480 ? 4 : 1);
  if (!runToEnd(pipeline.e, budget, error_)) return {};
  return path;
}

QString MediaFixtures::movieH264_1080p(int frames, const QString& name) {
  // Asked beforehand so that the message names the package to install.
  if (!canMakeH264()) {
    error_ = QStringLiteral("x264enc is not installed (gstreamer1.0-plugins-ugly)");
    return {};
  }
  MovieSpec spec;
  spec.size = QSize(1920, 1080);
  spec.frames = frames;
  spec.videoCodec = VideoCodec::H264;
  spec.audioCodec = AudioCodec::Aac;
  return movie(spec, name);
}

QString MediaFixtures::wavTone(const ToneSpec& spec, const QString& name) {
  error_.clear();
  if (!cdk::media::ensureInitialized()) {
    error_ = QStringLiteral("GStreamer is not available");
    return {};
  }
  const QString path = pathOf(withExtension(name, QStringLiteral("wav")));
  GstRef pipeline{gst_pipeline_new(nullptr)};
  GstElement* tone = make("audiotestsrc", error_);
  GstElement* convert = make("audioconvert", error_);
  GstElement* filter = make("capsfilter", error_);
  GstElement* encoder = make("wavenc", error_);
  GstElement* sink = make("filesink", error_);
  if (!tone || !convert || !filter || !encoder || !sink) return {};
  gst_bin_add_many(GST_BIN(pipeline.e), tone, convert, filter, encoder, sink, nullptr);
  const qint64 total = std::llround(spec.seconds * spec.sampleRate);
  // Buffers of 10 ms, 480 samples at 48000 Hz; the lower bound keeps rates under 100 from giving
  // an empty buffer. The source stops after num-buffers, which is what ends this pipeline.
  const int perBuffer = std::max(1, spec.sampleRate / 100);
  gst_util_set_object_arg(G_OBJECT(tone), "wave", "sine");
  g_object_set(tone, "freq", spec.frequency, "volume", spec.amplitude, "samplesperbuffer", perBuffer,
               "num-buffers", int((total + perBuffer - 1) / perBuffer), nullptr);
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                      spec.sampleRate, "channels", G_TYPE_INT, spec.channels, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
  if (!gst_element_link_many(tone, convert, filter, encoder, sink, nullptr)) {
    error_ = QStringLiteral("cannot link the tone pipeline");
    return {};
  }
  if (gst_element_set_state(pipeline.e, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    error_ = QStringLiteral("pipeline does not start");
    return {};
  }
  if (!runToEnd(pipeline.e, 60 + spec.seconds, error_)) return {};
  return path;
}

QString MediaFixtures::pngStill(QSize size, int number, QColor band, const QString& name) {
  error_.clear();
  const QString path = pathOf(withExtension(name, QStringLiteral("png")));
  QImageWriter writer(path, "png");
  // The format is fixed by the writer, not by the file's suffix.
  if (!writer.write(drawFrame(size, number, band).convertToFormat(QImage::Format_RGB32))) {
    error_ = writer.errorString();
    return {};
  }
  return path;
}

QString MediaFixtures::jpegStill(QSize size, int number, QColor band, const QString& name) {
  error_.clear();
  const QString path = pathOf(withExtension(name, QStringLiteral("jpg")));
  QImageWriter writer(path, "jpeg");
  writer.setQuality(95);
  if (!writer.write(drawFrame(size, number, band).convertToFormat(QImage::Format_RGB32))) {
    error_ = writer.errorString();
    return {};
  }
  return path;
}

// A PNG with a correct header and checksums whose declared size far exceeds its pixel data. The
// four bytes cut from qCompress's result are the length Qt puts before the zlib stream, which a
// PNG reader would not understand.
QString MediaFixtures::hugePng(QSize declared, const QString& name) {
  error_.clear();
  // Width and height fill the first eight bytes; the last three stay zero for the standard
  // compression, filter and no interlacing.
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(quint32(declared.width()), ihdr.data());
  qToBigEndian<quint32>(quint32(declared.height()), ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // RGBA
  // One row's worth of zeros, compressed: far too little for the picture.
  const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4);
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  png += pngChunk("IHDR", ihdr);
  png += pngChunk("IDAT", idat);
  png += pngChunk("IEND", {});
  return textFile(name, png);
}

// The name is used as given, without an added suffix, and an existing file is replaced. A write
// that stores fewer bytes than asked counts as a failure.
QString MediaFixtures::textFile(const QString& name, const QByteArray& content) {
  error_.clear();
  const QString path = pathOf(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
    error_ = f.errorString();
    return {};
  }
  return path;
}

QString MediaFixtures::emptyFile(const QString& name) { return textFile(name, {}); }

QString MediaFixtures::fifo(const QString& name) {
  error_.clear();
  const QString path = pathOf(name);
  // Fails if the name already exists. Opening the result for plain reading blocks until something
  // opens it for writing.
  if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
    error_ = QStringLiteral("mkfifo failed");
    return {};
  }
  return path;
}

QString MediaFixtures::directory(const QString& name) {
  error_.clear();
  const QString path = pathOf(name);
  // Creates missing parents as well and succeeds when the directory is already there.
  if (!QDir().mkpath(path)) {
    error_ = QStringLiteral("mkdir failed");
    return {};
  }
  return path;
}

}  // namespace cdk::test
