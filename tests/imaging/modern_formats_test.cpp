// HEIC/HEIF, AVIF and JPEG XL: real files decode to their upright size with their profile and EXIF
// data, turned once and only once, animations play in order with their delays, and broken,
// truncated and oversized files fail cleanly.
#include "common/test_env.h"
#include "imaging/codec_support.h"
#include "imaging/exif_writer.h"
#include "imaging/factory.h"
#include "imaging/pixel_buffer.h"
#include "imaging/sniff.h"
#include "imaging_test_util.h"

#include <QFile>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <avif/avif.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <sys/resource.h>

#include <cstring>

using namespace imaging;
using namespace imaging_test;

namespace {

// Resolves the name under the test data directory and hands the factory's HRESULT back unchanged,
// so callers can assert on it directly and the decoder is only usable when it is S_OK.
HRESULT Open(const QString& file, BitmapDecoderPtr* decoder) {
  return ImagingFactory::Instance().CreateDecoderFromFilename(test_env::TestData(file), decoder);
}

// Gives an empty string when there is no reader, when the query fails, or when the value is not a
// string, so an absent tag and an empty one both compare equal to the "" entries of the tables
// below.
std::string ExifText(const BitmapFrameDecodePtr& frame, const char* path) {
  MetadataQueryReaderPtr reader;
  if (FAILED(frame->GetMetadataQueryReader(&reader)) || !reader) return {};
  PropVariant v;
  if (FAILED(reader->GetMetadataByName(path, &v))) return {};
  if (const auto* s = std::get_if<std::string>(&v.value)) return *s;
  return {};
}

// Gives 0 when there is no reader, the tag is missing or the value is neither unsigned nor signed
// 64-bit. Upright treats 0 like 1 and leaves the frame unturned.
int ExifOrientation(const BitmapFrameDecodePtr& frame) {
  MetadataQueryReaderPtr reader;
  if (FAILED(frame->GetMetadataQueryReader(&reader)) || !reader) return 0;
  PropVariant v;
  if (FAILED(reader->GetMetadataByName("/app1/ifd/{ushort=274}", &v))) return 0;
  if (const auto* u = std::get_if<std::uint64_t>(&v.value)) return int(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v.value)) return int(*i);
  return 0;
}

// The first GetColorContexts call only asks for the count. No context gives "", which is what the
// table uses for sRGB. A profile lcms cannot open gives "(unreadable)", which never matches a
// table entry.
std::string IccDescription(const BitmapFrameDecodePtr& frame) {
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return {};
  ColorContextPtr context;
  // The context has to exist before GetColorContexts can fill it; only the first of the frame's
  // contexts is read.
  ImagingFactory::Instance().CreateColorContext(&context);
  if (FAILED(frame->GetColorContexts(1, &context, &count))) return {};
  const auto& icc = context->Profile();
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (!p) return "(unreadable)";
  // Zeroed so that a profile without a description yields "", and cmsGetProfileInfoASCII writes at
  // most sizeof text bytes.
  char text[256] = {};
  cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(p);
  return text;
}

// The picture as a viewer shows it: the frame's pixels turned by the EXIF orientation it reports
// (the orientation table of the loader), so that a second turn would show here.
QImage Upright(const BitmapFrameDecodePtr& frame) {
  // Indexed directly by the orientation value 0 to 8; entries 0 and 1 are never read, because only
  // orientations 2 to 8 take the turning branch.
  static const UINT kTransform[9] = {0, 0, 8, 2, 16, 17, 1, 9, 3};
  const int o = ExifOrientation(frame);
  BitmapSourcePtr source = frame;
  // Any other value, including 0 for no tag and 1, shows the frame as stored, so a decoder that
  // already turned the pixels must report 1 or nothing here.
  if (o >= 2 && o <= 8) {
    BitmapSourcePtr turned;
    if (FAILED(ImagingFactory::Instance().CreateBitmapFlipRotator(frame, kTransform[o], &turned))) return {};
    source = turned;
  }
  // ToImage reads either the flip-rotator or the frame itself, so the size and pixels compared by
  // the tests are what this turn produces.
  return ToImage(source);
}

// Peak memory of this test's process (each test runs in a process of its own under CTest).
long PeakRssKb() {
  // Zero-initialised so a failed call reports 0. The peak only ever grows, so two readings bound
  // how much higher a call pushed it.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Four quadrants of distinct colours, 64 x 32: any turn or mirror moves them.
QImage Quadrants() {
  // The picture is 64 x 32, so a quarter turn swaps its sides, and each quadrant is a 32 x 16
  // block of one colour.
  QImage image(64, 32, QImage::Format_RGB32);
  const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220), qRgb(230, 230, 40)};
  for (int y = 0; y < 32; ++y) {
    // The index is (y >= 16) * 2 + (x >= 32): pixel (40, 20) gives 2 + 1 = 3 (yellow), and (5, 5)
    // gives 0 (red).
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, colours[(y >= 16) * 2 + (x >= 32)]);
  }
  return image;
}

// The quadrant picture as the orientation's stored form: what a camera writes for orientation o.
QImage StoredFor(const QImage& upright, int o) {
  QTransform t;
  switch (o) {
    // The 64 x 32 picture becomes 32 x 64. Turning it back for orientation 6 must restore the
    // upright 64 x 32 quadrants.
    case 6: return upright.transformed(QTransform().rotate(-90));  // stored turned anticlockwise
    case 3: return upright.transformed(QTransform().rotate(180));
    // Every other orientation returns the picture unchanged. Only 3 and 6 produce a stored form
    // that differs from the upright one.
    default: (void)t; return upright;
  }
}

struct HeifWriter {
  // libheif calls this for each piece of output; it appends the bytes to the QByteArray passed as
  // userdata. It always reports Ok, so the write never stops early.
  static heif_error Write(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
  }
};

// A HEIC of pixels (stored as given) with an EXIF orientation, and with the container turn
// `container_orientation` (1: none) written as irot/imir by libheif's encoder.
QByteArray MakeHeic(const QImage& pixels, int exif_orientation, int container_orientation) {
  // Returns an empty array when no HEVC encoder is available, and the test asserts against that
  // before decoding.
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    heif_context_free(ctx);
    return {};
  }
  // The encoding is lossy, so the tests that compare these files allow a mean difference rather
  // than exact bytes.
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_image* image = nullptr;
  // One interleaved 8-bit RGB plane of the picture's size; its rows are addressed by the returned
  // stride, which may exceed width * 3.
  heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, pixels.width(), pixels.height(), 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      const QRgb c = pixels.pixel(x, y);
      // Three bytes per pixel: pixel (10, 2) starts at 2 * stride + 30. Alpha is dropped.
      uint8_t* d = plane + y * stride + x * 3;
      d[0] = uint8_t(qRed(c));
      d[1] = uint8_t(qGreen(c));
      d[2] = uint8_t(qBlue(c));
    }
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  // Orientation 1 writes no turn. Other values make the encoder store the turn as container
  // properties.
  options->image_orientation = heif_orientation(container_orientation);
  heif_image_handle* handle = nullptr;
  heif_context_encode_image(ctx, image, encoder, options, &handle);
  // An EXIF block is added only for orientations above 0, so the "irot 180 only" case carries no
  // EXIF orientation at all.
  if (exif_orientation > 0) {
    const std::vector<BYTE> exif = MakeOrientationExif(exif_orientation);
    heif_context_add_exif_metadata(ctx, handle, exif.data(), int(exif.size()));
  }
  // The first field is the writer API version; the callback receives &out as its userdata.
  heif_writer writer{1, HeifWriter::Write};
  QByteArray out;
  heif_context_write(ctx, &writer, &out);
  // The encoder, image and handle are released only after the context has been written, because
  // the write still needs them.
  heif_encoding_options_free(options);
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

// The expected outcome for one real file. An empty icc, make or model means that no profile or
// string is expected.
struct RealFile {
  const char* file;
  ContainerFormat container;
  QSize upright;
  const char* icc;  // description of the embedded or signalled profile; "" for none (sRGB)
  const char* make;
  const char* model;
};

TEST(ModernFormats, RealFilesDecodeUprightWithProfileAndExif) {
  const RealFile cases[] = {
      {"icc/display_p3_iphone.heic", ContainerFormat::Heif, {3024, 4032}, "Display P3", "Apple", "iPhone 11 Pro"},
      {"other/heif/stonehenge_exif_gps.heic", ContainerFormat::Heif, {300, 200}, "", "NIKON CORPORATION",
       "NIKON D5300"},
      {"other/heif/samplefilehub.heif", ContainerFormat::Heif, {640, 426}, "", "", ""},
      {"icc/colormatch_rgb.avif", ContainerFormat::Avif, {326, 268}, "ColorMatch RGB", "", ""},
      {"other/avif/hopper.avif", ContainerFormat::Avif, {128, 128}, "", "", ""},
      {"other/avif/transparency.avif", ContainerFormat::Avif, {64, 64}, "", "", ""},
      {"other/avif/tiny_800x600.avif", ContainerFormat::Avif, {800, 600}, "", "", ""},
      {"orientation/avif_irot1_imir0.avif", ContainerFormat::Avif, {640, 427}, "", "", ""},
      {"other/jxl/reagan_exif.jxl", ContainerFormat::Jxl, {200, 130}, "Adobe RGB (1998)", "NIKON CORPORATION", "NIKON D1X"},
      {"other/jxl/oriented_brg.jxl", ContainerFormat::Jxl, {606, 500}, "BRG", "", ""},  // primaries swapped
      {"other/jxl/sunset_logo.jxl", ContainerFormat::Jxl, {924, 1386}, "", "", ""},
      {"other/jxl/bicycles.jxl", ContainerFormat::Jxl, {1024, 631}, "", "", ""},
      {"other/jxl/grayscale.jxl", ContainerFormat::Jxl, {200, 200}, "", "", ""},
      {"other/jxl/alpha_triangles.jxl", ContainerFormat::Jxl, {1024, 1024}, "", "", ""},
      {"broken/jxl/issue_2233_poc1.jxl", ContainerFormat::Jxl, {160, 97}, "", "", ""},
  };
  // SCOPED_TRACE labels every failure with the file, and an ASSERT stops the whole test at the
  // first file that cannot be opened or framed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr decoder;
    ASSERT_EQ(Open(c.file, &decoder), S_OK);
    ContainerFormat format = ContainerFormat::Unknown;
    // format starts as Unknown, so a decoder that never sets it fails the comparison instead of
    // passing by accident.
    decoder->GetContainerFormat(&format);
    EXPECT_EQ(format, c.container);
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    EXPECT_EQ(IccDescription(frame), c.icc);
    // The make and model tags are compared as strings. Files without EXIF, or without these tags,
    // must give "".
    EXPECT_EQ(ExifText(frame, "/app1/ifd/{ushort=271}"), c.make);
    EXPECT_EQ(ExifText(frame, "/app1/ifd/{ushort=272}"), c.model);
    // The size is compared after Upright applies any reported EXIF turn. A file turned twice, or
    // not turned at all, shows its sides swapped.
    const QImage image = Upright(frame);
    EXPECT_EQ(image.size(), c.upright);
  }
}

// The date tag must come through as its exact string, and the GPS latitude only has to be present:
// its value is not checked.
TEST(ModernFormats, HeifExifValuesReachTheReader) {
  BitmapDecoderPtr decoder;
  ASSERT_EQ(Open("other/heif/stonehenge_exif_gps.heic", &decoder), S_OK);
  BitmapFrameDecodePtr frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  EXPECT_EQ(ExifText(frame, "/app1/ifd/exif/{ushort=36867}"), "2015:07:16 15:38:54");
  MetadataQueryReaderPtr reader;
  ASSERT_EQ(frame->GetMetadataQueryReader(&reader), S_OK);
  PropVariant latitude;
  EXPECT_EQ(reader->GetMetadataByName("/app1/ifd/gps/{ushort=2}", &latitude), S_OK);  // GPSLatitude
}

// A HEIC turned by irot and also carrying the same turn as EXIF orientation comes out upright (not
// turned twice); one whose turn is written only as EXIF orientation comes out upright too.
TEST(ModernFormats, HeifIsTurnedOnce) {
  // Each case's stored pixels, EXIF orientation and container orientation go into MakeHeic. The
  // result is compared with the expected picture after Upright.
  const QImage upright = Quadrants();
  struct Case {
    const char* name;
    QImage stored;
    int exif;
    int container;
  };
  const Case cases[] = {
      {"irot and exif", upright, 6, 6},  // the encoder writes the turn that undoes orientation 6
      {"exif only", StoredFor(upright, 6), 6, 1},
      {"irot 180 only", upright, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case builds its own HEIC in memory; an empty result means no HEVC encoder was found.
    const QByteArray heic = MakeHeic(c.stored, c.exif, c.container);
    ASSERT_FALSE(heic.isEmpty());
    BitmapDecoderPtr decoder;
    ASSERT_EQ(ImagingFactory::Instance().CreateDecoderFromMemory(heic, &decoder), S_OK);
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    const QImage shown = Upright(frame);
    ASSERT_FALSE(shown.isNull());
    // Expected results: container 3 gives the upright picture turned 180, container 6 gives it
    // turned 90, and container 1 gives it as is. So in "irot and exif" the EXIF 6 must not add a
    // second turn on top of the container's, and in "exif only" the EXIF turn alone must undo
    // StoredFor's -90.
    QImage expected = upright;
    if (c.container == 3) expected = upright.transformed(QTransform().rotate(180));
    else if (c.container == 6) expected = upright.transformed(QTransform().rotate(90));
    // The threshold of 12 covers the loss of quality-95 encoding; a wrong turn moves whole colour
    // quadrants and lands far above it.
    EXPECT_LT(MeanAbsDiff(shown, expected), 12.0);
  }
}

// The AVIF files with irot/imir come out as libheif shows them (it applies those properties
// itself): a decoder that ignored them, or turned the wrong way, would differ.
TEST(ModernFormats, AvifIsTurnedByItsTransformProperties) {
  for (const char* file : {"orientation/avif_irot1_imir0.avif", "orientation/avif_irot3_imir0.avif",
                           "orientation/avif_imir1_only.avif"}) {
    SCOPED_TRACE(file);
    // libheif's own decode of the primary image is the reference. It applies irot and imir itself,
    // so its output is the picture as it should be shown.
    heif_context* ctx = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_file(ctx, test_env::TestData(file).toUtf8().constData(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(ctx, &handle);
    heif_image* decoded = nullptr;
    // Decoded to 8-bit interleaved RGB, the same layout the pixel loop reads at three bytes per
    // pixel and stride bytes per row.
    ASSERT_EQ(heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    const int w = heif_image_get_width(decoded, heif_channel_interleaved);
    const int h = heif_image_get_height(decoded, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    // The reference is built opaque with qRgb, since the interleaved RGB decode carries no alpha.
    QImage reference(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = plane + y * stride + x * 3;
        reference.setPixel(x, y, qRgb(p[0], p[1], p[2]));
      }
    }
    // All libheif objects are freed before our decoder opens the same file, so only the reference
    // image survives.
    heif_image_release(decoded);
    heif_image_handle_release(handle);
    heif_context_free(ctx);

    BitmapDecoderPtr decoder;
    ASSERT_EQ(Open(file, &decoder), S_OK);
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    const QImage shown = Upright(frame);
    // Equal sizes are required first; any turn that swaps the sides fails here.
    ASSERT_EQ(shown.size(), reference.size());
    // A mean difference below 3 allows for small decoding differences. The following mirror check
    // confirms the shown picture is not symmetric, so a wrongly mirrored result could not pass.
    EXPECT_LT(MeanAbsDiff(shown, reference), 3.0);
    // Turned, not stored as is: the stored picture differs from what is shown.
    EXPECT_GT(MeanAbsDiff(shown, shown.mirrored(true, false)), 10.0);
  }
}

// JPEG XL turned by its codestream orientation: the picture libjxl keeps as stored, turned here
// by the same orientation, is what the decoder shows, and the EXIF copy of the orientation does
// not turn it a second time.
TEST(ModernFormats, JxlIsTurnedOnceByItsCodestreamOrientation) {
  struct Case {
    const char* file;
    int orientation;
  };
  // Each file's codestream orientation, asserted against libjxl's basic info once the decode ends.
  for (const Case c : {Case{"other/jxl/oriented_brg.jxl", 5}, Case{"other/jxl/sunset_logo.jxl", 7}}) {
    SCOPED_TRACE(c.file);
    const QByteArray data = imaging_test::ReadFile(test_env::TestData(c.file));
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    // libjxl is told to keep the orientation, so the pixels it returns are the stored ones and the
    // test applies the turn itself.
    JxlDecoderSetKeepOrientation(dec, JXL_TRUE);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()));
    // All input is given at once and closed, so NEED_MORE_INPUT can only mean a truncated file and
    // it ends the loop.
    JxlDecoderCloseInput(dec);
    // Four 8-bit channels, native endian, rows packed (align 0); this matches Format_RGBA8888,
    // whose rows of width * 4 bytes need no padding.
    const JxlPixelFormat rgba{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    QImage stored;
    // The loop runs until the full image, an error, or a demand for more input; the intermediate
    // events it handles are basic info and the request for an output buffer.
    for (JxlDecoderStatus st = JxlDecoderProcessInput(dec); st != JXL_DEC_FULL_IMAGE && st != JXL_DEC_ERROR &&
                                                            st != JXL_DEC_NEED_MORE_INPUT;
         st = JxlDecoderProcessInput(dec)) {
      if (st == JXL_DEC_BASIC_INFO) JxlDecoderGetBasicInfo(dec, &info);
      if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        // The buffer is allocated only when libjxl asks for it, after BASIC_INFO has filled in
        // xsize and ysize.
        stored = QImage(int(info.xsize), int(info.ysize), QImage::Format_RGBA8888);
        JxlDecoderSetImageOutBuffer(dec, &rgba, stored.bits(), std::size_t(stored.sizeInBytes()));
      }
    }
    JxlDecoderDestroy(dec);
    ASSERT_EQ(int(info.orientation), c.orientation);
    ASSERT_FALSE(stored.isNull());
    // ARGB32 holds each pixel as 0xAARRGGBB in native order, which on little-endian hosts is the
    // B, G, R, A byte order of the BGRA32 bitmap below.
    const QImage stored_bgra = stored.convertToFormat(QImage::Format_ARGB32);
    BitmapPtr stored_bitmap;
    ASSERT_EQ(ImagingFactory::Instance().CreateBitmapFromMemory(
                  UINT(stored_bgra.width()), UINT(stored_bgra.height()), PixelFormat::BGRA32,
                  UINT(stored_bgra.bytesPerLine()), UINT(stored_bgra.sizeInBytes()), stored_bgra.constBits(),
                  &stored_bitmap),
              S_OK);
    // The same table as Upright, so the expected picture is turned exactly as the decoder's result
    // would be turned for the same orientation.
    static const UINT kTransform[9] = {0, 0, 8, 2, 16, 17, 1, 9, 3};
    BitmapSourcePtr turned;
    ASSERT_EQ(ImagingFactory::Instance().CreateBitmapFlipRotator(stored_bitmap, kTransform[c.orientation], &turned),
              S_OK);
    const QImage expected = ToImage(turned);

    BitmapDecoderPtr decoder;
    ASSERT_EQ(Open(c.file, &decoder), S_OK);
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    // The decoder must report EXIF orientation 1 or none, so that Upright adds no second turn, and
    // the turned picture must then match almost exactly.
    EXPECT_LE(ExifOrientation(frame), 1);
    const QImage shown = Upright(frame);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_LT(MeanAbsDiff(shown, expected), 0.01);
  }
}

// An AVIF whose colour is signalled as nclx code points (Display P3 primaries, sRGB curve) carries
// a profile with those primaries: sRGB red lands inside the P3 gamut, not on its red corner.
TEST(ModernFormats, AvifNclxColourBecomesAProfile) {
  // A 32 x 16 picture signalled with P3 primaries, the sRGB curve and the BT.601 matrix. Its
  // pixels are a uniform 128 grey; only the signalling matters.
  avifImage* image = avifImageCreate(32, 16, 8, AVIF_PIXEL_FORMAT_YUV444);
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_SMPTE432;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  avifRGBImageAllocatePixels(&rgb);
  std::memset(rgb.pixels, 128, std::size_t(rgb.rowBytes) * rgb.height);
  ASSERT_EQ(avifImageRGBToYUV(image, &rgb), AVIF_RESULT_OK);
  avifEncoder* encoder = avifEncoderCreate();
  avifRWData out = AVIF_DATA_EMPTY;
  ASSERT_EQ(avifEncoderWrite(encoder, image, &out), AVIF_RESULT_OK);
  // The encoded bytes are copied into the QByteArray before the avif buffer is freed.
  const QByteArray file(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
  avifRWDataFree(&out);
  avifEncoderDestroy(encoder);
  avifRGBImageFreePixels(&rgb);
  avifImageDestroy(image);

  BitmapDecoderPtr decoder;
  ASSERT_EQ(ImagingFactory::Instance().CreateDecoderFromMemory(file, &decoder), S_OK);
  BitmapFrameDecodePtr frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  UINT count = 0;
  frame->GetColorContexts(0, nullptr, &count);
  // Exactly one colour context is expected: the profile built from the code points.
  ASSERT_EQ(count, 1u);
  ColorContextPtr context;
  ImagingFactory::Instance().CreateColorContext(&context);
  ASSERT_EQ(frame->GetColorContexts(1, &context, &count), S_OK);
  const auto& icc = context->Profile();
  cmsHPROFILE p3 = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  ASSERT_NE(p3, nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Converts from lcms's built-in sRGB into the decoded profile. If that profile had sRGB
  // primaries, red would stay at 255, 0, 0 instead of the inside-gamut values checked below.
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, p3, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(t, nullptr);
  const uint8_t red[3] = {255, 0, 0};
  uint8_t in_p3[3] = {};
  cmsDoTransform(t, red, in_p3, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(p3);
  EXPECT_NEAR(in_p3[0], 234, 3);
  EXPECT_NEAR(in_p3[1], 51, 4);
  EXPECT_NEAR(in_p3[2], 35, 4);
  // sRGB signalled as code points needs no profile at all.
  EXPECT_TRUE(IccFromCodePoints(1, 13).empty());
  EXPECT_TRUE(IccFromCodePoints(2, 2).empty());
}

// Expected size, frame count and one delay in milliseconds, which every frame of the file must
// report.
struct Animated {
  const char* file;
  ContainerFormat container;
  QSize size;
  UINT frames;
  UINT delay_ms;
};

// Animated files report their frames and delays, are animated for the loader, and play in order:
// each frame reached by playing on equals the same frame decoded on its own, and the picture moves.
TEST(ModernFormats, AnimationsReportFramesAndDelaysAndPlayInOrder) {
  const Animated cases[] = {
      {"anim/avif_star_animated.avifs", ContainerFormat::Avif, {159, 159}, 5, 40},
      {"anim/jxl_animation_spline.jxl", ContainerFormat::Jxl, {320, 320}, 60, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr decoder;
    ASSERT_EQ(Open(c.file, &decoder), S_OK);
    ContainerFormat format = ContainerFormat::Unknown;
    UINT count = 0;
    decoder->GetContainerFormat(&format);
    // count starts at 0, so a decoder that never sets it fails the frame-count assertion.
    decoder->GetFrameCount(&count);
    EXPECT_EQ(format, c.container);
    ASSERT_EQ(count, c.frames);
    std::vector<QImage> played;
    // Frames are taken in order from a single decoder, which is the "playing on" that each frame
    // is later compared against.
    for (UINT i = 0; i < count; ++i) {
      BitmapFrameDecodePtr frame;
      ASSERT_EQ(decoder->GetFrame(i, &frame), S_OK);
      UINT delay = 0;
      frame->GetDelay(&delay);
      EXPECT_EQ(delay, c.delay_ms) << i;
      played.push_back(ToImage(frame));
      ASSERT_EQ(played.back().size(), c.size) << i;
    }
    int changes = 0;
    // QImage inequality compares pixels. With 5 frames there are 4 neighbouring pairs and at least
    // 2 must differ; with 60 frames, at least 30.
    for (UINT i = 1; i < count; ++i) changes += played[i] != played[i - 1];
    EXPECT_GE(changes, int(count) / 2);
    // Checks the last, the second and the middle frame: for 5 frames that is 4, 1 and 2. Each is
    // decoded alone by a fresh decoder and must equal the frame reached by playing on.
    for (UINT i : {count - 1, 1u, count / 2}) {
      const QImage alone = DecodeBgra(test_env::TestData(c.file), i);
      EXPECT_LT(MeanAbsDiff(alone, played[i]), 0.01) << i;
    }
  }
}

// A 10-bit HEIC comes out in our 8-bit buffer at the same levels.
TEST(ModernFormats, HeifDeepColourDecodesToEightBits) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  // Lossless, so the 10-bit levels reach the decoder unchanged and any error comes from the
  // reduction to 8 bits alone.
  heif_encoder_set_lossless(encoder, 1);
  heif_image* image = nullptr;
  // Interleaved RGB with 16-bit little-endian samples, given a plane bit depth of 10.
  heif_image_create(32, 16, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
  heif_image_add_plane(image, heif_channel_interleaved, 32, 16, 10);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < 16; ++y) {
    // Each row starts at y * stride and holds 3 samples per pixel, so pixel x begins at sample 3 *
    // x.
    auto* row = reinterpret_cast<uint16_t*>(plane + y * stride);
    for (int x = 0; x < 32; ++x) {
      row[3 * x] = 800;  // 10-bit levels: about 199, 100 and 25 in 8 bits
      row[3 * x + 1] = 400;
      row[3 * x + 2] = 100;
    }
  }
  // Encoded without options and without keeping a handle; the context alone is written out.
  heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
  heif_writer writer{1, HeifWriter::Write};
  QByteArray heic;
  heif_context_write(ctx, &writer, &heic);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  ASSERT_FALSE(heic.isEmpty());
  HRESULT hr = E_FAIL;
  const QImage decoded = DecodeBgraFromMemory(heic, 0, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(decoded.size(), QSize(32, 16));
  // The centre pixel stands for the whole uniform picture; a tolerance of 6 allows for rounding in
  // the colour conversion.
  const QRgb c = decoded.pixel(16, 8);
  EXPECT_NEAR(qRed(c), 199, 6);
  EXPECT_NEAR(qGreen(c), 100, 6);
  EXPECT_NEAR(qBlue(c), 25, 6);
}

// The iPhone picture's grid and image extent rewritten to 32000 x 34000 (over 2^30 pixels): the
// decoder refuses it from its headers, without allocating the picture.
TEST(ModernFormats, HeifGridOverAGigapixelFailsWithBoundedMemory) {
  QByteArray heic = imaging_test::ReadFile(test_env::TestData("icc/display_p3_iphone.heic"));
  ASSERT_FALSE(heic.isEmpty());
  // Each pattern must occur in the file, and each replacement below has exactly the same length,
  // so no box size or offset in the file moves.
  const QByteArray ispe = QByteArray::fromHex("6973706500000000" "00000bd000000fc0");
  const QByteArray grid = QByteArray::fromHex("000007050bd00fc0");
  const qsizetype at_ispe = heic.indexOf(ispe), at_grid = heic.indexOf(grid);
  ASSERT_GE(at_ispe, 0);
  ASSERT_GE(at_grid, 0);
  heic.replace(at_ispe, ispe.size(), QByteArray::fromHex("6973706500000000" "00007d00000084d0"));
  heic.replace(at_grid, grid.size(), QByteArray::fromHex("000007057d0084d0"));
  // Read just before the decode. Because the peak never falls, the later difference bounds what
  // the refused decode added, within 256 * 1024 KB, that is 256 MB.
  const long before = PeakRssKb();
  HRESULT hr = S_OK;
  // hr starts as S_OK, so only a decoder that reports failure passes the FAILED check.
  const QImage image = DecodeBgraFromMemory(heic, 0, &hr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(image.isNull());
  EXPECT_LT(PeakRssKb() - before, 256 * 1024);
}

// Broken files, and truncated copies of good ones, fail cleanly or decode at their size.
TEST(ModernFormats, BrokenAndTruncatedFilesFailCleanly) {
  for (const char* file : {"broken/heif/illegal_argument_boxes.heif", "broken/heif/issue_1793_poc.heic"}) {
    SCOPED_TRACE(file);
    HRESULT hr = S_OK;
    // Both files must fail with a null image; a decode that succeeds, or that fails but still
    // returns pixels, is an error.
    const QImage image = DecodeBgra(test_env::TestData(file), 0, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(image.isNull());
  }
  struct Good {
    const char* file;
    QSize size;
  };
  const Good good[] = {
      {"other/heif/stonehenge_exif_gps.heic", {300, 200}},
      {"other/avif/exif.avif", {512, 512}},
      {"anim/avif_star_animated.avifs", {159, 159}},
      {"other/jxl/bicycles.jxl", {1024, 631}},
      {"other/jxl/reagan_exif.jxl", {200, 130}},
      {"anim/jxl_animation_spline.jxl", {320, 320}},
  };
  for (const auto& g : good) {
    const QByteArray whole = imaging_test::ReadFile(test_env::TestData(g.file));
    ASSERT_FALSE(whole.isEmpty()) << g.file;
    // Each cut keeps the leading fraction of the bytes: a 10000-byte file cut at 0.99 keeps 9900.
    for (double part : {0.1, 0.5, 0.9, 0.99}) {
      SCOPED_TRACE(std::string(g.file) + " cut at " + std::to_string(part));
      HRESULT hr = S_OK;
      const QImage image = DecodeBgraFromMemory(whole.left(qsizetype(whole.size() * part)), 0, &hr);
      // A truncated file may still decode, for example when only trailing data was cut, but then
      // only at the full size; a failure must come with a null image.
      if (SUCCEEDED(hr)) {
        EXPECT_EQ(image.size(), g.size);
      } else {
        EXPECT_TRUE(image.isNull());
      }
    }
  }
}

TEST(ModernFormats, ContentDecidesTheDecoder) {
  // The four bytes between the major brand and the compatible brands of each ftyp box. The cases
  // show that a mif1 major brand counts as AVIF when avif is among the compatible brands, and as
  // HEIF otherwise.
  const QByteArray zero4(4, 0);
  struct Case {
    QByteArray head;
    ContainerFormat format;
  };
  const Case cases[] = {
      {QByteArray::fromHex("00000018") + "ftypheic" + zero4 + "mif1heic", ContainerFormat::Heif},
      {QByteArray::fromHex("00000018") + "ftypmif1" + zero4 + "mif1miaf", ContainerFormat::Heif},
      {QByteArray::fromHex("00000014") + "ftypqt  " + zero4 + "qt  ", ContainerFormat::Unknown},
      {QByteArray::fromHex("00000018") + "ftypavif" + zero4 + "avifmif1", ContainerFormat::Avif},
      {QByteArray::fromHex("0000001c") + "ftypmif1" + zero4 + "mif1miafavif", ContainerFormat::Avif},
      {QByteArray::fromHex("00000018") + "ftypavis" + zero4 + "avismsf1", ContainerFormat::Avif},
      {QByteArray::fromHex("ff0a"), ContainerFormat::Jxl},
      {QByteArray::fromHex("0000000c4a584c200d0a870a"), ContainerFormat::Jxl},
  };
  for (const auto& c : cases) {
    // The head's hex is printed with any mismatch, so the failing case can be identified.
    EXPECT_EQ(SniffContainerFormat(c.head), c.format) << c.head.toHex().constData();
  }
}

}  // namespace
