#pragma once
// Camera RAW through LibRaw. Opening reads the header and the camera's EXIF (through our reader:
// the file's own TIFF directories, a CR3's CMT boxes, a RAF's embedded JPEG); the pixels come on
// render: the embedded preview (decoded by our JPEG decoder) when a reduced picture it can fill is
// asked for, a half-size decode when that is large enough, else the full decode. The frame is the
// sensor picture as stored; the EXIF orientation turns it upright, as for any photo. A file whose
// raw data cannot be decoded but whose preview has the picture's proportions shows the preview.
//
// The decoder lives in the codec module (codec_module.h); the recognition beside it stays here.
// RAW is recognised by content where the format has a signature of its own (CR2, CR3, CRW, RAF,
// ORF, RW2, MRW, X3F); the RAW formats that are plain TIFFs (NEF, ARW, DNG, PEF, ...) only by their
// extension, so that a TIFF is still a TIFF.
#include "imaging/byte_source.h"
#include "imaging/raw_signature.h"
#include "imaging/wic.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace imaging {

HRESULT CreateRawDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder);

// The EXIF TIFF structure of a RAW file in memory (empty when none is found). For a CR3 the IFD0
// of CMT1 with CMT2 as its EXIF directory and CMT4 as its GPS directory.
std::vector<BYTE> RawExif(const QByteArray& file);

}  // namespace imaging
