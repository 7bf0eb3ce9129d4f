#pragma once
// JPEG through libjpeg-turbo: headers and markers (EXIF, multi-segment ICC, JFIF density) up
// front, pixels on demand, reduced decodes at a DCT scale of 1/2, 1/4 or 1/8.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateJpegDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

// The DCT scale denominator (1, 2, 4 or 8) of the latest JPEG pixel decode on the calling thread;
// 0 before the first. Lets tests and benchmarks see which scale a chain chose.
int LastJpegScaleDenominator();

// The two-thread decode of large baseline pictures at 1/4 and 1/8 (jpeg_split.h); on by default.
// Benchmarks and tests turn it off to compare with libjpeg alone.
void SetSplitJpegDecode(bool on);
// Whether the latest JPEG pixel decode on the calling thread was the two-thread one.
bool LastJpegDecodeWasSplit();

}  // namespace imaging
