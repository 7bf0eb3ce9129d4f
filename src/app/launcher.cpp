// The program a user starts (bin/vistra). Loading the viewer's libraries is most of the first
// 15 ms of any start; a start that only hands its picture to a running single-window viewer
// needs none of them. So this small program, which links nothing but the C library, tries that
// hand-over first when the settings may ask for it and a receiver may be running (through
// handover.so, which needs only Qt's core and network libraries), and otherwise becomes the
// viewer proper ("viewer" in the same folder) by exec: the same process, the same arguments.
#include "app/hand_over_names.h"
#include "app/launcher_settings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Paths are built in fixed buffers: this program links no C++ library, whose loading alone would
// cost a start a few hundred microseconds.
struct Path {
  char text[PATH_MAX] = {};
  bool ok = true;
  // Appends the parts; a path that would not fit leaves ok false.
  void Append(const char* a, const char* b = "", const char* c = "") {
    for (const char* part : {a, b, c}) {
      const std::size_t used = std::strlen(text), more = std::strlen(part);
      if (used + more >= sizeof(text)) {
        ok = false;
        return;
      }
      std::memcpy(text + used, part, more + 1);
    }
  }
};

Path ProgramFolder() {
  Path folder;
  const ssize_t n = ::readlink("/proc/self/exe", folder.text, sizeof(folder.text) - 1);
  char* slash = n > 0 ? std::strrchr(folder.text, '/') : nullptr;
  if (!slash) {
    folder.text[0] = '\0';
    folder.Append(".");
  } else {
    *slash = '\0';
  }
  return folder;
}

// The settings file as the viewer finds it: $XDG_CONFIG_HOME (when absolute) or ~/.config, then
// Vistra/config.ini.
Path SettingsFile() {
  Path path;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') {
    path.Append(config, "/Vistra/config.ini");
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) path.ok = false;
    else path.Append(home, "/.config/Vistra/config.ini");
  }
  return path;
}

// False only when single-window mode is surely off: no settings file, or no line that may turn it
// on (launcher_settings.h).
bool MaybeSingleWindow() {
  const Path path = SettingsFile();
  if (!path.ok) return false;
  FILE* f = std::fopen(path.text, "rb");
  if (!f) return false;
  char line[4096];
  bool maybe = false;
  while (!maybe && std::fgets(line, sizeof(line), f)) maybe = launcher_settings::LineMayTurnOnSingleWindow(line);
  std::fclose(f);
  return maybe;
}

// False only when no single-window receiver can be running: none of the folders the viewer may
// keep its sockets in ($XDG_RUNTIME_DIR/vistra, /tmp/vistra-<uid>) holds a socket of that name
// ("w@<name>@<pid>@<serial>", see basic_lib/local_ipc.h) whose process lives. Then the start goes
// straight on, without loading the hand-over's libraries.
bool MaybeReceiver() {
  Path prefix;
  prefix.Append("w@", hand_over::kSingleWindowReceiverName, "@");
  const std::size_t prefix_length = std::strlen(prefix.text);
  Path folders[2];
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (base && base[0] == '/') folders[0].Append(base, "/vistra");
  else folders[0].ok = false;
  char uid[32];
  std::snprintf(uid, sizeof(uid), "%u", unsigned(::geteuid()));
  folders[1].Append("/tmp/vistra-", uid);
  for (const Path& folder : folders) {
    if (!folder.ok) continue;
    DIR* dir = ::opendir(folder.text);
    if (!dir) continue;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strncmp(entry->d_name, prefix.text, prefix_length) != 0) continue;
      // A socket left by a viewer that was killed names a process that is gone.
      const long pid = std::strtol(entry->d_name + prefix_length, nullptr, 10);
      if (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) {
        found = true;
        break;
      }
    }
    ::closedir(dir);
    if (found) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Path folder = ProgramFolder();
  if (argc >= 2 && MaybeSingleWindow() && MaybeReceiver()) {
    Path module = folder;
    module.Append("/handover.so");
    if (void* helper = module.ok ? ::dlopen(module.text, RTLD_NOW | RTLD_LOCAL) : nullptr) {
      using HandOver = int (*)(int, char**);
      const auto hand_over = reinterpret_cast<HandOver>(::dlsym(helper, "VistraHandOverFirst"));
      if (hand_over && hand_over(argc, argv)) return 0;
    }
  }
  Path viewer = folder;
  viewer.Append("/viewer");
  ::execv(viewer.text, argv);
  std::fprintf(stderr, "vistra: cannot start %s: %s\n", viewer.text, std::strerror(errno));
  return 127;
}
