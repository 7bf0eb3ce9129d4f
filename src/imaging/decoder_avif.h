#pragma once
// AVIF through libavif: still pictures and image sequences ("avifs", frames with their durations),
// turned upright by their irot/imir properties (libavif leaves that to us), with the ICC profile or
// the nclx colour as a profile, and the Exif item. Orientation rule as for HEIF: a file with
// irot/imir reports EXIF orientation 1; one without keeps its EXIF orientation.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateAvifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
