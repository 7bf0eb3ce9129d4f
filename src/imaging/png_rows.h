#pragma once
// The libpng steps the still and animated PNG decoders share. Each sets its own error jump, so a
// libpng error inside it comes back as false.
#include <png.h>

namespace imaging {

// A libpng reader whose every single allocation is held to kPngAllocationLimit. libpng takes a text
// chunk's declared length at its word: it asks for that much (up to 2 GB) and clears it before
// reading a byte, so a file of a few hundred bytes would take gigabytes. Refused, the chunk is
// skipped or the file fails as short.
inline constexpr png_alloc_size_t kPngAllocationLimit = png_alloc_size_t(64) << 20;
png_structp CreatePngReadStruct(png_error_ptr error, png_error_ptr warning);

// Every picture becomes 8-bit B, G, R, A rows (palette and grey expanded, 16 bits scaled, filler
// alpha); false on an error or a row that is not four bytes a pixel.
bool SetBgraTransforms(png_structp png, png_infop info);
// Reads the whole picture into rows; false on an error (the rows read before it stay).
bool ReadAllRows(png_structp png, png_bytepp rows);

}  // namespace imaging
