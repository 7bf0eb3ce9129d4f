// mimeapps.list as any other program may have left it: reading and writing back an untouched list
// keeps its text, and setting or withdrawing our default does what it says whatever the rest holds.
#include "mimeapps_list.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's size, no terminator or spare capacity to hide a read past the end.
  const std::vector<char> exact(data, data + size);
  const QByteArray bytes = QByteArray::fromRawData(exact.data(), static_cast<qsizetype>(size));
  CMimeAppsList list;
  list.SetText(bytes);
  if (list.Text() != QString::fromUtf8(bytes).toUtf8()) std::abort();

  const QString ours = QStringLiteral("vistra.desktop");
  for (const QString& mime : {QStringLiteral("image/png"), QStringLiteral("image/jpeg")}) {
    const QStringList before = list.Defaults(mime);
    list.SetDefault(mime, ours);
    const QStringList set = list.Defaults(mime);
    if (set.isEmpty() || set.first() != ours) std::abort();
    list.RemoveDefault(mime, ours);
    if (list.Defaults(mime).contains(ours)) std::abort();
  }
  // What we wrote reads back the same.
  CMimeAppsList again;
  again.SetText(list.Text());
  if (again.Text() != list.Text()) std::abort();
  return 0;
}
