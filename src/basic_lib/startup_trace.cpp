#include "basic_lib/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

namespace startup_trace {
namespace {

double BootMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// When the process started, on the boot clock, from /proc (to the kernel's tick); the current time
// when that cannot be read, so the marks are then relative to the first one.
double ExecMs() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return BootMs();
  char buffer[1024] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  // The command name may hold spaces; fields count from after its closing parenthesis.
  const char* p = std::strrchr(buffer, ')');
  if (!p) return BootMs();
  int field = 2;
  for (; *p && field < 22; ++p) {
    if (*p == ' ') ++field;
  }
  const double ticks = std::strtod(p, nullptr);
  const long hz = sysconf(_SC_CLK_TCK);
  return hz > 0 ? ticks * 1e3 / double(hz) : BootMs();
}

struct State {
  bool enabled = false;
  bool every = false;  // "all": every mark each time, on the boot clock
  double exec_ms = 0;
  std::mutex lock;
  std::set<std::string> seen;
};

State& Get() {
  static State* state = [] {
    auto* s = new State;
    const char* value = std::getenv("VISTRA_TRACE_STARTUP");
    s->enabled = value && *value && std::strcmp(value, "0") != 0;
    s->every = s->enabled && std::strcmp(value, "all") == 0;
    // A launcher may pass its own boot-clock time of the exec, finer than the kernel's tick.
    const char* exec_ms = std::getenv("VISTRA_TRACE_EXEC_MS");
    if (s->enabled && !s->every) s->exec_ms = exec_ms && *exec_ms ? std::strtod(exec_ms, nullptr) : ExecMs();
    return s;
  }();
  return *state;
}

}  // namespace

bool Enabled() { return Get().enabled; }

void Mark(const char* step) {
  State& s = Get();
  if (!s.enabled) return;
  const double now = BootMs();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.seen.insert(step).second && !s.every) return;
  }
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  std::fprintf(stderr, "vistra-trace %8.1f %s (thread cpu %.1f)\n", now - s.exec_ms, step,
               double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
}

}  // namespace startup_trace
