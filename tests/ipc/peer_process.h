#pragma once
// The test peer program (peer/peer_main.cpp) as a child process: started with a mode, driven through its
// stdin, observed through the lines it prints. Every wait runs this thread's event loop, so that our own
// channel windows keep answering the peer meanwhile.
//
// Started with posix_spawn rather than QProcess: QProcess starts children with vfork semantics, and
// the child's calls before exec run ThreadSanitizer's hooks on our own thread state, after which the
// sanitizer no longer sees this thread's locks and reports our sender thread falsely.
#include "common/test_env.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class CPeerProcess {
 public:
  CPeerProcess() = default;
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;
  ~CPeerProcess() {
    Stop();
    CloseFd(to_child_);
    CloseFd(from_child_);
  }

  bool Start(const QStringList& args) {
    // A peer that died must not take the test down through a write to its stdin.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return false;
    }
    const std::string program =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/vistra_ipc_peer")).toStdString();
    std::vector<std::string> storage{program};
    for (const QString& arg : args) storage.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    fcntl(from_child_, F_SETFL, fcntl(from_child_, F_GETFL) | O_NONBLOCK);
    return WaitLine(QStringLiteral("ready"));
  }

  void Command(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    qsizetype done = 0;
    while (to_child_ >= 0 && done < bytes.size()) {
      const ssize_t n = write(to_child_, bytes.constData() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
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
  int CountNow(const QString& prefix) { return Count(prefix); }

  void ClearLines() {
    Collect();
    lines_.clear();
  }

  void Kill() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  void Stop() {
    if (!Running()) return;
    Command(QStringLiteral("quit"));
    if (!test_env::PumpUntil([&] { return !Running(); }, std::chrono::milliseconds(5000))) Kill();
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      pid_ = -1;
      return false;
    }
    return true;
  }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  void Collect() {
    char chunk[4096];
    while (from_child_ >= 0) {
      const ssize_t n = read(from_child_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer_.append(chunk, n);
    }
    qsizetype nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      lines_.append(QString::fromUtf8(buffer_.left(nl)));
      buffer_.remove(0, nl + 1);
    }
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  QByteArray buffer_;
  QStringList lines_;
};
