// The default-viewer side of the viewer against a stand-in module that records its calls, and
// against the real Assoc.so with the real xdg-mime, all inside the test's private home.
#include "popup_dialog/default_viewer.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"
#include "basic_lib/named_mutex.h"
#include "basic_lib/paths.h"
#include "basic_lib/profile.h"
#include "common/test_env.h"
#include "popup_dialog/assoc_module.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// This lets gtest print QString values as quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using default_viewer::CFileAssociationChoices;
using Sent = std::vector<std::pair<QString, int>>;

QString HomeFile(const char* name) { return test_env::HomeDir() + "/" + name; }

// The lines the association module has appended, with blank lines dropped. The tests rely on a
// missing file reading as no calls, because SetUp deletes it.
QStringList Calls() {
  const QString text = QString::fromUtf8(test_env::ReadAll(HomeFile("assoc_calls.txt")));
  return text.split('\n', Qt::SkipEmptyParts);
}

// The stored choice for one extension, from the "app" section of the user association file. The
// tests expect "1" for ticked and "x" for unticked.
QString Choice(const QString& ext) {
  return profile::GetString("app", ext, "", 16, default_viewer::UserAssocFile());
}

// Keys are taken in the map's own iteration order, and the tests expect that order to be
// ascending.
std::vector<std::u16string> Keys(const CFileAssociationChoices::PendingMap& map) {
  std::vector<std::u16string> keys;
  for (const auto& [key, flag] : map) keys.push_back(key);
  return keys;
}

class DefaultViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These three files are the module's record, its answer and its hold. Removing them starts
    // each test with no calls, the default answer 1, and no waiting.
    for (const char* name : {"assoc_calls.txt", "assoc_ok", "assoc_block"}) QFile::remove(HomeFile(name));
    // The user data folder is wiped so that no association file or config from an earlier test is
    // found.
    QDir(paths::UserDataFolder()).removeRecursively();
    QDir().mkpath(paths::UserDataFolder());
    // The module is loaded from the build that exports every entry point.
    CAssocModule::SetFolderForTesting(ASSOC_STAND_IN_DIR "/full");
    // Each association change that would be announced is kept in sent_ instead, as a pair of
    // extension and flag.
    default_viewer::SetAssociationSenderForTesting([this](const QString& text, int flag) { sent_.emplace_back(text, flag); });
    config_ = std::make_unique<CAppConfig>(paths::UserDataFolder() + "config.ini", lang_.path());
  }
  void TearDown() override {
    default_viewer::SetAssociationSenderForTesting({});
    CAssocModule::SetFolderForTesting({});
  }

  // Runs the start-up check for a stand-in main window until the answer is stored and the expected
  // prompt requests (both parameters 0) have come; returns how many the window received.
  int RunStartUpCheck(int expected_prompts) {
    // 7 is neither 0 nor 1, so the wait below can tell when the check has stored its answer.
    config_->set_default_viewer = 7;
    int prompts = 0;
    // Only prompt requests with both parameters 0 are counted.
    const HWND main = CreateMessageWindow("DefaultViewerTest", "main", [&](UINT message, WPARAM w, LPARAM l) {
      if (message == default_viewer::kPromptMessage && w == 0 && l == 0) ++prompts;
      return LRESULT(0);
    });
    auto check = default_viewer::StartDefaultViewerCheck(main, *config_);
    EXPECT_TRUE(check);
    // Join waits for the check's worker. The answer and any prompt still arrive through the event
    // loop, hence the pump afterwards.
    if (check) check->Join();
    EXPECT_TRUE(test_env::PumpUntil([&] { return config_->set_default_viewer != 7 && prompts >= expected_prompts; }));
    // The extra 20 ms lets an unexpected further prompt arrive and be counted.
    test_env::PumpFor(std::chrono::milliseconds(20));  // no more than expected
    DestroyWindow(main);
    return prompts;
  }

  QTemporaryDir lang_;
  std::unique_ptr<CAppConfig> config_;
  Sent sent_;
};

TEST_F(DefaultViewerTest, TickingJpgRecordsTheJpegGroupAndTheModuleGetsAscendingOrder) {
  CFileAssociationChoices choices;
  choices.RecordTypeChoice("png", false);
  // "JPG" is matched without regard to case and ticks the whole JPEG group: jpg, jpeg, jfif and
  // jpe. The sender still receives it once, as "jpg".
  choices.RecordTypeChoice("JPG", true);
  choices.RecordTypeChoice("gif", true);

  for (const char* ext : {"jpg", "jpeg", "jfif", "jpe", "gif"}) EXPECT_EQ(Choice(ext), "1") << ext;
  EXPECT_EQ(Choice("png"), "x");
  EXPECT_EQ(Keys(choices.pending()),
            (std::vector<std::u16string>{u"gif", u"jfif", u"jpe", u"jpeg", u"jpg", u"png"}));
  // One send per call, in the order of the calls. The group is expanded only in the stored file
  // and the pending map.
  EXPECT_EQ(sent_, (Sent{{"png", 0}, {"jpg", 1}, {"gif", 1}}));

  // All pending choices go to the module as one string, "|ext:flag|" per extension in ascending
  // order. Afterwards the pending map is empty.
  choices.ApplyTypeChoices();
  EXPECT_EQ(Calls(), QStringList{"SetAssociation |gif:1||jfif:1||jpe:1||jpeg:1||jpg:1||png:0|"});
  EXPECT_TRUE(choices.pending().empty());
  // With nothing pending, no further call reaches the module.
  choices.ApplyTypeChoices();  // nothing left to hand over
  EXPECT_EQ(Calls().size(), 1);
}

TEST_F(DefaultViewerTest, LaterChoiceReplacesEarlierOneForTheWholeGroup) {
  CFileAssociationChoices choices;
  choices.RecordTypeChoice("jpg", true);
  // The later choice for jpe unticks the whole group, including jpg, which was ticked first.
  choices.RecordTypeChoice("jpe", false);
  for (const char* ext : {"jpg", "jpeg", "jfif", "jpe"}) EXPECT_EQ(Choice(ext), "x") << ext;
  EXPECT_EQ(default_viewer::FormatTypeChoices(choices.pending()), "|jfif:0||jpe:0||jpeg:0||jpg:0|");
  EXPECT_EQ(sent_.back(), std::make_pair(QString("jpe"), 0));
}

// Without any recorded choice, applying calls nothing, writes no association file and announces
// nothing.
TEST_F(DefaultViewerTest, SettingsOpenedAndClosedWithoutAChangeCallNothing) {
  {
    CFileAssociationChoices choices;
    choices.ApplyTypeChoices();
  }
  EXPECT_TRUE(Calls().isEmpty());
  EXPECT_FALSE(QFile::exists(default_viewer::UserAssocFile()));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(DefaultViewerTest, SetDefaultViewerRecordsCallsAndTells) {
  struct Case {
    int flag;
    const char* call;
  };
  // A flag of 1 calls SetDefaultImageViewer with 0. A flag of 0 calls UnInstall, whose argument
  // the module writes as an unsigned number.
  for (const Case& c : {Case{1, "SetDefaultImageViewer 0"}, Case{0, "UnInstall 2147483649"}}) {
    QFile::remove(HomeFile("assoc_calls.txt"));
    sent_.clear();
    // Starting from the opposite value makes the stored change visible.
    config_->user_set_default_viewer = 1 - c.flag;
    default_viewer::SetDefaultViewer(*config_, c.flag);
    EXPECT_EQ(Calls(), QStringList{c.call});
    EXPECT_EQ(sent_, (Sent{{"open", c.flag}}));
    // Reloading the file shows that the new value was saved, not just held in memory.
    CAppConfig reloaded(config_->ConfigFile(), lang_.path());
    EXPECT_EQ(reloaded.user_set_default_viewer, c.flag);
  }
}

TEST_F(DefaultViewerTest, MissingModuleOrEntryPointSkipsTheCallAndCountsAsInPlace) {
  QTemporaryDir empty;
  struct Case {
    QString folder;
    QStringList calls_after_apply;
  };
  // An empty folder means there is no module at all. The partial build exports only
  // SetAssociation, so only that call is recorded.
  const Case cases[] = {{empty.path(), {}},
                        {ASSOC_STAND_IN_DIR "/partial", {"SetAssociation |png:1|"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.folder));
    QFile::remove(HomeFile("assoc_calls.txt"));
    CAssocModule::SetFolderForTesting(c.folder);
    // A missing module or entry point makes the check answer 1, and the calls report false.
    // SetDefaultViewer still stores the user's choice.
    EXPECT_EQ(CAssocModule::IsAssociationOK(), 1);
    EXPECT_FALSE(CAssocModule::SetDefaultImageViewer());
    EXPECT_FALSE(CAssocModule::UnInstall());
    default_viewer::SetDefaultViewer(*config_, 1);
    EXPECT_EQ(config_->user_set_default_viewer, 1);
    CFileAssociationChoices choices;
    choices.RecordTypeChoice("png", true);
    choices.ApplyTypeChoices();
    EXPECT_EQ(Calls(), c.calls_after_apply);

    // The start-up check then finds nothing to prompt for.
    EXPECT_EQ(RunStartUpCheck(0), 0) << "prompts";
    EXPECT_EQ(config_->set_default_viewer, 1);
  }
}

TEST_F(DefaultViewerTest, StartUpCheckStoresTheAnswerAndPromptsOnlyWithTheTipOn) {
  struct Case {
    int tip;
    int answer;
    int prompts;
  };
  // A prompt comes only when the tip is on and the module answers 0. In every case the answer
  // itself is stored.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{1, 1, 0}, Case{0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "tip " << c.tip << " answer " << c.answer);
    // The module reads this number as its answer.
    ASSERT_TRUE(test_env::WriteAll(HomeFile("assoc_ok"), QByteArray::number(c.answer)));
    config_->default_viewer_start_tip = c.tip;
    EXPECT_EQ(RunStartUpCheck(c.prompts), c.prompts) << "prompts";
    EXPECT_EQ(config_->set_default_viewer, c.answer);
  }
}

TEST_F(DefaultViewerTest, OnlyOneCheckRunsAtATimeAndAnInstallerHoldingTheMutexStopsIt) {
  // While this file exists, the module holds the check inside IsAssociationOK for up to 30 s.
  ASSERT_TRUE(test_env::WriteAll(HomeFile("assoc_block"), "1"));
  auto first = default_viewer::StartDefaultViewerCheck(0, *config_);
  ASSERT_TRUE(first);
  // SpinUntil waits until the module has recorded the call, so the first check is known to be in
  // progress.
  ASSERT_TRUE(test_env::SpinUntil([] { return Calls().contains("IsAssociationOK"); }));
  // While the first is still asking the module, neither a second check nor an installer gets in.
  EXPECT_FALSE(default_viewer::StartDefaultViewerCheck(0, *config_));
  auto installer = CNamedMutex::Create(default_viewer::kMutexName);
  ASSERT_TRUE(installer);
  // Wait(0) fails while the check holds the shared named mutex.
  EXPECT_FALSE(installer->Wait(0));

  QFile::remove(HomeFile("assoc_block"));
  config_->set_default_viewer = 7;
  // Resetting joins the check and stores its answer directly. The answer is 1 because there is no
  // assoc_ok file.
  first.reset();  // waits, and stores the answer the event loop has not delivered yet
  EXPECT_EQ(config_->set_default_viewer, 1);
  // Only the first check ever reached the module.
  EXPECT_EQ(Calls().count("IsAssociationOK"), 1);

  ASSERT_TRUE(installer->Wait(0));
  // Now that the installer holds the mutex, a new check refuses to start. Once it is released, a
  // check starts again.
  EXPECT_FALSE(default_viewer::StartDefaultViewerCheck(0, *config_));
  installer->Release();
  auto after = default_viewer::StartDefaultViewerCheck(0, *config_);
  EXPECT_TRUE(after);
  after.reset();
  // The pump delivers and discards the results still queued by the checks.
  test_env::PumpFor(std::chrono::milliseconds(10));  // drop the queued results
}

TEST_F(DefaultViewerTest, PromptOutcome) {
  struct Case {
    int result;
    bool notip;
    int tip_after;
    bool accepted;
  };
  // A result of 1 accepts and 2 declines. notip turns the start-up tip off whatever the result.
  for (const Case& c : {Case{1, false, 1, true}, Case{2, true, 0, false}, Case{2, false, 1, false}, Case{1, true, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "result " << c.result << " notip " << c.notip);
    QFile::remove(HomeFile("assoc_calls.txt"));
    sent_.clear();
    // Recording a choice creates the user association file. Accepting the prompt must then remove
    // it.
    CFileAssociationChoices().RecordTypeChoice("png", false);
    // sent_ is cleared again so that only the prompt's own announcement is compared.
    sent_.clear();
    config_->default_viewer_start_tip = 1;
    config_->set_default_viewer = 0;
    config_->user_set_default_viewer = 0;

    // Accepting sets both default-viewer settings to 1, calls SetDefaultImageViewer with 0 and
    // announces "open" with flag 1. Declining changes none of these.
    default_viewer::OnDefaultViewerPrompt(*config_, c.result, c.notip);
    EXPECT_EQ(config_->default_viewer_start_tip, c.tip_after);
    EXPECT_EQ(QFile::exists(default_viewer::UserAssocFile()), !c.accepted);
    EXPECT_EQ(config_->set_default_viewer, c.accepted ? 1 : 0);
    EXPECT_EQ(config_->user_set_default_viewer, c.accepted ? 1 : 0);
    EXPECT_EQ(Calls(), c.accepted ? QStringList{"SetDefaultImageViewer 0"} : QStringList{});
    EXPECT_EQ(sent_, (c.accepted ? Sent{{"open", 1}} : Sent()));
  }
}

// The real module beside a stand-in viewer program, and the real xdg-mime.
class RealAssocModuleTest : public DefaultViewerTest {
 protected:
  void SetUp() override {
    DefaultViewerTest::SetUp();
    // The test fails at once if xdg-mime is missing, because every later check shells out to it.
    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-mime").isEmpty())
        << "xdg-mime is missing: run scripts/install-deps.sh (package xdg-utils)";
    ASSERT_TRUE(program_folder_.isValid());
    // The real module is copied into a fresh folder, next to a program that only exits 0.
    ASSERT_TRUE(QFile::copy(test_env::BinDir() + "/Assoc.so", program_folder_.filePath("Assoc.so")))
        << "Assoc.so was not built";
    // The expected default later is vistra.desktop, matching this program's name.
    const QString program = program_folder_.filePath("vistra");
    ASSERT_TRUE(test_env::WriteAll(program, "#!/bin/sh\nexit 0\n"));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    // Another viewer holds the types we do not take.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    // Another application claims jpeg, png and gif and is the default for all three. Only the
    // ticked type should change hands.
    QDir(apps).removeRecursively();
    QDir().mkpath(apps);
    ASSERT_TRUE(test_env::WriteAll(apps + "/other.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Other\nExec=true %U\n"
                                   "MimeType=image/jpeg;image/png;image/gif;\n"));
    ASSERT_TRUE(test_env::WriteAll(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                                   "[Default Applications]\nimage/jpeg=other.desktop;\n"
                                   "image/png=other.desktop;\nimage/gif=other.desktop;\n"));
    // Module calls from here on load the copied real module.
    CAssocModule::SetFolderForTesting(program_folder_.path());
  }
  QTemporaryDir program_folder_;
};

TEST_F(RealAssocModuleTest, TickedJpegBecomesOursForXdgMime) {
  // Before anything is applied, the other application still owns jpg.
  EXPECT_FALSE(default_viewer::IsDefaultFor("jpg"));
  CFileAssociationChoices choices;
  choices.RecordTypeChoice("jpg", true);
  choices.RecordTypeChoice("png", false);
  choices.ApplyTypeChoices();

  QProcess query;
  query.start("xdg-mime", {"query", "default", "image/jpeg"});
  ASSERT_TRUE(query.waitForFinished(30000));
  // After applying, xdg-mime reports the module's desktop entry as the jpeg default.
  EXPECT_EQ(query.readAllStandardOutput().trimmed(), "vistra.desktop");

  struct Case {
    const char* ext;
    bool is_default;
  };
  // Upper-case JPEG counts as default. Unticked png and gif, an unknown "cut", an empty string and
  // the path-like "../jpg" do not.
  for (const Case& c : {Case{"jpg", true}, Case{"JPEG", true}, Case{"png", false}, Case{"gif", false},
                        Case{"cut", false}, Case{"", false}, Case{"../jpg", false}})
    EXPECT_EQ(default_viewer::IsDefaultFor(c.ext), c.is_default) << c.ext;

  // The start-up check asks the same module: png and the rest are still missing.
  EXPECT_EQ(CAssocModule::IsAssociationOK(), 0);
}

}  // namespace
