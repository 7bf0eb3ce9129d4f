#pragma once
// A look at a PNG's chunk lengths before a reader that believes them gets the file.
#include <QString>

namespace imaging {

// Whether the file is a PNG one of whose chunks claims more bytes than the file still holds. Such a
// file is cut short anyway; readers outside ours (Qt's image plug-ins) would first ask for the
// claimed length, up to 2 GB, and clear it. False for anything else, or when the file cannot be read.
bool PngClaimsBytesItLacks(const QString& path);

}  // namespace imaging
