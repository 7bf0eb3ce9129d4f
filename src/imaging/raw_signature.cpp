#include "imaging/raw_signature.h"

#include <cstring>

namespace imaging {
namespace {

bool At(const QByteArray& b, qsizetype at, const char* magic, qsizetype n) {
  return b.size() >= at + n && std::memcmp(b.constData() + at, magic, std::size_t(n)) == 0;
}

}  // namespace

bool HasRawSignature(const QByteArray& head) {
  return (At(head, 4, "ftypcrx ", 8)) || At(head, 0, "FUJIFILMCCD-RAW", 15) || At(head, 0, "IIRO", 4) ||
         At(head, 0, "IIRS", 4) || At(head, 0, "MMOR", 4) || At(head, 0, "IIU\0", 4) ||
         (At(head, 0, "II*\0", 4) && At(head, 8, "CR\x02", 3)) || At(head, 6, "HEAPCCDR", 8) ||
         At(head, 0, "\0MRM", 4) || At(head, 0, "FOVb", 4);
}

bool IsTiffRawExtension(const QString& suffix) {
  static const char* const kExtensions[] = {"3fr", "arw", "dcr", "dng", "erf", "iiq", "k25", "kdc", "mef", "mos",
                                            "nef", "nrw", "pef", "raw", "rwl", "sr2", "srf", "srw", "x3f"};
  const QString s = suffix.toLower();
  for (const char* e : kExtensions) {
    if (s == QLatin1String(e)) return true;
  }
  return false;
}

}  // namespace imaging
