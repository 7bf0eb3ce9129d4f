#pragma once
// The one EXIF change the encoder makes: the orientation (tag 274) of IFD0.
#include "basic_lib/win_types.h"

#include <cstddef>
#include <vector>

namespace imaging {

// Sets tag 274 of IFD0 in a TIFF structure to orientation, in the block's byte order. False (block
// unchanged) when the header or IFD0 is malformed or the tag is absent or not one SHORT.
bool SetExifOrientation(std::vector<BYTE>& tiff, int orientation);

// A minimal little-endian TIFF structure holding only IFD0 with the orientation.
std::vector<BYTE> MakeOrientationExif(int orientation);

}  // namespace imaging
