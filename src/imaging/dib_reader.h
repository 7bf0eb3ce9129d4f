#pragma once
// Our reader of Windows device-independent bitmaps, the body of BMP files and of icon entries:
// 1, 4, 8 bits with palette (also RLE4 and RLE8), 16 and 32 bits with or without bit fields,
// 24 bits; bottom-up or top-down. Icon bitmaps carry a doubled height and an AND mask.
#include "basic_lib/win_types.h"

#include <QImage>

#include <cstddef>
#include <vector>

namespace imaging {

struct DibHeader {
  UINT header_size = 0;
  UINT width = 0;
  UINT height = 0;  // of the picture (an icon's half)
  bool top_down = false;
  UINT bit_count = 0;
  UINT compression = 0;
  UINT colors_used = 0;
  double dpi_x = 96.0;
  double dpi_y = 96.0;
  std::vector<BYTE> icc;  // an embedded profile of a version 5 header
};

// Reads the header at dib; false for anything we cannot decode or an unacceptable size.
bool ReadDibHeader(const BYTE* dib, std::size_t size, bool icon, DibHeader* header);

// Decodes the DIB starting at dib (its header) into BGRA. pixel_offset: where the pixel rows start,
// counted from dib; 0 means right after the header and palette.
HRESULT DecodeDib(const BYTE* dib, std::size_t size, std::size_t pixel_offset, bool icon, QImage* out);

}  // namespace imaging
