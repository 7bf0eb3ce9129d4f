#pragma once
// Runs one hidden (DISABLED_) test of this same program in a child process, for tests that need
// a second process: cross-process locks and concurrent writers.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace child_test {

// Starts the hidden test `name` ("Suite.DISABLED_Case") with extra environment variables.
inline void Start(QProcess& process, const QString& name, const QProcessEnvironment& extra) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + name});
}

// true when a hidden test is running as such a child (not when someone runs disabled tests by hand).
inline bool IsChild(const char* variable) { return qEnvironmentVariableIsSet(variable); }

}  // namespace child_test
