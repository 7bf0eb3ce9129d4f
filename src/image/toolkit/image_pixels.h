#pragma once
// Pixel work both toolkit image backends share, on Format_ARGB32_Premultiplied pictures.
#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>

namespace image_toolkit {

// The encoder's format name for a file name by its extension ("JPEG", "PNG", "BMP"); null otherwise.
const char* SaveFormatFor(const QString& path);

// Gaussian blur with sigma = radius / 3 over the colour channels, edges clamped; the result is
// opaque. Null when the radius is not positive, too large, or memory is short.
QImage GaussianBlur(const QImage& image, int radius);

// The picture filled into the shape of four quarter arcs of diameter 2 * radius whose bounding
// squares have the given top-left corners (top left, top right, bottom right, bottom left);
// outside it the result is transparent.
QImage ClipRoundCorners(const QImage& image, int radius, const std::array<QPoint, 4>& squares);

// Reports in *transparent whether any pixel is not opaque, and clears every pixel equal to key.
void ApplyColorKey(QImage* image, bool* transparent, std::uint32_t key);

// The picture in Format_ARGB32_Premultiplied (shared, not copied, when it is in it already).
QImage Premultiplied(const QImage& image);

}  // namespace image_toolkit
