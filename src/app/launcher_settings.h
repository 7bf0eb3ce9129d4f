#pragma once
// The launcher's look at the settings file (app/launcher.cpp), without Qt: whether a line may turn
// single-window mode on. Conservative by design: "false" only for a line that surely does not (no
// "only_one_instance=" in it, or the value 0); the viewer reads the file exactly, so a wrong "true"
// costs a look for a receiver and never a wrong decision.
#include <cstring>

namespace launcher_settings {

inline bool LineMayTurnOnSingleWindow(const char* line) {
  static const char kKey[] = "only_one_instance";
  for (const char* p = std::strstr(line, kKey); p; p = std::strstr(p + 1, kKey)) {
    const char* v = p + sizeof(kKey) - 1;
    while (*v == ' ' || *v == '\t') ++v;
    if (*v != '=') continue;
    ++v;
    while (*v == ' ' || *v == '\t' || *v == '"') ++v;
    const bool zero = v[0] == '0' && (v[1] == '\0' || v[1] == '\r' || v[1] == '\n' || v[1] == ' ' || v[1] == '"');
    if (!zero) return true;
  }
  return false;
}

}  // namespace launcher_settings
