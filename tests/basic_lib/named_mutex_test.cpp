#include "basic_lib/named_mutex.h"

#include "basic_lib/paths.h"
#include "child_test.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

namespace {

QStringList RuntimeFiles() { return QDir(paths::RuntimeFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

TEST(NamedMutex, ExistsWhileAHandleIsOpen) {
  const QString name = "VtMainExitMutex-test1";
  const QStringList before = RuntimeFiles();
  EXPECT_FALSE(CNamedMutex::Exists(name));
  EXPECT_EQ(RuntimeFiles(), before);  // the probe leaves nothing behind
  {
    bool existed = true;
    auto first = CNamedMutex::Create(name, false, &existed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(CNamedMutex::Exists(name));
    auto second = CNamedMutex::Create(name, false, &existed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed);
    first.reset();
    EXPECT_TRUE(CNamedMutex::Exists(name));
  }
  EXPECT_FALSE(CNamedMutex::Exists(name));
  EXPECT_EQ(RuntimeFiles(), before);
}

TEST(NamedMutex, NamesAreKeptApart) {
  auto tray = CNamedMutex::Create("Global\\VtTray-95745a12eeaa410d");
  ASSERT_TRUE(tray);
  EXPECT_TRUE(CNamedMutex::Exists("Global\\VtTray-95745a12eeaa410d"));
  for (const char* other : {"VtTray-95745a12eeaa410d", "Global_VtTray-95745a12eeaa410d",
                            "Global/VtTray-95745a12eeaa410d", "global\\VtTray-95745a12eeaa410d"})
    EXPECT_FALSE(CNamedMutex::Exists(other)) << other;
  const QString long_name(400, QChar('x'));
  auto long_one = CNamedMutex::Create(long_name, true);
  ASSERT_TRUE(long_one);
  EXPECT_TRUE(CNamedMutex::Exists(long_name));
  EXPECT_FALSE(CNamedMutex::Exists("../" + long_name));
}

TEST(NamedMutex, OwnershipExcludesOtherHandlesInOneProcess) {
  auto a = CNamedMutex::Create("VtMainSetFileAssociation-test");
  auto b = CNamedMutex::Create("VtMainSetFileAssociation-test");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->Wait(0));
  EXPECT_FALSE(b->Wait(0));
  EXPECT_FALSE(b->Wait(30));
  EXPECT_TRUE(a->Wait(0));  // nests
  a->Release();
  EXPECT_FALSE(b->Wait(0));
  a->Release();
  EXPECT_TRUE(b->Wait(0));
  EXPECT_FALSE(a->Wait(0));
  b.reset();  // closing the owner releases it
  EXPECT_TRUE(a->Wait(0));
  a->Release();
  a->Release();  // releasing what is not owned is harmless
  EXPECT_TRUE(a->Wait(0));
}

TEST(NamedMutex, InitialOwnerAndAWaiterWithoutLimit) {
  auto owner = CNamedMutex::Create("VtWaitTest", true);
  auto waiter = CNamedMutex::Create("VtWaitTest");
  ASSERT_TRUE(owner && waiter);
  EXPECT_FALSE(waiter->Wait(0));
  std::atomic<bool> got{false};
  std::thread t([&] { got = waiter->Wait(-1); });
  owner->Release();
  t.join();
  EXPECT_TRUE(got);
  EXPECT_FALSE(owner->Wait(0));
}

TEST(NamedMutex, UnnamedMutexIsPrivate) {
  auto a = CNamedMutex::Create(QString(), true);
  ASSERT_TRUE(a);
  EXPECT_FALSE(CNamedMutex::Exists(QString()));
  auto b = CNamedMutex::Create(QString());
  EXPECT_TRUE(b->Wait(0));
}

// Owns the mutex named in VISTRA_MUTEX_NAME, says so on stdout, and holds it until stdin closes.
TEST(NamedMutexHelper, DISABLED_HoldMutex) {
  if (!child_test::IsChild("VISTRA_MUTEX_NAME")) GTEST_SKIP() << "runs only as a child of AcrossProcesses";
  qputenv("XDG_RUNTIME_DIR", qgetenv("VISTRA_MUTEX_RUNTIME_DIR"));  // the parent's runtime folder
  auto held = CNamedMutex::Create(qEnvironmentVariable("VISTRA_MUTEX_NAME"), true);
  ASSERT_TRUE(held);
  std::cout << "owned" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

class NamedMutexAcrossProcesses : public ::testing::TestWithParam<bool> {};

TEST_P(NamedMutexAcrossProcesses, ChildHoldsThenLets) {
  const bool kill_child = GetParam();
  const QString name = "Global\\VtCrossProcess";
  QProcess child;
  QProcessEnvironment env;
  env.insert("VISTRA_MUTEX_NAME", name);
  env.insert("VISTRA_MUTEX_RUNTIME_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
  child_test::Start(child, "NamedMutexHelper.DISABLED_HoldMutex", env);
  QByteArray out;
  while (!out.contains("owned\n") && child.waitForReadyRead(60000)) out += child.readAllStandardOutput();
  ASSERT_TRUE(out.contains("owned\n")) << out.toStdString();

  EXPECT_TRUE(CNamedMutex::Exists(name));
  auto mine = CNamedMutex::Create(name);
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->Wait(0));
  EXPECT_FALSE(mine->Wait(50));

  if (kill_child)
    child.kill();  // an abandoned mutex is free again
  else
    child.closeWriteChannel();
  ASSERT_TRUE(child.waitForFinished(60000));
  if (!kill_child) {
    EXPECT_EQ(child.exitCode(), 0);
  }
  EXPECT_TRUE(mine->Wait(10000));
  mine.reset();
  EXPECT_FALSE(CNamedMutex::Exists(name));
}

INSTANTIATE_TEST_SUITE_P(EndOrKill, NamedMutexAcrossProcesses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Killed" : "Ended"; });

}  // namespace
