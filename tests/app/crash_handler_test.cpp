// The fatal-signal handler in a child process (gtest death tests): a report with a backtrace when no
// reporter runs, the reporter's parameters when one is present; and the pruning of old reports.
#include "app/crash_handler.h"

#include "app_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

constexpr const char* kProgramVar = "VISTRA_CRASH_TEST_PROGRAM";
constexpr const char* kFolderVar = "VISTRA_CRASH_TEST_FOLDER";

// A fault the sanitizers leave to the signal (a null store would be reported by UBSan first).
void Fault() {
  volatile std::uintptr_t address = 16;  // read at run time, so the compiler sees no fixed bad store
  *reinterpret_cast<volatile int*>(address) = 1;
}

// Runs in the death test's child.
void InstallAndCrash(const char* how) {
  crash_handler::Options options;
  options.program_folder = qEnvironmentVariable(kProgramVar);
  options.crash_folder = qEnvironmentVariable(kFolderVar);
  options.version = QStringLiteral("1.2.3.4");
  if (!crash_handler::Install(options)) std::_Exit(3);
  if (std::string(how) == "abort") std::abort();
  if (std::string(how) == "thread") {
    std::thread worker(Fault);
    worker.join();
  }
  Fault();
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child is a fork of this process: it sees the folders made here, and the only thread it
    // keeps is the one that installs the handler and crashes.
    GTEST_FLAG_SET(death_test_style, "fast");
    program_ = folder_.Path(QStringLiteral("prefix/bin"));
    crash_ = folder_.Path(QStringLiteral("crash"));
    ASSERT_TRUE(QDir().mkpath(program_));
    ASSERT_TRUE(QDir().mkpath(crash_));
    qputenv(kProgramVar, QFile::encodeName(program_));
    qputenv(kFolderVar, QFile::encodeName(crash_));
  }
  void TearDown() override {
    qunsetenv(kProgramVar);
    qunsetenv(kFolderVar);
  }
  QStringList Reports() const { return QDir(crash_).entryList({QStringLiteral("*.dmp")}, QDir::Files); }
  QString OnlyReport() const {
    const QStringList reports = Reports();
    return reports.size() == 1 ? QString::fromUtf8(app_test::ReadFile(crash_ + QLatin1Char('/') + reports[0])) : QString();
  }
  // A reporter that writes its arguments beside itself.
  QString WriteReporter(const QString& folder, bool executable) {
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/CrashReporter");
    app_test::WriteFile(path, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
    return folder + QStringLiteral("/args.txt");
  }

  app_test::TempFolder folder_;
  QString program_;
  QString crash_;
};

TEST_F(CrashHandlerTest, FaultWithoutReporterWritesReportWithBacktrace) {
  struct Case {
    const char* how;
    int signal;
    const char* name;
  };
  for (const Case& c : {Case{"fault", SIGSEGV, "SIGSEGV"}, Case{"abort", SIGABRT, "SIGABRT"},
                        Case{"thread", SIGSEGV, "SIGSEGV"}}) {
    for (const QString& name : Reports()) QFile::remove(crash_ + QLatin1Char('/') + name);
    EXPECT_EXIT(InstallAndCrash(c.how), ::testing::KilledBySignal(c.signal), "") << c.how;
    const QString report = OnlyReport();
    ASSERT_FALSE(report.isEmpty()) << c.how;
    EXPECT_TRUE(report.contains(QStringLiteral("signal: %1 (%2)").arg(c.signal).arg(QLatin1String(c.name)))) << c.how;
    EXPECT_TRUE(report.contains(QStringLiteral("version: 1.2.3.4"))) << c.how;
    EXPECT_TRUE(report.contains(QStringLiteral("source: vistramain"))) << c.how;
    // Frames follow the heading, one per line.
    const qsizetype at = report.indexOf(QStringLiteral("backtrace:\n"));
    ASSERT_GE(at, 0) << c.how;
    EXPECT_GE(report.mid(at).count(QLatin1Char('\n')), 4) << c.how;
    // A crash on a worker names the worker, not the main thread.
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("pid: (\\d+)")).match(report);
    const QRegularExpressionMatch tid = QRegularExpression(QStringLiteral("tid: (\\d+)")).match(report);
    ASSERT_TRUE(pid.hasMatch() && tid.hasMatch()) << c.how;
    EXPECT_EQ(pid.captured(1) != tid.captured(1), std::string(c.how) == "thread") << c.how;
  }
}

TEST_F(CrashHandlerTest, ReporterGetsParametersAndNoReportIsWritten) {
  const QString args = WriteReporter(program_, true);
  EXPECT_EXIT(InstallAndCrash("fault"), ::testing::KilledBySignal(SIGSEGV), "");
  const QString line = QString::fromUtf8(app_test::ReadFile(args)).trimmed();
  const QRegularExpression expected(QStringLiteral(
      "^--pep=\\d+ --pid=(\\d+) --tid=(\\d+) --src=vistramain --ver=1\\.2\\.3\\.4 --rep=0$"));
  const QRegularExpressionMatch match = expected.match(line);
  ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
  EXPECT_EQ(match.captured(1), match.captured(2));  // the main thread crashed
  EXPECT_NE(match.captured(1).toLongLong(), (long long)getpid());
  EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(CrashHandlerTest, ReporterFoundInParentAssistFolder) {
  const QString args = WriteReporter(folder_.Path(QStringLiteral("prefix/Assist")), true);
  EXPECT_EXIT(InstallAndCrash("fault"), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(QFileInfo::exists(args));
  EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(CrashHandlerTest, ReporterThatCannotRunLeavesOurReport) {
  const QString args = WriteReporter(program_, false);
  EXPECT_EXIT(InstallAndCrash("fault"), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_FALSE(QFileInfo::exists(args));
  EXPECT_FALSE(OnlyReport().isEmpty());
}

TEST(CrashReporterSearch, CandidatesInOrder) {
  const QStringList expected = {"/opt/vistra/bin/CrashReporter", "/opt/vistra/bin/Assist/CrashReporter",
                                "/opt/vistra/CrashReporter", "/opt/vistra/Assist/CrashReporter",
                                "/opt/CrashReporter"};
  EXPECT_EQ(crash_handler::ReporterCandidates(QStringLiteral("/opt/vistra/bin/")), expected);
  EXPECT_EQ(crash_handler::ReporterParameters(123, 45, 67, QStringLiteral("vistramain"), QStringLiteral("0.1.0.0"), 0),
            QStringLiteral("--pep=123 --pid=45 --tid=67 --src=vistramain --ver=0.1.0.0 --rep=0"));
}

TEST(CrashReportPruning, NaturalOrderFirstUntilTenRemain) {
  struct Case {
    const char* name;
    QStringList files;
    int keep;
    QStringList deleted;
  };
  QStringList eleven;
  for (int i = 1; i <= 11; ++i) eleven << QStringLiteral("crash%1.dmp").arg(i);
  QStringList mixed;
  for (int i = 0; i < 10; ++i) mixed << QStringLiteral("r%1.dmp").arg(10 + i);
  mixed << QStringLiteral("r2.dmp") << QStringLiteral("R3.dmp") << QStringLiteral("notes.txt") << QStringLiteral("r1.log");
  const std::vector<Case> cases = {
      {"ten stay", eleven.mid(0, 10), 10, {}},
      {"2 before 10", eleven, 10, {"crash1.dmp"}},
      {"numbers, not characters, and case ignored", mixed, 10, {"r2.dmp", "R3.dmp"}},
      {"room for one more", eleven, 9, {"crash1.dmp", "crash2.dmp"}},
  };
  for (const Case& c : cases) {
    app_test::TempFolder folder;
    for (const QString& f : c.files) ASSERT_TRUE(app_test::WriteFile(folder.Path(f), "x"));
    EXPECT_EQ(crash_handler::PruneReports(folder.Path(), c.keep), c.deleted.size()) << c.name;
    for (const QString& f : c.files) EXPECT_EQ(QFileInfo::exists(folder.Path(f)), !c.deleted.contains(f)) << c.name << " " << qPrintable(f);
  }
  EXPECT_EQ(crash_handler::PruneReports(QStringLiteral("/nonexistent-folder-of-reports")), 0);
}

}  // namespace
