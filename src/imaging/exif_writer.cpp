#include "imaging/exif_writer.h"

namespace imaging {

namespace {

struct Reader {
  const std::vector<BYTE>& b;
  bool big;
  unsigned U16(std::size_t at) const {
    return big ? (unsigned(b[at]) << 8) | b[at + 1] : (unsigned(b[at + 1]) << 8) | b[at];
  }
  std::uint32_t U32(std::size_t at) const {
    return big ? (std::uint32_t(U16(at)) << 16) | U16(at + 2) : (std::uint32_t(U16(at + 2)) << 16) | U16(at);
  }
};

}  // namespace

bool SetExifOrientation(std::vector<BYTE>& tiff, int orientation) {
  if (orientation < 0 || orientation > 0xFFFF || tiff.size() < 8) return false;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I') big = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M') big = true;
  else return false;
  const Reader r{tiff, big};
  if (r.U16(2) != 42) return false;
  const std::uint64_t ifd = r.U32(4);
  if (ifd < 8 || ifd + 2 > tiff.size()) return false;
  const unsigned count = r.U16(std::size_t(ifd));
  for (unsigned i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
    if (entry + 12 > tiff.size()) return false;
    if (r.U16(std::size_t(entry)) != 274) continue;
    if (r.U16(std::size_t(entry) + 2) != 3 || r.U32(std::size_t(entry) + 4) != 1) return false;
    const std::size_t value = std::size_t(entry) + 8;
    tiff[value] = BYTE(big ? orientation >> 8 : orientation & 0xFF);
    tiff[value + 1] = BYTE(big ? orientation & 0xFF : orientation >> 8);
    return true;
  }
  return false;
}

std::vector<BYTE> MakeOrientationExif(int orientation) {
  const BYTE o = BYTE(orientation);
  return {'I', 'I', 42, 0, 8, 0, 0, 0,           // header, IFD0 at 8
          1, 0,                                  // one entry
          0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0,  // 274, SHORT, count 1, value
          0, 0, 0, 0};                           // no next IFD
}

}  // namespace imaging
