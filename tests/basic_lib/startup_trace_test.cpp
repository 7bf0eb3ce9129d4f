// The start-up trace is written only when asked for, once per step, in order, with the time since
// the process started; it is read in a child process because the switch is read once per process.
#include "basic_lib/startup_trace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

TEST(StartupTrace, DISABLED_MarksSteps) {
  startup_trace::Mark("first step");
  // Working, not sleeping: the thread's own time grows too.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  volatile unsigned spin = 0;
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
  startup_trace::Mark("second step");
  startup_trace::Mark("first step");  // already written
}

QStringList TraceOf(const char* value, const QString& exec_ms = QString()) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("VISTRA_TRACE_STARTUP");
  env.remove("VISTRA_TRACE_EXEC_MS");
  if (value) env.insert("VISTRA_TRACE_STARTUP", value);
  if (!exec_ms.isEmpty()) env.insert("VISTRA_TRACE_EXEC_MS", exec_ms);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=StartupTrace.DISABLED_MarksSteps"});
  EXPECT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitCode(), 0);
  QStringList lines;
  for (const QString& line : QString::fromUtf8(child.readAllStandardError()).split('\n')) {
    if (line.startsWith("vistra-trace")) lines << line;
  }
  return lines;
}

TEST(StartupTrace, WrittenOnlyWhenAskedOncePerStepInOrder) {
  for (const char* off : {static_cast<const char*>(nullptr), "0", ""}) {
    EXPECT_TRUE(TraceOf(off).isEmpty()) << (off ? off : "unset");
  }
  const QStringList lines = TraceOf("1");
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  const QRegularExpression format(R"(^vistra-trace +(\d+\.\d) (.+) \(thread cpu (\d+\.\d)\)$)");
  const auto first = format.match(lines[0]);
  const auto second = format.match(lines[1]);
  ASSERT_TRUE(first.hasMatch() && second.hasMatch());
  EXPECT_EQ(first.captured(2), "first step");
  EXPECT_EQ(second.captured(2), "second step");
  const double a = first.captured(1).toDouble(), b = second.captured(1).toDouble();
  // Since exec, to the kernel's tick: a test program starts well within a minute.
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 60000.0);
  EXPECT_GE(b - a, 25.0);
  // The steps' own thread had run for most of the pause between them.
  EXPECT_GE(second.captured(3).toDouble() - first.captured(3).toDouble(), 20.0);
}

TEST(StartupTrace, LauncherExecTimeIsTheOrigin) {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  // An exec said to lie 5 s back: every step is at least that far from it.
  const double exec_ms = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6 - 5000.0;
  const QStringList lines = TraceOf("1", QString::number(exec_ms, 'f', 3));
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  const QRegularExpression format(R"(^vistra-trace +(\d+\.\d) )");
  const auto first = format.match(lines[0]);
  ASSERT_TRUE(first.hasMatch());
  EXPECT_GE(first.captured(1).toDouble(), 5000.0);
  EXPECT_LT(first.captured(1).toDouble(), 65000.0);
}

}  // namespace
