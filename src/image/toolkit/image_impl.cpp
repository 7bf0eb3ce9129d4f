#include "image/toolkit/image_impl.h"

#include "basic_lib/system_info.h"
#include "image/toolkit/gdiplus_image_impl.h"
#include "image/toolkit/wic_image_impl.h"

std::unique_ptr<IImageImpl> CreateImageImpl() {
  if (system_info::MajorVersion() < 6) return std::make_unique<CGDIPlusImageImpl>();
  return std::make_unique<CWICImageImpl>();
}
