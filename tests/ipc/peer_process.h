#pragma once
// The test peer program (peer/peer_main.cpp) as a child process: started with a mode, driven through its
// stdin, observed through the lines it prints. Every wait runs this thread's event loop, so that our own
// channel windows keep answering the peer meanwhile.
#include "common/test_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>

class CPeerProcess {
 public:
  ~CPeerProcess() { Stop(); }

  bool Start(const QStringList& args) {
    process_.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/vistra_ipc_peer"));
    process_.setArguments(args);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    return process_.waitForStarted(10000) && WaitLine(QStringLiteral("ready"));
  }

  void Command(const QString& line) {
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(2000);
  }

  // Waits until a line beginning with prefix has been printed (since the last ClearLines).
  bool WaitLine(const QString& prefix, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    return test_env::PumpUntil([&] { return Count(prefix) > 0; }, limit);
  }

  int Count(const QString& prefix) {
    Collect();
    int n = 0;
    for (const QString& line : lines_) n += line.startsWith(prefix) ? 1 : 0;
    return n;
  }

  // Lines already in the pipe, without running the event loop.
  int CountNow(const QString& prefix) {
    process_.waitForReadyRead(0);
    return Count(prefix);
  }

  void ClearLines() {
    Collect();
    lines_.clear();
  }

  void Kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    Command(QStringLiteral("quit"));
    if (!test_env::PumpUntil([&] { return process_.state() == QProcess::NotRunning; },
                             std::chrono::milliseconds(5000)))
      Kill();
  }

 private:
  void Collect() {
    buffer_ += process_.readAllStandardOutput();
    qsizetype nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      lines_.append(QString::fromUtf8(buffer_.left(nl)));
      buffer_.remove(0, nl + 1);
    }
  }

  QProcess process_;
  QByteArray buffer_;
  QStringList lines_;
};
