// The last viewer ends the tray program that runs from its folder, and no other program: stand-ins
// are copies of sleep(1) named as the tray program, in the program folder and elsewhere.
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "ipc/ipc_message_mgr.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A child running program for a minute; with ignore_term it ignores SIGTERM as a hung program would.
class StandIn {
 public:
  StandIn(const QString& program, bool ignore_term) {
    const QByteArray path = QFile::encodeName(program);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (ignore_term) ::signal(SIGTERM, SIG_IGN);
      ::execl(path.constData(), path.constData(), "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~StandIn() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  pid_t pid() const { return pid_; }
  // Once the program runs (after exec), the kernel names it as the executable of the process.
  bool Running(const QString& program) const {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid_)).symLinkTarget() == program;
  }
  // The signal that ended the child, or 0 when it is still running after limit.
  int EndedBy(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = test_env::SpinUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return 0;
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class EndTrayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    for (QString* folder : {&program_folder_, &elsewhere_}) {
      *folder = test_env::HomeDir() + (folder == &program_folder_ ? "/program/" : "/elsewhere/");
      ASSERT_TRUE(QDir().mkpath(*folder));
      const QString tray = *folder + QString::fromLatin1(CIPCMessageMgr::kTrayProgramName);
      QFile::remove(tray);
      ASSERT_TRUE(QFile::copy(sleep, tray));
      ASSERT_TRUE(QFile::setPermissions(tray, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // As the kernel names the running program.
    tray_ = QFileInfo(program_folder_ + QString::fromLatin1(CIPCMessageMgr::kTrayProgramName)).canonicalFilePath();
    other_tray_ = QFileInfo(elsewhere_ + QString::fromLatin1(CIPCMessageMgr::kTrayProgramName)).canonicalFilePath();
  }
  void TearDown() override { paths::SetProgramFolderForTesting(QString()); }

  QString program_folder_;
  QString elsewhere_;
  QString tray_;
  QString other_tray_;
};

TEST_F(EndTrayProgramTest, EndsEveryCopyOfThatProgramAndNothingElse) {
  StandIn first(tray_, false);
  StandIn second(tray_, false);
  StandIn stubborn(tray_, true);
  StandIn other(other_tray_, false);
  for (const StandIn* s : {&first, &second, &stubborn}) {
    ASSERT_TRUE(test_env::SpinUntil([&] { return s->Running(tray_); }));
  }
  ASSERT_TRUE(test_env::SpinUntil([&] { return other.Running(other_tray_); }));

  // Named in another case: the names compare upper-cased.
  EXPECT_EQ(CIPCMessageMgr::EndProgramProcesses(program_folder_ + "vistratray"), 3);
  EXPECT_EQ(first.EndedBy(5000ms), SIGTERM);
  EXPECT_EQ(second.EndedBy(5000ms), SIGTERM);
  // Asked first, then ended all the same.
  EXPECT_EQ(stubborn.EndedBy(5000ms), SIGKILL);
  EXPECT_EQ(other.EndedBy(0ms), 0);
  EXPECT_TRUE(other.Running(other_tray_));

  EXPECT_EQ(CIPCMessageMgr::EndProgramProcesses(tray_), 0);
  EXPECT_EQ(CIPCMessageMgr::EndProgramProcesses(QString()), 0);
}

TEST_F(EndTrayProgramTest, TheLastViewerEndsTheTrayProgramOfItsFolder) {
  paths::SetProgramFolderForTesting(program_folder_);
  StandIn tray(tray_, false);
  StandIn other(other_tray_, false);
  ASSERT_TRUE(test_env::SpinUntil([&] { return tray.Running(tray_) && other.Running(other_tray_); }));

  EXPECT_TRUE(CIPCMessageMgr::Instance().SendExitNoticeIfLast());
  CIPCMessageMgr::DestroyInstance();
  EXPECT_EQ(tray.EndedBy(5000ms), SIGTERM);
  EXPECT_EQ(other.EndedBy(0ms), 0);
}

}  // namespace
