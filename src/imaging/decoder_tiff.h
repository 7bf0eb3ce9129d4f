#pragma once
// TIFF through libtiff: one frame per directory, pixels through the RGBA interface in stored
// order (the orientation tag is the loader's business), ICC profile and resolution per directory,
// and the EXIF reader over the file itself.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

HRESULT CreateTiffDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

}  // namespace imaging
