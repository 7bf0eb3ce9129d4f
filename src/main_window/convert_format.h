#pragma once
// The format conversion command's pieces: the target list offered for a file and the extension an
// entry stands for.
#include <QString>
#include <QStringList>

namespace convert_format {

// The entries offered for a file, in the order JPEG, PNG, TIFF, BMP, leaving out the group of the
// file's own extension. Captions come from section "MAIN_WINDOW" of the language file (keys
// "CONVERT_JPG", "CONVERT_PNG", "CONVERT_TIFF", "CONVERT_BMP"), with a built-in caption when a
// key is missing. Empty for a GIF (not converted); other formats are offered all four.
QStringList TargetEntries(const QString& path);
// True for files the command refuses (GIF).
bool IsRefused(const QString& path);

// The entry's text from its first "." up to, not including, the following ")" (".jpg" from
// "JPEG (*.jpg)"); empty when the entry has no "." or no ")" after it.
QString TargetExtension(const QString& entry);
// path with its extension replaced by extension (which starts with "."); the extension is appended
// when the name has none.
QString ReplaceExtension(const QString& path, const QString& extension);

}  // namespace convert_format
