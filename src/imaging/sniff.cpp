#include "imaging/sniff.h"

#include "imaging/decoder_raw.h"

namespace imaging {

ContainerFormat SniffContainerFormat(const QByteArray& head) {
  auto starts = [&](const char* magic, int n, int at = 0) {
    return head.size() >= at + n && head.mid(at, n) == QByteArray::fromRawData(magic, n);
  };
  if (starts("\xFF\xD8\xFF", 3)) return ContainerFormat::Jpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return ContainerFormat::Png;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ContainerFormat::Gif;
  // Before TIFF: CR2 is one by its structure.
  if (HasRawSignature(head)) return ContainerFormat::Raw;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) {
    return ContainerFormat::Tiff;
  }
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return ContainerFormat::Webp;
  if (starts("BM", 2) && head.size() >= 14) return ContainerFormat::Bmp;
  // Icons and cursors: reserved 0, type 1 or 2, at least one entry.
  if (head.size() >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0 &&
      (head[4] != 0 || head[5] != 0)) {
    return ContainerFormat::Ico;
  }
  return ContainerFormat::Unknown;
}

}  // namespace imaging
