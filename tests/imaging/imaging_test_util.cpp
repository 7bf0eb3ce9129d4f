/*
 * Decodes files or byte arrays through the imaging factory into 32-bit BGRA QImages, and provides
 * picture comparison and hand-built PNG chunks. Both decode entry points open a decoder and pass
 * the open result to FromDecoder, which fetches the frame and hands it to ToImage to convert and
 * copy the pixels. Each step writes its HRESULT into the optional hr and returns a null image at
 * the first failure.
 */
#include "imaging_test_util.h"

#include <zlib.h>

#include <QFile>

#include <cmath>
#include <cstdlib>

using namespace imaging;

namespace imaging_test {
namespace {

QImage FromDecoder(HRESULT open_hr, const BitmapDecoderPtr& decoder, UINT index, HRESULT* hr) {
  HRESULT dummy;
  // Callers may pass null for hr; the reference then points at a local, so every step can store
  // its result unconditionally.
  HRESULT& result = hr ? *hr : dummy;
  // The open result is checked here rather than in the callers, so both entry points report an
  // open failure through hr the same way.
  result = open_hr;
  if (FAILED(result)) return {};
  BitmapFrameDecodePtr frame;
  result = decoder->GetFrame(index, &frame);
  if (FAILED(result)) return {};
  return ToImage(frame, hr);
}

}  // namespace

QImage ToImage(const BitmapSourcePtr& source, HRESULT* hr) {
  HRESULT dummy;
  HRESULT& result = hr ? *hr : dummy;
  auto& factory = ImagingFactory::Instance();
  BitmapSourcePtr bgra;
  result = factory.ConvertBitmapSource(PixelFormat::BGRA32, source, &bgra);
  if (FAILED(result)) return {};
  BitmapPtr bitmap;
  result = factory.CreateBitmapFromSource(bgra, &bitmap);
  if (FAILED(result)) return {};
  UINT w = 0, h = 0;
  bitmap->GetSize(&w, &h);
  // ARGB32 stores each pixel as a native 0xAARRGGBB word, which is B, G, R, A in memory on
  // little-endian machines, the order the conversion produced.
  QImage image(int(w), int(h), QImage::Format_ARGB32);
  result = bitmap->CopyPixels(nullptr, UINT(image.bytesPerLine()), UINT(image.sizeInBytes()), image.bits());
  if (FAILED(result)) return {};
  return image;
}

QImage DecodeBgra(const QString& path, UINT frame, HRESULT* hr) {
  BitmapDecoderPtr decoder;
  const HRESULT open_hr = ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder);
  return FromDecoder(open_hr, decoder, frame, hr);
}

QImage DecodeBgraFromMemory(const QByteArray& bytes, UINT frame, HRESULT* hr) {
  BitmapDecoderPtr decoder;
  const HRESULT open_hr = ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder);
  return FromDecoder(open_hr, decoder, frame, hr);
}

double MeanAbsDiff(const QImage& a, const QImage& b) {
  // 1e9 is far above any real mean, which is at most 255, so a threshold comparison fails on
  // mismatched or null input.
  if (a.size() != b.size() || a.isNull()) return 1e9;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < x.width() * 4; ++i) {
      // Byte 3 of each pixel is alpha and is skipped, and the divisor counts three bytes per
      // pixel; e.g. 2x1 images differing by 6 in one blue byte give 6 / 6 = 1.
      if (i % 4 != 3) sum += std::abs(int(p[i]) - int(q[i]));
    }
  }
  return sum / (double(x.width()) * x.height() * 3);
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Be32(quint32 value) {
  const char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return QByteArray(b, 4);
}

QByteArray PngChunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  // The CRC covers type and data but not the length; e.g. empty data gives a 12-byte chunk of
  // length 0, type and CRC.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
  return Be32(quint32(data.size())) + body + Be32(quint32(crc));
}

}  // namespace imaging_test
