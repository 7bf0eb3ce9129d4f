// The resource archive reader on arbitrary bytes: it either takes the archive whole, every entry
// readable and within the limits, or takes nothing.
#include "ui_toolkit/res_archive.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui_toolkit::CResArchive archive;
  const bool loaded = archive.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!loaded) {
    if (!archive.IsEmpty()) std::abort();
    return 0;
  }
  qint64 total = 0;
  for (const QString& name : archive.Names()) {
    QByteArray bytes;
    if (!archive.Read(name, &bytes)) std::abort();
    if (bytes.size() > ui_toolkit::CResArchive::kMaxEntrySize) std::abort();
    total += bytes.size();
  }
  (void)total;
  return 0;
}
