#pragma once
// Pieces the ISO-media and JPEG XL decoders share: the TIFF structure inside an Exif item or box,
// an ICC profile for colour signalled as code points (nclx / CICP), and the turns of a picture as
// its container asks for them.
#include "basic_lib/win_types.h"

#include <QImage>

#include <cstddef>
#include <vector>

namespace imaging {

// The TIFF structure of an Exif payload: a bare TIFF header, one after "Exif\0\0", or one behind
// the 4-byte offset that HEIF and JPEG XL put first. Empty when none is found.
std::vector<BYTE> TiffFromExifPayload(const BYTE* data, std::size_t size);

// Where the container turns the picture itself (irot/imir, the codestream orientation) the
// decoders hand it out upright; the EXIF orientation is then only a copy of that turn and is set
// to 1 in the block we report, so that the picture is never turned twice.
void MarkExifUpright(std::vector<BYTE>* tiff);

// An ICC profile for colour primaries and transfer characteristics given as ITU-T H.273 code
// points; empty for sRGB, for unspecified values and for what we cannot describe (shown as sRGB).
std::vector<BYTE> IccFromCodePoints(int primaries, int transfer);

// src turned anticlockwise by quarter_turns x 90 degrees and then mirrored (mirror_axis 0: top and
// bottom exchanged, 1: left and right, -1: none), into a buffer from AllocateImage.
HRESULT TurnImage(const QImage& src, int quarter_turns, int mirror_axis, QImage* out);

// R and B exchanged in place in a 32-bit picture (RGBA bytes from a codec into our BGRA).
void SwapRedBlue(QImage* image);

}  // namespace imaging
