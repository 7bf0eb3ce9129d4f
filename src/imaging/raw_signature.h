#pragma once
// Which files are camera RAW, known without LibRaw: the formats with a signature of their own by
// their first bytes, the ones that are plain TIFFs by their extension.
#include <QByteArray>
#include <QString>

namespace imaging {

// A RAW format with a signature of its own.
bool HasRawSignature(const QByteArray& head);
// A RAW format that is a TIFF, named by its extension (without the dot, any case).
bool IsTiffRawExtension(const QString& suffix);

}  // namespace imaging
