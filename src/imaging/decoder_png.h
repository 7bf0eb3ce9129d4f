#pragma once
// PNG through libpng: every bit depth and colour type as 8-bit BGRA; iCCP, eXIf and pHYs from the
// header chunks. An animated PNG shows its default image.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreatePngDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
