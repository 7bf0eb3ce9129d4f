#pragma once
// A picture to show at once while a slow JPEG decodes: the thumbnail its EXIF block carries, else
// for a progressive file the coarse picture its first scans already give (libjpeg's buffered-image
// mode at the smallest DCT scale), which costs a fraction of the whole decode. Upright as stored:
// the caller turns it by the file's orientation.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

#include <QImage>

namespace imaging {

// Whether the file is a JPEG whose every DCT scale decodes all of its scans (progressive).
bool IsProgressiveJpeg(const ByteSourcePtr& bytes);

// The embedded EXIF thumbnail (of a progressive file: when it has at least min_side pixels on its
// longer side), else the first scan of a progressive file. S_OK with an opaque RGB32 picture; E_NOTIMPL when the file
// offers neither (a baseline JPEG without a thumbnail, CMYK); a failure code for a damaged file.
HRESULT JpegPreview(const ByteSourcePtr& bytes, UINT min_side, QImage* out);

}  // namespace imaging
