#pragma once
// WebP through libwebp: still pictures, and animations composed by the library's animation decoder
// (blend and dispose), with frame durations and the loop count; ICCP and EXIF chunks.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateWebpDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
