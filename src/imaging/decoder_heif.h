#pragma once
// HEIC/HEIF through libheif: the primary image, turned upright by its irot/imir properties as the
// library applies them, with its ICC profile or nclx colour, its Exif item, and a stored thumbnail
// as the reduced decode when it is large enough. Orientation rule: a file with irot/imir reports
// EXIF orientation 1 (never turned twice); a file without them keeps its EXIF orientation.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateHeifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
