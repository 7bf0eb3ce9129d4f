#pragma once
// JPEG XL through libjxl: still pictures and animations (composed frames with their durations and
// the loop count), turned upright by the codestream orientation as libjxl applies it (so the EXIF
// orientation is reported as 1), with the profile of the decoded pixels and the Exif box.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateJxlDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
