// The help actions: each opens its guide from the help folder through the
// desktop opener; the user guide also says so on the console; a missing
// guide or a desktop that cannot show it is told in an alert.
#include "document/help_documents.h"

#include "platform/log/log.h"
#include "platform/ui/desktop_opener.h"
#include "platform/ui/resource_registry.h"
#include "platform/ui/sheet_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cdk;

namespace {

// Points the help folder at an empty temporary directory, so a guide exists only once a test
// writes it. The recording opener takes the place of the desktop, and an alert is recorded instead
// of waiting for an answer.
class HelpDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setHelpDocumentFolders({dir.path()});
    SheetRunner::setResponder({});
  }
  void TearDown() override {
    SheetRunner::clearResponder();
    // Runs before the members are destroyed, so the folder setting no longer names the directory
    // by the time that directory is deleted.
    setHelpDocumentFolders({});
  }
  // Writes a stub that holds nothing but a PDF header line and returns its absolute path, the form
  // the opened URL is compared with.
  QString addGuide(const QString& name) {
    QFile f(dir.filePath(name + ".pdf"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    return QFileInfo(f).absoluteFilePath();
  }
  QStringList alertMessages() const {
    QStringList out;
    for (const AlertSpec& a : SheetRunner::recordedAlerts()) out << a.message;
    return out;
  }

  QTemporaryDir dir;
  // Declared before useOpener, which holds its address: members are destroyed in reverse order, so
  // the scope ends while the opener still exists.
  RecordingDesktopOpener opener;
  ScopedDesktopOpener useOpener{&opener};
};

struct HelpCase {
  const char* action;
  const char* resource;
  bool consoleLines;
};
const HelpCase kHelpCases[] = {
    {"displayHelp:", "CuedeckPlusUserGuide-x", true},
    {"displayShortcuts:", "CuedeckPlus-KeyboardShortcuts", false},
    {"displaySystemSettingsVisualGuide3:", "PreFlight-Sonoma", false},
    {"displaySystemSettingsVisualGuide:", "PreFlight-Monterey", false},
    {"displaySystemSettingsVisualGuide2:", "PreFlight-Ventura", false},
    {"displayKP40Guide:", "KP40UserGuide", false},
    {"displayLS40Guide:", "LockstepUserGuide-X", false},
};

}  // namespace

TEST_F(HelpDocumentsTest, EachActionOpensItsGuide) {
  // Fails when a help action is added or removed without its row in the table.
  ASSERT_EQ(helpActions().size(), std::size(kHelpCases));
  for (const HelpCase& c : kHelpCases) {
    SCOPED_TRACE(c.action);
    const QString path = addGuide(c.resource);
    // The opener is shared by all rows, so it is emptied here for the count of 1 below to mean
    // this row alone.
    opener.opened.clear();
    log::Capture capture;
    EXPECT_TRUE(displayHelpDocument(c.action, nullptr));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(path));
    // The console text is compared character for character, so these strings must match what the
    // action prints exactly.
    const QStringList expected =
        c.consoleLines ? QStringList{"Display Help", "help path " + path + ", succerss 1"} : QStringList{};
    EXPECT_EQ(capture.consoleLines(), expected);
    EXPECT_TRUE(SheetRunner::recordedAlerts().isEmpty());
  }
  opener.opened.clear();
  // An action outside the table is refused and must open nothing.
  EXPECT_FALSE(isHelpAction("printDocument:"));
  EXPECT_FALSE(displayHelpDocument("printDocument:", nullptr));
  EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(HelpDocumentsTest, MissingGuideOrNoViewerIsToldInAnAlert) {
  struct Case {
    const char* action;
    bool guidePresent;
    bool desktopOpens;
    QStringList console;  // %1: the guide's path
    const char* alert;
  };
  const Case cases[] = {
      {"displayHelp:", false, true, {"Display Help", "help path , succerss 0"}, kHelpMissingMessage},
      {"displayHelp:", true, false, {"Display Help", "help path %1, succerss 0"}, kNoViewerMessage},
      {"displayKP40Guide:", false, true, {}, kHelpMissingMessage},
      {"displayKP40Guide:", true, false, {}, kNoViewerMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.guidePresent ? " present" : " missing"));
    const QString name = helpResourceName(c.action);
    // An earlier row may have left the guide on disk. Removing it first makes the result
    // independent of the order of the rows.
    QFile::remove(dir.filePath(name + ".pdf"));
    const QString path = c.guidePresent ? addGuide(name) : QString();
    opener.opened.clear();
    opener.answer = c.desktopOpens;
    // Recorded alerts pile up across rows, and the check below expects exactly one.
    SheetRunner::clearRecordedAlerts();
    log::Capture capture;
    EXPECT_FALSE(displayHelpDocument(c.action, nullptr));
    // A missing guide never reaches the desktop.
    EXPECT_EQ(opener.opened.size(), c.guidePresent ? 1 : 0);
    QStringList console;
    // Only lines with a %1 get the path, because QString::arg warns when a string has no place
    // marker.
    for (const QString& line : c.console) console << (line.contains("%1") ? line.arg(path) : line);
    EXPECT_EQ(capture.consoleLines(), console);
    EXPECT_EQ(alertMessages(), QStringList{c.alert});
  }
}

TEST(HelpDocumentsBuilt, OnePreFlightGuideUnderItsThreeNames) {
  const QDir built(QStringLiteral(CDK_BINARY_DIR "/help"));
  auto bytes = [&](const char* name) {
    QFile f(built.filePath(QString::fromLatin1(name) + ".pdf"));
    // A file that cannot be opened reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray guide = bytes("PreFlight-Sonoma");
  // Without this check three missing guides would compare equal as empty arrays and the test would
  // pass.
  EXPECT_TRUE(guide.startsWith("%PDF-"));
  EXPECT_EQ(bytes("PreFlight-Monterey"), guide);
  EXPECT_EQ(bytes("PreFlight-Ventura"), guide);
}
