#pragma once
// Small helpers for the imaging tests: decode a file's frame as BGRA, compare pictures.
#include "imaging/factory.h"

#include <QImage>
#include <QString>

namespace imaging_test {

// Frame index of path through the factory, converted to 32-bit BGRA and materialised; null on failure.
QImage DecodeBgra(const QString& path, UINT frame = 0, HRESULT* hr = nullptr);
QImage DecodeBgraFromMemory(const QByteArray& bytes, UINT frame = 0, HRESULT* hr = nullptr);

// Pixels of any source as a BGRA QImage (null on failure).
QImage ToImage(const imaging::BitmapSourcePtr& source, HRESULT* hr = nullptr);

// Mean absolute difference over the B, G, R bytes; a large number when the sizes differ.
double MeanAbsDiff(const QImage& a, const QImage& b);

QByteArray ReadFile(const QString& path);

// Hand-made files: a 32-bit big-endian number, and a whole PNG chunk (length, type, data, checksum).
QByteArray Be32(quint32 value);
QByteArray PngChunk(const char* type, const QByteArray& data);

}  // namespace imaging_test
