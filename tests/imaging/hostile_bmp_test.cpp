// Crafted BMP and ICO files: headers too short for the fields we read, pixel data that is absent or
// cut short, and RLE data that cannot describe the canvas it declares. The DIB reader is also
// driven from buffers of exactly the input's size, so that AddressSanitizer sees any read past them.
#include "imaging/dib_reader.h"
#include "imaging_test_util.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

QByteArray Le16(quint32 v) {
  const char bytes[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
  return QByteArray(bytes, 2);
}
QByteArray Le32(quint32 v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

struct Dib {
  quint32 header_size = 40;
  qint32 width = 2;
  qint32 height = 2;
  quint16 bits = 1;
  quint32 compression = 0;
  QByteArray palette;
  QByteArray pixels;

  // The header is cut at header_size, so a short header holds only the fields that fit.
  QByteArray Header() const {
    QByteArray h = Le32(header_size) + Le32(quint32(width)) + Le32(quint32(height)) + Le16(1) + Le16(bits) +
                   Le32(compression) + Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    h.resize(qsizetype(header_size), '\0');
    return h;
  }
  QByteArray Bytes() const { return Header() + palette + pixels; }
  QByteArray Bmp() const {
    const QByteArray dib = Bytes();
    const quint32 off = quint32(14 + Header().size() + palette.size());
    return "BM" + Le32(quint32(14 + dib.size())) + Le32(0) + Le32(off) + dib;
  }
};

QByteArray Ico(const QByteArray& dib, int size) {
  return Le16(0) + Le16(1) + Le16(1) + QByteArray(1, char(size)) + QByteArray(1, char(size)) + Le16(0) + Le16(1) +
         Le16(32) + Le32(quint32(dib.size())) + Le32(22) + dib;
}

std::vector<BYTE> Exact(const QByteArray& bytes) { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

const QByteArray kTwoColours = Le32(0x000000) + Le32(0xFFFFFF);

TEST(HostileBmp, HeadersThatEndInsideTheColourCountAreRefusedFromExactBuffers) {
  // A header that stops anywhere in bytes 32 to 35 would have the colour count read past its end;
  // the buffer ends with the header, as a file cut there does.
  for (quint32 size : {32u, 33u, 34u, 35u}) {
    SCOPED_TRACE(size);
    Dib dib;
    dib.header_size = size;
    for (bool icon : {false, true}) {
      SCOPED_TRACE(icon ? "icon" : "bmp");
      if (icon) dib.height = 4;
      const std::vector<BYTE> exact = Exact(dib.Header());
      DibHeader header;
      EXPECT_FALSE(ReadDibHeader(exact.data(), exact.size(), icon, &header));
      QImage image;
      EXPECT_TRUE(FAILED(DecodeDib(exact.data(), exact.size(), 0, icon, &image)));
      EXPECT_TRUE(image.isNull());
    }
    // Whole files through the decoders fail cleanly too.
    HRESULT hr = S_OK;
    dib.height = 2;
    EXPECT_TRUE(DecodeBgraFromMemory(dib.Bmp(), 0, &hr).isNull());
    EXPECT_TRUE(FAILED(hr));
    dib.height = 4;
    EXPECT_TRUE(DecodeBgraFromMemory(Ico(dib.Header(), 2), 0, &hr).isNull());
    EXPECT_TRUE(FAILED(hr));
  }
}

TEST(HostileBmp, WholeHeadersOfEveryKnownSizeStillDecode) {
  // 2 x 2, one bit: a white pixel at the top left, the rest black (rows stored bottom-up).
  for (quint32 size : {16u, 40u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(size);
    Dib dib;
    dib.header_size = size;
    dib.palette = kTwoColours;
    dib.pixels = Le32(0) + QByteArray("\x80\0\0\0", 4);
    const std::vector<BYTE> exact = Exact(dib.Bytes());
    QImage image;
    ASSERT_TRUE(SUCCEEDED(DecodeDib(exact.data(), exact.size(), 0, false, &image)));
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 0));
  }
}

}  // namespace
