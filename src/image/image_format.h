#pragma once
// Which files are pictures, by extension, and which of them we can write.
#include <QString>
#include <QStringList>

// Format codes: 0 = not an image; 1 BMP, 2 JPEG, 3 GIF, 4 TIFF, 5 PNG (the writable ones);
// 6 ICO, 7 PSD, 8 TGA, 9 OXO, 10 camera raw, 11 other, 12 WMF, 13 EMF, 14 JNG, 15 J2C.
// HEIC/HEIF, AVIF, JPEG XL and APNG are "other" (11): readable, not writable.
enum ImageFormatCode : int {
  IMAGE_FORMAT_NONE = 0,
  IMAGE_FORMAT_BMP = 1,
  IMAGE_FORMAT_JPEG = 2,
  IMAGE_FORMAT_GIF = 3,
  IMAGE_FORMAT_TIFF = 4,
  IMAGE_FORMAT_PNG = 5,
  IMAGE_FORMAT_ICO = 6,
  IMAGE_FORMAT_PSD = 7,
  IMAGE_FORMAT_TGA = 8,
  IMAGE_FORMAT_OXO = 9,
  IMAGE_FORMAT_RAW = 10,
  IMAGE_FORMAT_OTHER = 11,
  IMAGE_FORMAT_WMF = 12,
  IMAGE_FORMAT_EMF = 13,
  IMAGE_FORMAT_JNG = 14,
  IMAGE_FORMAT_J2C = 15,
};

// The code of path's extension (case-insensitive); the groups are searched in a fixed order and the
// first that lists the extension wins.
int GetImageFormat(const QString& path);

// Every extension of the table (lower case, no dot, each once, in table order): what the open
// dialog's filter lists.
QStringList ImageFileExtensions();

// Codes 1 to 5: formats the encoder writes.
inline bool IsWritableFormat(int code) { return code >= IMAGE_FORMAT_BMP && code <= IMAGE_FORMAT_PNG; }
