// The entry point of graph/Render.so. Paths are zero-terminated UTF-16; the result is 1 when the
// target was written, 0 otherwise. No exception leaves it.
#include "image_convert.h"

#include <cstdint>
#include <exception>

namespace {

QString FromUtf16(const char16_t* text) {
  return text ? QString::fromUtf16(text) : QString();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t ConvertImg(const char16_t* source,
                                                                           const char16_t* target,
                                                                           std::int32_t quality,
                                                                           std::int32_t orientation) {
  try {
    return render::ConvertImage(FromUtf16(source), FromUtf16(target), quality, orientation) ==
                   render::ConvertResult::kDone
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}
