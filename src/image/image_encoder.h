#pragma once
// Writing a loader's picture to a file (BMP, JPEG, GIF, TIFF, PNG by the name's extension) and the
// in-place update of a JPEG's orientation tag. Nothing throws; failures are a false result.
#include <QString>

class CWICImageLoader;

namespace image_encoder {

// Encodes the loader's picture into path. JPEG keeps the decoded pixels and stores the current
// orientation in the EXIF tag; PNG and TIFF get upright pixels with the colour profile; BMP and GIF
// upright sRGB pixels. The file is complete or not touched: an existing target is replaced only
// once the new file is written. quality 0..100 (JPEG).
bool Save(const CWICImageLoader& loader, const QString& path, int quality);

// Rewrites the two bytes of the EXIF orientation of a JPEG in place (the compressed picture stays
// as it is). False, without writing, for a file that is not a JPEG, has no such tag, or an
// orientation outside 1..8; the caller then saves the file again instead.
bool WriteOrientationTag(const QString& path, int orientation);

}  // namespace image_encoder
