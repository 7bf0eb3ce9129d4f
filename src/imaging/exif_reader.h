#pragma once
// Our TIFF/EXIF reader: answers metadata query paths over an EXIF block.
#include "imaging/wic.h"

#include <cstddef>

namespace imaging {

// Builds a query reader over a TIFF structure (starting "II*\0" or "MM\0*"): the bytes after
// "Exif\0\0" in a JPEG APP1 segment, a PNG eXIf chunk, a WebP EXIF chunk (an "Exif\0\0" prefix is
// skipped if present) or a whole TIFF file. The reader keeps its own copy of the bytes. Null when
// the bytes hold no readable TIFF header.
// Paths answered: "/app1/ifd/{ushort=N}", "/app1/ifd/exif/{ushort=N}", "/app1/ifd/gps/{ushort=N}"
// and the same without the "/app1" prefix ("/ifd/...").
MetadataQueryReaderPtr CreateExifQueryReader(const BYTE* tiff, std::size_t size);

// Finds the EXIF block of a JPEG file in memory: the payload of the first APP1 segment that starts
// with "Exif\0\0", after those six bytes. Returns false when there is none before the image data.
bool FindJpegExif(const BYTE* jpeg, std::size_t size, std::size_t* offset, std::size_t* length);

}  // namespace imaging
