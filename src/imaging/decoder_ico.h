#pragma once
// Icons and cursors: every directory entry is a frame, a DIB with its AND mask or an embedded PNG.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateIcoDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
