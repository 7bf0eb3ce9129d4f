#include "imaging/png_chunks.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace imaging {

bool PngClaimsBytesItLacks(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  char head[8];
  if (file.read(head, 8) != 8 || std::memcmp(head, kSignature, 8) != 0) return false;
  const qint64 size = file.size();
  qint64 pos = 8;
  // Chunk headers only, a seek over each chunk's data: a file of countless tiny chunks is looked at
  // up to a bound, and passes beyond it.
  for (int chunks = 0; chunks < (1 << 20) && size - pos >= 8; ++chunks) {
    unsigned char header[8];
    if (!file.seek(pos) || file.read(reinterpret_cast<char*>(header), 8) != 8) return false;
    const std::uint32_t length = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                                 std::uint32_t(header[2]) << 8 | header[3];
    // Data and checksum.
    if (qint64(length) + 4 > size - pos - 8) return true;
    if (std::memcmp(header + 4, "IEND", 4) == 0) return false;
    pos += 12 + qint64(length);
  }
  return false;
}

}  // namespace imaging
