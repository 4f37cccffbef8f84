#pragma once
// Show files as the program writes them, for the end-to-end tests of the
// program: version 201, clips checked and selected whole with their marks on
// a 600-a-second time line, and the program started on such a show, on its
// own or with its remote on TCP.

#include "platform/store/show_file.h"
#include "platform/time/media_time.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QVariant>

#include <vector>

class QTcpSocket;

namespace cdk::test {

class MediaFixtures;
class ProgramRunner;

// The remote's TCP port, the machine's own: the tests that use it run one
// at a time (tests/CMakeLists.txt).
inline constexpr quint16 kRemotePort = 4647;

// A roll of a movie with picture that the program has checked (valid): its
// file by path only, selected whole from 0 to length, its picture as it is
// (scale, aspect ratio, crops, saturation, gamma and gain at 1). The values
// in more are set after those, so they may also replace them.
store::StoredObject storedCheckedRoll(qint64 index, const QString& name, const QString& number, const QString& path,
                                      const MediaTime& length, const QList<QPair<const char*, QVariant>>& more = {});

// A silent movie of small pictures at 10 frames a second, in the colour
// given, for the program's outputs to show (the pictures tell which clip
// plays, and few pixels keep the program in time on a loaded machine); its
// path, or empty when it could not be made (the fixtures' lastError()).
QString smallSilentMovie(MediaFixtures& media, const QString& name, QColor band, int frames,
                         QSize size = QSize(160, 120));

// A picture as a roll's posterImageData holds it: PNG bytes.
QByteArray posterData(const QImage& poster);

// A small dark blue picture saved as <dir>/card.png, for shows whose clips
// need no media check; its path, or empty when it could not be saved.
QString saveCard(const QString& dir);

// A roll of a still picture: its file by path only.
store::StoredObject storedStillRoll(qint64 index, const QString& name, const QString& number, const QString& path,
                                    const QList<QPair<const char*, QVariant>>& more = {});

// Writes a version-201 show of those rolls, its record of the values given,
// as <dir>/<name>.cdkrx; the file's path, or empty when it could not be
// written.
QString writeProgramShow(const QString& dir, const QString& name, const std::vector<store::StoredObject>& rolls,
                         const QList<QPair<const char*, QVariant>>& showValues);

// A show name of this test run's own ("Gala-1234"): the remote port is the
// machine's, other runs of these tests may use it at the same time, and a
// test drives the program only once its show's name came back.
QString uniqueShowName(const char* base);

// Starts the program on the show file and waits for its launch line and the
// show's window (titled by the file's name): the window's id, or "" (the
// reason is in stderrLines()).
QString startOnShow(ProgramRunner& program, const QString& file);

// Starts the program on the show file with TCP remote control remembered
// and, once its launch line came, connects the client when the program
// listens on the remote port. False when a step failed.
bool startOnTcpRemote(ProgramRunner& program, const QString& file, QTcpSocket& client);

}  // namespace cdk::test
