#include "app/crash_handler.h"

#include "basic_lib/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crash_handler {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
constexpr std::size_t kPathMax = 4096;
constexpr int kCandidates = 5;
constexpr std::size_t kTextMax = 256;
constexpr std::size_t kAltStackSize = 64 * 1024;

// Everything the handler reads, prepared by Install; fixed buffers, nothing allocated later.
struct State {
  char reporters[kCandidates][kPathMax];
  char crash_folder[kPathMax];
  char source[kTextMax];
  char version[kTextMax];
  int report_flag;
  struct sigaction previous[kSignalCount];
  bool installed;
};
State g_state;
std::atomic<long> g_crashing_tid{0};
alignas(16) char g_alt_stack[kAltStackSize];

bool CopyText(char* out, std::size_t size, const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  if (std::size_t(bytes.size()) + 1 > size || bytes.contains('\0')) return false;
  std::memcpy(out, bytes.constData(), std::size_t(bytes.size()) + 1);
  return true;
}

// Async-signal-safe text building into a fixed buffer.
class Line {
 public:
  Line(char* buffer, std::size_t size) : buffer_(buffer), size_(size) { buffer_[0] = 0; }
  Line& Add(const char* text) {
    while (*text && length_ + 1 < size_) buffer_[length_++] = *text++;
    buffer_[length_] = 0;
    return *this;
  }
  Line& Number(unsigned long long value, unsigned base = 10) {
    char digits[32];
    int n = 0;
    do {
      const unsigned d = unsigned(value % base);
      digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
      value /= base;
    } while (value != 0 && n < 32);
    char text[33];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    return Add(text);
  }
  Line& Signed(long long value) {
    if (value < 0) {
      Add("-");
      return Number(0ull - static_cast<unsigned long long>(value));
    }
    return Number(static_cast<unsigned long long>(value));
  }
  const char* c_str() const { return buffer_; }
  std::size_t size() const { return length_; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t length_ = 0;
};

void WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= std::size_t(n);
  }
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

// Starts the first reporter that exists and waits for it; true when it ran and ended normally.
bool RunReporter(int signal, siginfo_t* info, void* context, long tid) {
  (void)signal;
  (void)info;
  const char* reporter = nullptr;
  for (int i = 0; i < kCandidates && !reporter; ++i) {
    if (g_state.reporters[i][0] && access(g_state.reporters[i], X_OK) == 0) reporter = g_state.reporters[i];
  }
  if (!reporter) return false;
  static char pep[64], pid[32], tid_text[32], src[kTextMax + 8], ver[kTextMax + 8], rep[32];
  Line(pep, sizeof pep).Add("--pep=").Number(reinterpret_cast<std::uintptr_t>(context));
  Line(pid, sizeof pid).Add("--pid=").Signed(getpid());
  Line(tid_text, sizeof tid_text).Add("--tid=").Signed(tid);
  Line(src, sizeof src).Add("--src=").Add(g_state.source);
  Line(ver, sizeof ver).Add("--ver=").Add(g_state.version);
  Line(rep, sizeof rep).Add("--rep=").Signed(g_state.report_flag);
  char* argv[] = {const_cast<char*>(reporter), pep, pid, tid_text, src, ver, rep, nullptr};
  // A raw clone: fork() would run the atfork handlers, which may take locks the crash left held.
  const long child = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (child < 0) return false;
  if (child == 0) {
    execve(reporter, argv, environ);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid_t(child), &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

void WriteReport(int signal, siginfo_t* info, long tid) {
  if (!g_state.crash_folder[0]) return;
  static char path[kPathMax + 128];
  Line name(path, sizeof path);
  name.Add(g_state.crash_folder).Add("/vistra-").Number(static_cast<unsigned long long>(time(nullptr)));
  name.Add("-").Signed(getpid()).Add(kReportSuffix);
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static char text[2048];
  Line line(text, sizeof text);
  line.Add("Vistra crash report\nsignal: ").Signed(signal).Add(" (").Add(SignalName(signal)).Add(")\n");
  if (info) {
    line.Add("code: ").Signed(info->si_code).Add("\naddress: 0x").Number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    line.Add("\n");
  }
  line.Add("pid: ").Signed(getpid()).Add("\ntid: ").Signed(tid).Add("\nsource: ").Add(g_state.source);
  line.Add("\nversion: ").Add(g_state.version).Add("\nbacktrace:\n");
  WriteAll(fd, line.c_str(), line.size());
  static void* frames[128];
  const int count = backtrace(frames, 128);
  backtrace_symbols_fd(frames, count, fd);
  fsync(fd);
  close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  const long tid = syscall(SYS_gettid);
  long expected = 0;
  if (!g_crashing_tid.compare_exchange_strong(expected, tid)) {
    // A fault inside the handler ends the process at once; another thread waits for the first.
    if (expected != tid) {
      for (;;) pause();
    }
  } else {
    const int saved_errno = errno;
    if (!RunReporter(signal, info, context, tid)) WriteReport(signal, info, tid);
    errno = saved_errno;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

QStringList ReporterCandidates(const QString& program_folder) {
  QDir folder(QDir::cleanPath(program_folder));
  const QString program = folder.absolutePath();
  const QString parent = QFileInfo(program).absolutePath();
  const QString grandparent = QFileInfo(parent).absolutePath();
  const QString name = QString::fromLatin1(kReporterName);
  return {program + QLatin1Char('/') + name, program + QStringLiteral("/Assist/") + name,
          parent + QLatin1Char('/') + name, parent + QStringLiteral("/Assist/") + name,
          grandparent + QLatin1Char('/') + name};
}

QString ReporterParameters(unsigned long long context_address, int pid, int tid, const QString& source,
                           const QString& version, int report_flag) {
  return QStringLiteral("--pep=%1 --pid=%2 --tid=%3 --src=%4 --ver=%5 --rep=%6")
      .arg(context_address)
      .arg(pid)
      .arg(tid)
      .arg(source, version)
      .arg(report_flag);
}

bool Install(const Options& options) {
  Uninstall();
  std::memset(&g_state, 0, sizeof g_state);
  const QStringList candidates = ReporterCandidates(options.program_folder);
  for (int i = 0; i < kCandidates && i < candidates.size(); ++i) {
    if (!CopyText(g_state.reporters[i], kPathMax, candidates[i])) g_state.reporters[i][0] = 0;
  }
  if (!CopyText(g_state.crash_folder, kPathMax, QDir::cleanPath(options.crash_folder)) ||
      !CopyText(g_state.source, kTextMax, options.source) || !CopyText(g_state.version, kTextMax, options.version)) {
    std::memset(&g_state, 0, sizeof g_state);
    return false;
  }
  g_state.report_flag = options.report_flag;
  // The first backtrace loads the unwinder; the handler must find it loaded.
  void* warm[4];
  backtrace(warm, 4);
  // A stack overflow leaves no stack to run the handler on.
  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = kAltStackSize;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_state.previous[i]);
  g_crashing_tid = 0;
  g_state.installed = true;
  return true;
}

void Uninstall() {
  if (!g_state.installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_state.previous[i], nullptr);
  g_state.installed = false;
}

int PruneReports(const QString& folder, int keep) {
  QDir dir(folder);
  if (!dir.exists()) return 0;
  const QStringList names =
      dir.entryList({QStringLiteral("*") + QLatin1String(kReportSuffix)}, QDir::Files | QDir::Hidden | QDir::System);
  if (names.size() <= keep) return 0;
  QStringList full;
  for (const QString& name : names) full.append(dir.absoluteFilePath(name));
  std::sort(full.begin(), full.end(),
            [](const QString& a, const QString& b) { return strings::CompareLogical(a, b) < 0; });
  int deleted = 0;
  for (qsizetype i = 0; i + keep < full.size(); ++i) {
    if (QFile::remove(full[i])) ++deleted;
  }
  return deleted;
}

}  // namespace crash_handler
