// The program a user starts (bin/vistra). Loading the viewer's libraries is most of the first
// 15 ms of any start; a start that only hands its picture to a running single-window viewer
// needs none of them. So this small program, which links nothing but the C library, tries that
// hand-over first when the settings may ask for it (through handover.so, which needs only Qt's
// core and network libraries), and otherwise becomes the viewer, viewer in the same folder,
// by exec: the same process, the same arguments.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ProgramFolder() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  char* slash = std::strrchr(self, '/');
  if (!slash) return ".";
  *slash = '\0';
  return self;
}

// The settings file as the viewer finds it: $XDG_CONFIG_HOME (when absolute) or ~/.config, then
// Vistra/config.ini.
std::string SettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    base = std::string(home) + "/.config";
  }
  return base + "/Vistra/config.ini";
}

// False only when single-window mode is surely off: no settings file, or no "only_one_instance"
// line with a value other than 0. The viewer reads the file exactly; a wrong "maybe" costs a
// look for a receiver, never a wrong decision.
bool MaybeSingleWindow() {
  const std::string path = SettingsFile();
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  static const char kKey[] = "only_one_instance";
  char line[4096];
  bool maybe = false;
  while (!maybe && std::fgets(line, sizeof(line), f)) {
    const char* p = std::strstr(line, kKey);
    if (!p) continue;
    p += sizeof(kKey) - 1;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '=') continue;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '"') ++p;
    maybe = !(p[0] == '0' && (p[1] == '\0' || p[1] == '\r' || p[1] == '\n' || p[1] == ' ' || p[1] == '"'));
  }
  std::fclose(f);
  return maybe;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = ProgramFolder();
  if (argc >= 2 && MaybeSingleWindow()) {
    if (void* helper = ::dlopen((folder + "/handover.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
      using HandOver = int (*)(int, char**);
      const auto hand_over = reinterpret_cast<HandOver>(::dlsym(helper, "VistraHandOverFirst"));
      if (hand_over && hand_over(argc, argv)) return 0;
    }
  }
  const std::string viewer = folder + "/viewer";
  ::execv(viewer.c_str(), argv);
  std::fprintf(stderr, "vistra: cannot start %s: %s\n", viewer.c_str(), std::strerror(errno));
  return 127;
}
