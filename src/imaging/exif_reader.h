#pragma once
// Our TIFF/EXIF reader: answers metadata query paths over an EXIF block.
#include "imaging/tiff_ifd.h"
#include "imaging/wic.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

// Builds a query reader over a TIFF structure (starting "II*\0" or "MM\0*"): the bytes after
// "Exif\0\0" in a JPEG APP1 segment, a PNG eXIf chunk, a WebP EXIF chunk (an "Exif\0\0" prefix is
// skipped if present) or a whole TIFF file. The reader keeps its own copy of the bytes. Null when
// the bytes hold no readable TIFF header.
// Paths answered: "/app1/ifd/{ushort=N}", "/app1/ifd/exif/{ushort=N}", "/app1/ifd/gps/{ushort=N}"
// and the same without the "/app1" prefix ("/ifd/..."); IFD1 as "/app1/thumb/{ushort=N}".
MetadataQueryReaderPtr CreateExifQueryReader(const BYTE* tiff, std::size_t size);

// Finds the EXIF block of a JPEG file in memory: the payload of the first APP1 segment that starts
// with "Exif\0\0", after those six bytes. Returns false when there is none before the image data.
bool FindJpegExif(const BYTE* jpeg, std::size_t size, std::size_t* offset, std::size_t* length);

// For rewriting the orientation in place: the file offset of the 16-bit value of tag 274 in IFD0
// of a JPEG's EXIF block, and the block's byte order. False when the tag is absent or not a SHORT.
bool FindJpegOrientationTag(const BYTE* jpeg, std::size_t size, std::size_t* value_offset,
                            bool* big_endian);

// The reader CreateExifQueryReader makes. The encoder asks it for the block's bytes to carry the
// metadata over into a new file.
class CExifQueryReader : public IMetadataQueryReader {
 public:
  static std::shared_ptr<CExifQueryReader> Create(const BYTE* tiff, std::size_t size);

  CExifQueryReader(const CExifQueryReader&) = delete;
  CExifQueryReader& operator=(const CExifQueryReader&) = delete;

  // E_INVALIDARG for a path we do not answer, E_FAIL for an item that is not there.
  HRESULT GetMetadataByName(const std::string& name, PropVariant* value) override;

  // The TIFF structure as read (header included, no "Exif\0\0" prefix).
  const std::vector<BYTE>& TiffBytes() const { return bytes_; }
  bool BigEndian() const { return directories_.BigEndian(); }

 private:
  CExifQueryReader() = default;

  std::vector<BYTE> bytes_;
  CTiffDirectories directories_;  // points into bytes_
};

}  // namespace imaging
