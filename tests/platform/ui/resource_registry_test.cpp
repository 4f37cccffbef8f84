/*
 * Checks that pictures, colours and help documents are found by exact name, and that a document
 * reaches the desktop's viewer as a file URL. The picture and colour tests compare sizes, single
 * pixels and the empty results for unknown names. The help tests set a folder list that outlives a
 * single test, so their fixture puts it back to empty after each one. The opener test swaps in a
 * recording opener and reads back the URLs it was given.
 */
#include "platform/ui/resource_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cdk {
namespace {

// The names the interface loads, as it spells them.
const QStringList kPictureNames = {
    "AudioOnly", "CDKLoopTemp.tiff", "CDKUnloopTemp.tiff", "RedSquare.pdf",
    "CutEndImage", "CutInImage", "FadeEndImage", "LinkCutImage", "LinkDelayImage",
    "LinkFadeCutImage", "LinkFadeDelayImage", "LinkMixImage", "LoopCutImageYellow",
    "LoopDelayImageYellow", "LoopMixImageYellow", "BlackImage", "FreezeImage", "FrozenImage",
    "CDKGreenImage", "CDKYellowImage", "LocalProgramDisabled"};

// Builds 24 names: for each of the two colours, the ten digits plus a colon and a dash, for
// example SmallGreenOnGrey0 and SmallRedOnGreyColon.
QStringList digitNames() {
  QStringList names;
  for (const char* colour : {"Green", "Red"}) {
    for (int d = 0; d <= 9; ++d) names << QStringLiteral("Small%1OnGrey%2").arg(colour).arg(d);
    names << QStringLiteral("Small%1OnGreyColon").arg(colour)
          << QStringLiteral("Small%1OnGreyDash").arg(colour);
  }
  return names;
}

const QStringList kHelpNames = {
    "CuedeckPlusUserGuide-x", "CuedeckPlus-KeyboardShortcuts", "PreFlight-Sonoma",
    "PreFlight-Monterey", "PreFlight-Ventura", "KP40UserGuide", "LockstepUserGuide-X",
    "Cuedeck Plus User Guide", "KeyboardShortcuts", "SystemSettingsVisualGuide"};

// Stops at the first pixel with full alpha. A null image has height 0, so the loops do not run and
// the answer is false.
bool isOpaqueAnywhere(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) return true;
  return false;
}

TEST(ResourceRegistry, EveryPictureNameGivesADrawnPictureOfSensibleSize) {
  for (const QString& name : kPictureNames + digitNames()) {
    SCOPED_TRACE(name.toStdString());
    const QImage image = namedImage(name);
    // The assertion ends the whole test at the first null picture, because the size and pixel
    // checks below need a real one.
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 8);
    EXPECT_GE(image.height(), 8);
    EXPECT_LE(image.width(), 640);
    EXPECT_LE(image.height(), 480);
    EXPECT_TRUE(isOpaqueAnywhere(image)) << "nothing drawn";
    EXPECT_FALSE(namedPixmap(name).isNull());
    EXPECT_FALSE(namedIcon(name).isNull());
  }
  // The loop proves that the listed names exist; the count proves that the registry has no further
  // ones. That is 21 pictures plus 24 counter names, 45 in all, so a new picture must be added to
  // the list above too.
  EXPECT_EQ(namedImageNames().size(), kPictureNames.size() + digitNames().size());
}

TEST(ResourceRegistry, SizesFitTheirRoles) {
  EXPECT_EQ(namedImage("AudioOnly").width(), 320);  // a poster
  // The counter places digits 18 apart and colons in 10-wide gaps.
  for (const QString& name : digitNames()) {
    SCOPED_TRACE(name.toStdString());
    // The colon alone is narrow; the dash takes the full digit width of 18.
    EXPECT_EQ(namedImageSize(name), name.endsWith("Colon") ? QSize(10, 24) : QSize(18, 24));
  }
  EXPECT_EQ(namedImage("CutInImage", QSize(128, 64)).size(), QSize(128, 64));
}

TEST(ResourceRegistry, DigitsAreSevenSegmentsLitInTheirColour) {
  // Centre of the top segment: lit in 8, dark in 1.
  const QPoint top(9, 2);
  // The digits are 18 by 24, so x = 9 is the middle column and y = 2 lies inside the top bar.
  const QColor green8 = namedImage("SmallGreenOnGrey8").pixelColor(top);
  const QColor red8 = namedImage("SmallRedOnGrey8").pixelColor(top);
  const QColor green1 = namedImage("SmallGreenOnGrey1").pixelColor(top);
  EXPECT_GT(green8.green(), 200);
  EXPECT_LT(green8.red(), 120);
  EXPECT_GT(red8.red(), 200);
  EXPECT_LT(red8.green(), 120);
  EXPECT_LT(green1.green(), 120);  // unlit: grey
  // The dash is the middle bar only.
  const QImage dash = namedImage("SmallGreenOnGreyDash");
  // Row 12 is half of the height of 24, where the middle bar runs; row 2 is the top bar, which a
  // dash leaves dark.
  EXPECT_GT(dash.pixelColor(9, 12).green(), 200);
  EXPECT_LT(dash.pixelColor(9, 2).green(), 120);
  // Every digit differs from every other.
  for (int a = 0; a <= 9; ++a)
    for (int b = a + 1; b <= 9; ++b)
      EXPECT_NE(namedImage(QString("SmallRedOnGrey%1").arg(a)),
                namedImage(QString("SmallRedOnGrey%1").arg(b)))
          << a << " vs " << b;
}

TEST(ResourceRegistry, NamesWithAnExtensionAlsoAnswerWithoutIt) {
  EXPECT_EQ(namedImage("RedSquare"), namedImage("RedSquare.pdf"));
  EXPECT_EQ(namedImage("CDKLoopTemp"), namedImage("CDKLoopTemp.tiff"));
  EXPECT_NE(namedImage("CDKLoopTemp.tiff"), namedImage("CDKUnloopTemp.tiff"));
}

TEST(ResourceRegistry, UnknownNamesGiveNothing) {
  // Near misses of real names: a wrong extension, other letter case, an extension on a name that
  // has none, a two-digit number and a full resource path. Lookup must match exactly, apart from
  // the extension that may be left off.
  for (const char* name : {"", "Nope", "RedSquare.png", "redsquare.pdf", "CDKLoopTemp.pdf",
                           "AudioOnly.svg", "SmallGreenOnGrey10", ":/cdk/images/AudioOnly.svg"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(namedImage(name).isNull());
    EXPECT_TRUE(namedPixmap(name).isNull());
    EXPECT_TRUE(namedIcon(name).isNull());
    EXPECT_FALSE(namedImageSize(name).isValid());
  }
}

TEST(ResourceRegistry, NamedColours) {
  const QColor text = namedColor("TextColor");
  const QColor table = namedColor("CDKTableColor");
  // Both colours must exist before their lightness is compared, since the difference means nothing
  // for an invalid colour.
  ASSERT_TRUE(text.isValid());
  ASSERT_TRUE(table.isValid());
  EXPECT_EQ(text.alpha(), 255);
  // Row text must read on the table.
  EXPECT_GT(std::abs(text.lightness() - table.lightness()), 100);
  EXPECT_FALSE(namedColor("textColor").isValid());
  EXPECT_FALSE(namedColor("").isValid());
  // List comparison includes the order, so the names must come back in this sequence.
  EXPECT_EQ(namedColorNames(), QStringList({"TextColor", "CDKTableColor"}));
}

class HelpDocuments : public ::testing::Test {
 protected:
  // The empty list brings back the default folder, which the default-folder test relies on when it
  // runs after a test that set its own.
  void TearDown() override { setHelpDocumentFolders({}); }
};

TEST_F(HelpDocuments, TheBuiltGuidesAreFoundAndArePdfs) {
  setHelpDocumentFolders({QStringLiteral(CDK_BINARY_DIR "/help")});
  for (const QString& name : kHelpNames) {
    SCOPED_TRACE(name.toStdString());
    const QString path = helpDocumentPath(name);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith("/" + name + ".pdf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF file starts with these five bytes, so a file that merely has the right extension fails
    // here.
    EXPECT_EQ(f.read(5), QByteArray("%PDF-"));
    EXPECT_GT(f.size(), 1000);
  }
}

TEST_F(HelpDocuments, DefaultFolderIsHelpBesideTheProgram) {
  EXPECT_EQ(helpDocumentFolders(),
            QStringList({QDir(QCoreApplication::applicationDirPath()).filePath("help")}));
}

TEST_F(HelpDocuments, MissingOrPathLikeNamesGiveNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("help"));
  // This file really exists one level above the help folder. An empty answer for it below
  // therefore means that the name was refused, not that nothing was there.
  QFile outside(dir.filePath("Secret.pdf"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("%PDF-1.4");
  outside.close();
  QFile inside(dir.filePath("help/Guide.pdf"));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.write("%PDF-1.4");
  inside.close();
  // A directory whose name fits the search exactly, so only a check for a regular file can turn it
  // down.
  ASSERT_TRUE(QDir(dir.path()).mkdir("help/Folder.pdf"));

  setHelpDocumentFolders({dir.filePath("help")});
  EXPECT_EQ(helpDocumentPath("Guide"), QFileInfo(dir.filePath("help/Guide.pdf")).absoluteFilePath());
  EXPECT_EQ(helpDocumentPath("Guide.pdf"), QString());  // the extension is added, not expected
  EXPECT_EQ(helpDocumentPath("Missing"), QString());
  EXPECT_EQ(helpDocumentPath(""), QString());
  EXPECT_EQ(helpDocumentPath("../Secret"), QString());
  EXPECT_EQ(helpDocumentPath(dir.filePath("Secret")), QString());
  EXPECT_EQ(helpDocumentPath("Folder"), QString());  // a folder is no document
}

TEST(DesktopOpenerTest, OpensExistingLocalFilesAsFileUrlsOnly) {
  RecordingDesktopOpener opener;
  // Declared after the opener, so it is destroyed first and the opener outlives its use.
  ScopedDesktopOpener scope(&opener);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Spaces, a semicolon and a dollar sign must survive the trip through the URL unchanged.
  const QString path = dir.filePath("Guide with spaces; $(x).pdf");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  EXPECT_TRUE(openDocumentWithDefaultViewer(path));
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_TRUE(opener.opened[0].isLocalFile());
  EXPECT_EQ(opener.opened[0].toLocalFile(), path);

  opener.answer = false;
  EXPECT_FALSE(openDocumentWithDefaultViewer(path));  // the desktop's answer
  EXPECT_EQ(opener.opened.size(), 2);

  opener.answer = true;
  EXPECT_FALSE(openDocumentWithDefaultViewer(QString()));  // a missing guide
  // Neither an empty path nor an absent file may reach the opener: its list stays at the two
  // entries from the calls above.
  EXPECT_FALSE(openDocumentWithDefaultViewer(dir.filePath("absent.pdf")));
  EXPECT_EQ(opener.opened.size(), 2);
}

}  // namespace
}  // namespace cdk
