// A decoder plug-in that understands nothing: its entry returns null for every file.
#include "image/decoder_plugin.h"

extern "C" __attribute__((visibility("default"))) imaging::IBitmapSource* load_image(const char16_t*,
                                                                                     imaging::ImagingFactory*) {
  return nullptr;
}
