#pragma once
// Small files that claim huge pictures, made on the spot with the codec libraries (or by hand where
// a library would itself need the memory), and large ordinary pictures of four coloured quadrants
// written row by row. Shared by the tests and the hostile-file benchmark.
#include "basic_lib/win_types.h"  // before jpeglib.h, whose TRUE and FALSE are macros

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace hostile_files {

// The quadrant colours, top left, top right, bottom left, bottom right (R, G, B).
inline constexpr unsigned char kQuadrant[4][3] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {240, 240, 240}};

inline int QuadrantOf(int x, int y, int width, int height) {
  return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// ---- PNG ----

namespace detail {
inline void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
inline void PngFlush(png_structp) {}

// rows(y, row) fills one row of packed samples.
inline QByteArray Png(png_uint_32 width, png_uint_32 height, int bit_depth, int color_type,
                      const std::vector<png_color>& palette, bool pack,
                      const std::function<void(png_uint_32, png_bytep)>& rows) {
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return {};
  std::vector<png_byte> row(std::size_t(width) * 4 + 1, 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  if (pack) png_set_packing(png);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}
}  // namespace detail

// Black, 1 bit per pixel: 32768 x 32768 compresses to about 130 KB.
inline QByteArray ZeroPng(png_uint_32 width, png_uint_32 height) {
  return detail::Png(width, height, 1, PNG_COLOR_TYPE_GRAY, {}, false,
                     [](png_uint_32, png_bytep) {});
}

// Four opaque quadrants in a 2-bit palette.
inline QByteArray QuadrantPng(png_uint_32 width, png_uint_32 height) {
  std::vector<png_color> palette;
  for (const auto& c : kQuadrant) palette.push_back(png_color{c[0], c[1], c[2]});
  return detail::Png(width, height, 2, PNG_COLOR_TYPE_PALETTE, palette, true, [=](png_uint_32 y, png_bytep row) {
    for (png_uint_32 x = 0; x < width; ++x) row[x] = png_byte(QuadrantOf(int(x), int(y), int(width), int(height)));
  });
}

// A small grey picture whose last text chunk claims about 2 GB and is cut short after a few bytes:
// a reader that believes the length asks for (and clears) that much before it finds the end.
inline QByteArray PngWithCutTextChunk() {
  QByteArray png = detail::Png(32, 32, 4, PNG_COLOR_TYPE_GRAY, {}, false, [](png_uint_32, png_bytep) {});
  if (png.size() < 33) return {};
  const QByteArray cut = QByteArray::fromHex("7c00002d") + "iTXt" + QByteArray("Title\0\0\0fi\0", 12);
  return png.left(33) + cut;
}

// ---- JPEG ----

namespace detail {
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
inline void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// components samples a pixel in colour space; configure sets what differs from libjpeg's defaults
// (quality, sampling, restarts, progression) before compressing; rows(y, row) fills one row.
inline QByteArray Jpeg(JDIMENSION width, JDIMENSION height, int components, J_COLOR_SPACE space,
                       const std::function<void(jpeg_compress_struct&)>& configure,
                       const std::function<void(JDIMENSION, JSAMPROW)>& rows) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components));
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  configure(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    rows(cinfo.next_scanline, row.data());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
  std::free(buffer);
  return out;
}

// RGB at quality 85, baseline or progressive.
inline QByteArray Jpeg(JDIMENSION width, JDIMENSION height, bool progressive,
                       const std::function<void(JDIMENSION, JSAMPROW)>& rows) {
  return Jpeg(width, height, 3, JCS_RGB, [progressive](jpeg_compress_struct& cinfo) {
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
  }, rows);
}

// Offset of the first marker code (0xFF then code) at or after from, -1 when none.
inline qsizetype FindMarker(const QByteArray& b, unsigned char code, qsizetype from = 0) {
  for (qsizetype i = from; i + 1 < b.size(); ++i) {
    if (uchar(b[i]) == 0xFF && uchar(b[i + 1]) == code) return i;
  }
  return -1;
}
}  // namespace detail

inline QByteArray QuadrantJpeg(JDIMENSION width, JDIMENSION height, bool progressive = false) {
  return detail::Jpeg(width, height, progressive, [=](JDIMENSION y, JSAMPROW row) {
    for (JDIMENSION x = 0; x < width; ++x) std::memcpy(row + 3 * x, kQuadrant[QuadrantOf(int(x), int(y), int(width), int(height))], 3);
  });
}

// A photo-like picture (gradients and grain) for baselines.
inline QByteArray PhotoJpeg(JDIMENSION width, JDIMENSION height) {
  std::minstd_rand random(42);
  return detail::Jpeg(width, height, false, [&](JDIMENSION y, JSAMPROW row) {
    for (JDIMENSION x = 0; x < width; ++x) {
      const int noise = int(random() % 6);
      row[3 * x] = JSAMPLE((x * 255 / width + noise) & 0xFF);
      row[3 * x + 1] = JSAMPLE((y * 255 / height + noise) & 0xFF);
      row[3 * x + 2] = JSAMPLE(((x + y) / 40 + noise) & 0xFF);
    }
  });
}

// A small progressive JPEG whose frame header then claims width x height: libjpeg would keep
// coefficients for the whole claimed picture (6.4 GB for 32768 x 32768 in three components).
inline QByteArray ProgressiveJpegClaiming(unsigned width, unsigned height) {
  QByteArray b = QuadrantJpeg(16, 16, true);
  const qsizetype sof = detail::FindMarker(b, 0xC2);
  if (sof < 0) return {};
  b[sof + 5] = char(height >> 8);
  b[sof + 6] = char(height);
  b[sof + 7] = char(width >> 8);
  b[sof + 8] = char(width);
  return b;
}

// A small progressive JPEG with its first scan repeated until the file holds scans scans.
inline QByteArray ProgressiveJpegWithScans(int scans) {
  QByteArray b = QuadrantJpeg(32, 32, true);
  int count = 0;
  for (qsizetype at = detail::FindMarker(b, 0xDA); at >= 0; at = detail::FindMarker(b, 0xDA, at + 2)) ++count;
  const qsizetype first = detail::FindMarker(b, 0xDA);
  if (first < 0 || count > scans) return {};
  // The scan runs to the next marker that is neither a stuffed zero nor a restart.
  qsizetype end = first + 2 + ((uchar(b[first + 2]) << 8) | uchar(b[first + 3]));
  while (end + 1 < b.size() && !(uchar(b[end]) == 0xFF && b[end + 1] != 0 && (uchar(b[end + 1]) & 0xF8) != 0xD0)) ++end;
  const QByteArray scan = b.mid(first, end - first);
  QByteArray copies;
  for (int i = count; i < scans; ++i) copies += scan;
  b.insert(end, copies);
  return b;
}

// ---- WebP ----

// An animation of frames frames, each one opaque 1 x 1 pixel, on a canvas of width x height.
inline QByteArray AnimatedWebp(int width, int height, int frames) {
  WebPMux* mux = WebPMuxNew();
  if (!mux) return {};
  QByteArray out;
  bool ok = true;
  for (int i = 0; i < frames && ok; ++i) {
    const uint8_t pixel[4] = {uint8_t(40 * i), 200, 255, 255};
    uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessBGRA(pixel, 1, 1, 4, &encoded);
    WebPMuxFrameInfo frame{};
    frame.bitstream = {encoded, size};
    frame.x_offset = 2 * i;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    ok = size > 0 && WebPMuxPushFrame(mux, &frame, 1) == WEBP_MUX_OK;
    WebPFree(encoded);
  }
  WebPMuxAnimParams params{0, 0};
  WebPData assembled;
  WebPDataInit(&assembled);
  if (ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK &&
      WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
    out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
  }
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// ---- GIF ----

namespace detail {
inline QByteArray Le16(unsigned v) {
  const char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
  return QByteArray(b, 2);
}
inline QByteArray Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

inline int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

struct GifFrame {
  int left, top, width, height;
  std::function<void(int y, GifPixelType* row)> rows;
};

inline QByteArray Gif(int width, int height, const std::vector<GifFrame>& frames) {
  QByteArray out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifWrite, &error);
  if (!gif) return {};
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) colors[i] = GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  std::vector<GifPixelType> row;
  for (const GifFrame& f : frames) {
    const GifByteType control[4] = {0x04, 5, 0, 0};  // keep the frame, 50 ms
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
         EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK;
    row.assign(std::size_t(f.width), 0);
    for (int y = 0; ok && y < f.height; ++y) {
      f.rows(y, row.data());
      ok = EGifPutLine(gif, row.data(), f.width) == GIF_OK;
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return ok ? out : QByteArray();
}
}  // namespace detail

// A few dozen bytes: a 32768 x 32768 screen with one 1 x 1 frame.
inline QByteArray HugeScreenGif() {
  QByteArray b = "GIF89a" + detail::Le16(32768) + detail::Le16(32768) + QByteArray("\x80\x00\x00", 3);
  b += QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);                                   // two colours
  b += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);               // loop forever
  b += QByteArray("\x2C", 1) + detail::Le16(0) + detail::Le16(0) + detail::Le16(1) + detail::Le16(1) + QByteArray(1, 0);
  b += QByteArray("\x02\x02\x44\x01\x00\x3B", 6);                                   // one pixel, end
  return b;
}

// count frames of noise (about 727 KB of LZW each) that lie entirely outside a 100 x 100 canvas.
inline QByteArray FramesOutsideGif(int count) {
  std::vector<detail::GifFrame> frames;
  frames.push_back({0, 0, 100, 100, [](int y, GifPixelType* row) { std::memset(row, y, 100); }});
  for (int i = 0; i < count; ++i) {
    frames.push_back({20000, 20000 + i, 1000, 727, [i](int y, GifPixelType* row) {
                        std::minstd_rand random(unsigned(i * 1000 + y));
                        for (int x = 0; x < 1000; ++x) row[x] = GifPixelType(random() & 0x3F);
                      }});
  }
  return detail::Gif(100, 100, frames);
}

// count frames of 1000 x 1000, a bar moving across.
inline QByteArray AnimationGif(int count) {
  std::vector<detail::GifFrame> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back({0, 0, 1000, 1000, [i](int y, GifPixelType* row) {
                        for (int x = 0; x < 1000; ++x) row[x] = GifPixelType(std::abs(x - i * 16) < 40 ? 200 : (y / 4) & 0x7F);
                      }});
  }
  return detail::Gif(1000, 1000, frames);
}

// ---- BMP ----

namespace detail {
inline QByteArray BmpHeaders(std::int32_t width, std::int32_t height, int bits, int compression, int colors,
                             std::uint32_t data_size, std::uint32_t file_size) {
  const std::uint32_t offset = 14 + 40 + std::uint32_t(colors) * 4;
  QByteArray b = "BM" + Le32(file_size) + Le32(0) + Le32(offset);
  b += Le32(40) + Le32(std::uint32_t(width)) + Le32(std::uint32_t(height)) + Le16(1) + Le16(unsigned(bits)) +
       Le32(std::uint32_t(compression)) + Le32(data_size) + Le32(2835) + Le32(2835) + Le32(std::uint32_t(colors)) +
       Le32(0);
  b += QByteArray(colors * 4, '\x40');
  return b;
}
}  // namespace detail

// About 1 KB: 32768 x 32768 in RLE8 whose data is only the end-of-bitmap code.
inline QByteArray Rle8Bmp() {
  QByteArray b = detail::BmpHeaders(32768, 32768, 8, 1, 256, 2, 14 + 40 + 1024 + 2);
  return b + QByteArray("\x00\x01", 2);
}

// 78 bytes: 32768 x 32768 at one bit per pixel with 16 bytes of the 128 MB of pixels it needs.
inline QByteArray OneBitBmp() {
  QByteArray b = detail::BmpHeaders(32768, 32768, 1, 0, 2, 0, 78);
  return b + QByteArray(16, '\0');
}

// ---- TIFF ----

// About 69 MB of RGB pixels first, the directory (with orientation 6) at the end, as libtiff
// writes it. False when it could not be written.
inline bool LargeTiffWithTrailingDirectory(const QString& path, uint32_t side = 4800) {
  TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
  std::vector<unsigned char> row(std::size_t(side) * 3);
  bool ok = true;
  for (uint32_t y = 0; ok && y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) std::memcpy(&row[3 * x], kQuadrant[QuadrantOf(int(x), int(y), int(side), int(side))], 3);
    ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace hostile_files
