#pragma once
// GIF through giflib. Every frame is the composed picture at that point of the animation, on a
// canvas of the logical screen size, after the earlier frames' disposal (none, background =
// transparent, previous). Delays in ms as stored (hundredths x 10), the NETSCAPE2.0 loop count.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateGifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
