#include "imaging/color_context.h"

#include "imaging/pixel_buffer.h"

namespace imaging {

HRESULT CColorContext::InitializeFromMemory(const BYTE* data, UINT size) {
  // 128 bytes of header are the least an ICC profile has; its parse is lcms2's job later.
  if (!data || size < 128) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    profile_.assign(data, data + size);
    exif_color_space_ = 0;
    return S_OK;
  });
}

HRESULT CColorContext::InitializeFromExifColorSpace(UINT value) {
  // 1 is sRGB and 2 Adobe RGB in the EXIF interoperability rules; nothing else is a colour space.
  if (value != 1 && value != 2) return E_INVALIDARG;
  profile_.clear();
  exif_color_space_ = value;
  return S_OK;
}

}  // namespace imaging
