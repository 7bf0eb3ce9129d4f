// Stand-in for the association module: appends one line per call to $HOME/assoc_calls.txt.
// IsAssociationOK answers the number in $HOME/assoc_ok (1 without it) and, while
// $HOME/assoc_block exists, waits (at most 30 s) so that a test can hold a check in progress.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string Home(const char* name) {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/" + name;
}

void Record(const std::string& line) {
  std::ofstream out(Home("assoc_calls.txt"), std::ios::app);
  out << line << '\n';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void SetAssociation(const char16_t* choices) {
  std::string text;
  for (const char16_t* p = choices; p && *p; ++p) text += *p < 0x80 ? static_cast<char>(*p) : '?';
  Record("SetAssociation " + text);
}

#ifndef ASSOC_STAND_IN_PARTIAL
__attribute__((visibility("default"))) void SetDefaultImageViewer(std::int32_t value) {
  Record("SetDefaultImageViewer " + std::to_string(value));
}

__attribute__((visibility("default"))) void UnInstall(std::int32_t root) {
  Record("UnInstall " + std::to_string(static_cast<std::uint32_t>(root)));
}

__attribute__((visibility("default"))) std::int32_t IsAssociationOK() {
  Record("IsAssociationOK");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::ifstream(Home("assoc_block")).good() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream in(Home("assoc_ok"));
  int answer = 1;
  if (in) in >> answer;
  return answer;
}
#endif

}  // extern "C"
