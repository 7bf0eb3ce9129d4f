// The decisions of a start before any window: installer switches, requests a running instance
// takes (answered by windows of this test standing in for it), and the update hand-off.
#include "app/startup_switch.h"

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/hand_over.h"
#include "app_test_util.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/named_mutex.h"
#include "basic_lib/paths.h"
#include "basic_lib/profile.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using startup_switch::Decision;

// A receiver of a running instance: records each block and answers as told.
struct FakeReceiver {
  FakeReceiver(const char* name, LRESULT answer)
      : window(QString::fromLatin1(name), [this, answer](const local_ipc::Request& request) -> LRESULT {
          texts.push_back(hand_over::DecodeText(request.bytes.constData(), std::size_t(request.bytes.size())));
          return answer;
        }) {}
  local_ipc::CLocalWindow window;
  std::vector<QString> texts;
};

class StartupSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = std::make_unique<CAppConfig>(folder_.Path(QStringLiteral("config.ini")), folder_.Path(QStringLiteral("lang")));
    ASSERT_TRUE(app_test::WriteFile(folder_.Path(QStringLiteral("a picture.jpg")), "x"));
  }
  Decision Handle(const QString& text) {
    CCommandLine command_line;
    command_line.Parse(text);
    const startup_switch::InstallerActions installer{[this] { calls_.push_back(QStringLiteral("default")); },
                                                     [this] { calls_.push_back(QStringLiteral("uninstall")); }};
    return startup_switch::HandleSwitches(command_line, *config_, QStringLiteral("Vistra"), installer);
  }
  QString Picture() const { return folder_.Path(QStringLiteral("a picture.jpg")); }

  app_test::TempFolder folder_;
  std::unique_ptr<CAppConfig> config_;
  std::vector<QString> calls_;
};

TEST_F(StartupSwitchTest, RequestsGoToTheRunningInstance) {
  const QString quoted = QLatin1Char('"') + Picture() + QLatin1Char('"');
  struct Case {
    const char* name;
    QString command_line;
    int single_window_mode;
    std::optional<LRESULT> always_answer;  // none: no running instance
    std::optional<LRESULT> single_answer;
    Decision expected;
    std::vector<QString> to_always;
    std::vector<QString> to_single;
  };
  const std::vector<Case> cases = {
      {"settings taken", QStringLiteral("--setting"), 0, 1, {}, Decision::kStop, {QStringLiteral("--setting")}, {}},
      {"settings, nobody running", QStringLiteral("--setting"), 0, {}, {}, Decision::kContinue, {}, {}},
      {"settings refused, closing", QStringLiteral("/setting"), 0, 0, {}, Decision::kContinue,
       {QStringLiteral("--setting")}, {}},
      {"show-existing forwards the whole line", QStringLiteral("--show-existing --from=desktop"), 0, 1, {},
       Decision::kStop, {QStringLiteral("--show-existing --from=desktop")}, {}},
      {"lock screen forwards the whole line", QStringLiteral("-LockscreenSet x"), 0, 1, {}, Decision::kStop,
       {QStringLiteral("-LockscreenSet x")}, {}},
      {"single-window mode hands the file over", quoted, 1, 1, 1, Decision::kStop, {}, {Picture()}},
      {"single-window mode, no file: empty text", QString(), 1, 1, 1, Decision::kStop, {}, {QString()}},
      {"single-window receiver refuses", quoted, 1, 1, 0, Decision::kContinue, {}, {Picture()}},
      {"normal mode ignores a stale single-window receiver", quoted, 0, 1, 1, Decision::kContinue, {}, {}},
      {"plain start", quoted, 0, {}, {}, Decision::kContinue, {}, {}},
  };
  for (const Case& c : cases) {
    config_->only_one_instance = c.single_window_mode;
    std::unique_ptr<FakeReceiver> always, single;
    if (c.always_answer) always = std::make_unique<FakeReceiver>(hand_over::kAlwaysReceiverName, *c.always_answer);
    if (c.single_answer) single = std::make_unique<FakeReceiver>(hand_over::kSingleWindowReceiverName, *c.single_answer);
    EXPECT_EQ(Handle(c.command_line), c.expected) << c.name;
    if (always) {
      EXPECT_EQ(always->texts, c.to_always) << c.name;
    }
    if (single) {
      EXPECT_EQ(single->texts, c.to_single) << c.name;
    }
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StartupSwitchTest, HugeCommandLineStartsNormally) {
  FakeReceiver always(hand_over::kAlwaysReceiverName, 0);
  const QString huge = QStringLiteral("--show-existing ") + QString(100000, QLatin1Char('a')) + QStringLiteral(" \"") +
                       Picture() + QLatin1Char('"');
  EXPECT_EQ(Handle(huge), Decision::kContinue);
  ASSERT_EQ(always.texts.size(), 1u);
  EXPECT_EQ(always.texts[0].size(), huge.size());
}

TEST_F(StartupSwitchTest, InstallRecordsTheChoiceAndCallsTheModule) {
  EXPECT_EQ(Handle(QStringLiteral("/install")), Decision::kStop);
  EXPECT_EQ(calls_, std::vector<QString>{QStringLiteral("default")});
  EXPECT_EQ(config_->user_set_default_viewer, 1);
  CAppConfig reloaded(folder_.Path(QStringLiteral("config.ini")), folder_.Path(QStringLiteral("lang")));
  EXPECT_EQ(reloaded.user_set_default_viewer, 1);
  // The mutex was released: a default-viewer check can take it again.
  auto mutex = CNamedMutex::Create(QString::fromLatin1(startup_switch::kSetFileAssociationMutex));
  ASSERT_TRUE(mutex);
  EXPECT_TRUE(mutex->Wait(0));
}

TEST_F(StartupSwitchTest, UninstallRemovesOnlyOurFolder) {
  const QString data = paths::UserDataFolder();
  ASSERT_TRUE(app_test::WriteFile(data + QStringLiteral("temp/crash/a.dmp"), "x"));
  ASSERT_TRUE(app_test::WriteFile(paths::RoamingAppData() + QStringLiteral("other/keep.ini"), "x"));
  EXPECT_EQ(Handle(QStringLiteral("--uninstall")), Decision::kStop);
  EXPECT_EQ(calls_, std::vector<QString>{QStringLiteral("uninstall")});
  EXPECT_FALSE(QFileInfo::exists(data));
  EXPECT_TRUE(QFileInfo::exists(paths::RoamingAppData() + QStringLiteral("other/keep.ini")));

  ASSERT_TRUE(app_test::WriteFile(folder_.Path(QStringLiteral("Photos/keep.jpg")), "x"));
  EXPECT_FALSE(startup_switch::RemoveUserDataFolder(folder_.Path(QStringLiteral("Photos"))));
  EXPECT_TRUE(QFileInfo::exists(folder_.Path(QStringLiteral("Photos/keep.jpg"))));
}

TEST(UpdateHandOff, PendingOnlyForTheExactStateWithoutARunningUpdate) {
  struct Case {
    const char* name;
    const char* file;  // null: no updater file
    bool hold_running;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"no file", nullptr, false, false},
      {"pending", "[update]\nstate=gazerUpdate\n", false, true},
      {"letter case differs", "[update]\nstate=GazerUpdate\n", false, false},
      {"other section", "[app]\nstate=gazerUpdate\n", false, false},
      {"update being applied", "[update]\nstate=gazerUpdate\n", true, false},
  };
  for (const Case& c : cases) {
    app_test::TempFolder program;
    if (c.file) {
      ASSERT_TRUE(app_test::WriteFile(program.Path(QStringLiteral("config.ini")), c.file));
    }
    std::unique_ptr<CNamedMutex> running;
    if (c.hold_running) running = CNamedMutex::Create(QString::fromLatin1(startup_switch::kUpdateRunningMutex));
    EXPECT_EQ(startup_switch::IsUpdatePending(program.Path()), c.pending) << c.name;
  }
}

TEST(UpdateHandOff, TrayTakesOverOrStartGoesOn) {
  app_test::TempFolder program;
  ASSERT_TRUE(app_test::WriteFile(program.Path(QStringLiteral("config.ini")), "[update]\nstate=gazerUpdate\n"));
  CCommandLine command_line;
  command_line.Parse(QStringLiteral("\"/x/a.jpg\" --from=desktop"));
  QString given;
  auto launch = [&](bool started) {
    return [&given, started](const QString& arguments) {
      given = arguments;
      return started;
    };
  };
  EXPECT_EQ(startup_switch::HandOffUpdate(command_line, program.Path(), launch(true)), Decision::kStop);
  EXPECT_EQ(given, QStringLiteral("\"/x/a.jpg\" --from=desktop --need-upgrade-privilege-now --entry=main"));
  EXPECT_EQ(startup_switch::HandOffUpdate(command_line, program.Path(), launch(false)), Decision::kContinue);
  {
    auto gate = CNamedMutex::Create(QString::fromLatin1(startup_switch::kUpdateGateMutex));
    given.clear();
    EXPECT_EQ(startup_switch::HandOffUpdate(command_line, program.Path(), launch(true)), Decision::kStop);
    EXPECT_TRUE(given.isEmpty());
  }
  app_test::TempFolder none;
  EXPECT_EQ(startup_switch::HandOffUpdate(command_line, none.Path(), launch(true)), Decision::kContinue);
}

}  // namespace
