#pragma once
// The system clipboard as the viewer fills it: a picture and, when given, the file it came from in
// the forms file managers read (a URI list, and "copy" as the drop effect for GNOME-style managers).
// UI thread only.
#include <QImage>
#include <QString>

namespace clipboard {

// The MIME type file managers read for copied or cut files: "copy\n" or "cut\n" and the URIs.
inline constexpr const char* kCopiedFilesType = "x-special/gnome-copied-files";

// Replaces the clipboard content. file: an existing file's path, or empty for the picture only.
// False when there is no clipboard (no GUI application) or the picture is null.
bool SetImageAndFile(const QImage& image, const QString& file);

}  // namespace clipboard
