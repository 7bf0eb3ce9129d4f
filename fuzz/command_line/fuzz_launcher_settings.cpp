// Any bytes as a settings line through the launcher's quick look (app/launcher_settings.h).
#include "app/launcher_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  launcher_settings::LineMayTurnOnSingleWindow(line.c_str());
  return 0;
}
