#include "imaging/sniff.h"

#include "imaging/raw_signature.h"

namespace imaging {
namespace {

// HEIF family by the ftyp box: the major brand, or for the generic ones the compatible brands.
ContainerFormat SniffIsoMedia(const QByteArray& head) {
  const QByteArray major = head.mid(8, 4);
  if (major == "avif" || major == "avis") return ContainerFormat::Avif;
  static const char* const kHeif[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
  bool heif = false;
  for (const char* brand : kHeif) heif = heif || major == brand;
  if (!heif) return ContainerFormat::Unknown;
  const quint32 box = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                      (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
  for (qsizetype at = 16; at + 4 <= qsizetype(box) && at + 4 <= head.size(); at += 4) {
    const QByteArray brand = head.mid(at, 4);
    if (brand == "avif" || brand == "avis") return ContainerFormat::Avif;
    if (brand == "heic" || brand == "heix") break;
  }
  return ContainerFormat::Heif;
}

}  // namespace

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
  if (starts("ftyp", 4, 4)) return SniffIsoMedia(head);
  if (starts("\xFF\x0A", 2) || starts("\0\0\0\x0CJXL \r\n\x87\n", 12)) return ContainerFormat::Jxl;
  // Icons and cursors: reserved 0, type 1 or 2, at least one entry.
  if (head.size() >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0 &&
      (head[4] != 0 || head[5] != 0)) {
    return ContainerFormat::Ico;
  }
  return ContainerFormat::Unknown;
}

}  // namespace imaging
