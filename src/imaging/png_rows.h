#pragma once
// The libpng steps the still and animated PNG decoders share. Each sets its own error jump, so a
// libpng error inside it comes back as false.
#include <png.h>

namespace imaging {

// Every picture becomes 8-bit B, G, R, A rows (palette and grey expanded, 16 bits scaled, filler
// alpha); false on an error or a row that is not four bytes a pixel.
bool SetBgraTransforms(png_structp png, png_infop info);
// Reads the whole picture into rows; false on an error (the rows read before it stay).
bool ReadAllRows(png_structp png, png_bytepp rows);

}  // namespace imaging
