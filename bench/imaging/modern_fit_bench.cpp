// The fit frame of a 24 MP HEIC, AVIF and JPEG XL through the loader's display path, beside each
// codec's own full decode of the same file to RGBA, in the same run. The pictures are made at start
// with the codecs' encoder APIs (fast settings: encoding is not what is measured).
#include "bench_pictures.h"
#include "ratio_reporter.h"
#include "image/wic_image_loader.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <libheif/heif.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kFitWidth = 1620, kFitHeight = 1080;

QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

// Photo-like: smooth gradients, soft shapes and a little grain (as the JPEG fit-frame benchmark).
QImage Photo() {
  const QImage picture = bench_pictures::GradientsAndShapes(kWidth, kHeight);
  return picture.convertToFormat(QImage::Format_RGB888);
}

bool Save(const QString& path, const void* data, std::size_t size) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
}

heif_error WriteHeif(heif_context*, const void* data, size_t size, void* path) {
  const bool ok = Save(*static_cast<QString*>(path), data, size);
  return heif_error{ok ? heif_error_Ok : heif_error_Encoding_error, heif_suberror_Unspecified, ""};
}

QString MakeHeic(const QImage& rgb) {
  QString path = Folder().path() + "/photo-24mp.heic";
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
  heif_encoder_set_lossy_quality(encoder, 80);
  heif_encoder_set_parameter(encoder, "preset", "ultrafast");
  heif_image* image = nullptr;
  heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < kHeight; ++y) std::memcpy(plane + y * stride, rgb.constScanLine(y), std::size_t(kWidth) * 3);
  heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
  heif_writer writer{1, WriteHeif};
  const bool ok = heif_context_write(ctx, &writer, &path).code == heif_error_Ok;
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return ok ? path : QString();
}

QString MakeAvif(const QImage& rgb) {
  const QString path = Folder().path() + "/photo-24mp.avif";
  avifImage* image = avifImageCreate(kWidth, kHeight, 8, AVIF_PIXEL_FORMAT_YUV420);
  avifRGBImage pixels;
  avifRGBImageSetDefaults(&pixels, image);
  pixels.format = AVIF_RGB_FORMAT_RGB;
  pixels.pixels = const_cast<uint8_t*>(rgb.constBits());
  pixels.rowBytes = uint32_t(rgb.bytesPerLine());
  avifImageRGBToYUV(image, &pixels);
  avifEncoder* encoder = avifEncoderCreate();
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->maxThreads = 2;
  encoder->minQuantizer = 20;
  encoder->maxQuantizer = 30;
  avifRWData out = AVIF_DATA_EMPTY;
  const bool ok = avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK && Save(path, out.data, out.size);
  avifRWDataFree(&out);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return ok ? path : QString();
}

QString MakeJxl(const QImage& rgb) {
  const QString path = Folder().path() + "/photo-24mp.jxl";
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = kWidth;
  info.ysize = kHeight;
  info.bits_per_sample = 8;
  info.uses_original_profile = JXL_FALSE;
  JxlEncoderSetBasicInfo(enc, &info);
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderSetColorEncoding(enc, &srgb);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  JxlEncoderSetFrameDistance(settings, 1.0f);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> packed(std::size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) std::memcpy(&packed[std::size_t(y) * kWidth * 3], rgb.constScanLine(y), std::size_t(kWidth) * 3);
  bool ok = JxlEncoderAddImageFrame(settings, &format, packed.data(), packed.size()) == JXL_ENC_SUCCESS;
  JxlEncoderCloseInput(enc);
  std::vector<uint8_t> out(1 << 20);
  uint8_t* next = out.data();
  std::size_t avail = out.size();
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  while (ok && (status = JxlEncoderProcessOutput(enc, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const std::size_t used = std::size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  ok = ok && status == JXL_ENC_SUCCESS && Save(path, out.data(), std::size_t(next - out.data()));
  JxlEncoderDestroy(enc);
  return ok ? path : QString();
}

std::map<std::string, QString>& Files() {
  static std::map<std::string, QString> files;
  return files;
}

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FitFrame(benchmark::State& state, const std::string& format) {
  const QString path = Files()[format];
  CWICImageLoader::RenderOptions options;
  for (auto _ : state) {
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
    QImage bitmap;
    if (!loader || !loader->RenderToDeviceBitmap(kFitWidth, kFitHeight, bitmap, options)) {
      state.SkipWithError("the loader could not render the photo");
      break;
    }
    benchmark::DoNotOptimize(bitmap.constBits());
  }
}

// Each codec's own decode of the whole picture to 8-bit RGBA, reading the file each time.
bool HeifFull(const QString& path) {
  const QByteArray data = Bytes(path);
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_memory_without_copy(ctx, data.constData(), std::size_t(data.size()), nullptr).code ==
                heif_error_Ok &&
            heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
                heif_error_Ok;
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return ok;
}

bool AvifFull(const QString& path) {
  const QByteArray data = Bytes(path);
  avifDecoder* decoder = avifDecoderCreate();
  avifImage* image = avifImageCreateEmpty();
  bool ok = avifDecoderReadMemory(decoder, image, reinterpret_cast<const uint8_t*>(data.constData()),
                                  std::size_t(data.size())) == AVIF_RESULT_OK;
  if (ok) {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    avifRGBImageAllocatePixels(&rgb);
    ok = avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
    avifRGBImageFreePixels(&rgb);
  }
  avifImageDestroy(image);
  avifDecoderDestroy(decoder);
  return ok;
}

bool JxlFull(const QString& path) {
  const QByteArray data = Bytes(path);
  JxlDecoder* dec = JxlDecoderCreate(nullptr);
  JxlDecoderSubscribeEvents(dec, JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()));
  JxlDecoderCloseInput(dec);
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> pixels;
  bool ok = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      std::size_t size = 0;
      JxlDecoderImageOutBufferSize(dec, &format, &size);
      pixels.resize(size);
      JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), size);
    } else {
      ok = status == JXL_DEC_FULL_IMAGE;
      break;
    }
  }
  JxlDecoderDestroy(dec);
  return ok;
}

void CodecFull(benchmark::State& state, const std::string& format) {
  const QString path = Files()[format];
  bool (*decode)(const QString&) = format == "heic" ? HeifFull : format == "avif" ? AvifFull : JxlFull;
  for (auto _ : state) {
    if (!decode(path)) {
      state.SkipWithError("the codec could not decode the photo");
      break;
    }
  }
}


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const QImage photo = Photo();
  Files()["heic"] = MakeHeic(photo);
  Files()["avif"] = MakeAvif(photo);
  Files()["jxl"] = MakeJxl(photo);
  for (const auto& [format, path] : Files()) {
    if (path.isEmpty()) {
      std::fprintf(stderr, "cannot make the %s picture\n", format.c_str());
      return 1;
    }
    std::printf("%s: %lld bytes\n", format.c_str(), static_cast<long long>(QFile(path).size()));
    const std::string fit = "FitFrame/" + format, full = "CodecFullDecode/" + format;
    benchmark::RegisterBenchmark(fit.c_str(), FitFrame, format)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark(full.c_str(), CodecFull, format)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [format, path] : Files()) {
    const double fit = reporter.Seconds("FitFrame/" + format), full = reporter.Seconds("CodecFullDecode/" + format);
    if (fit > 0 && full > 0)
      std::printf("%s: fit frame %.0f ms, codec full decode %.0f ms (fit / full %.2f)\n", format.c_str(), fit * 1e3,
                  full * 1e3, fit / full);
  }
  benchmark::Shutdown();
  return 0;
}
