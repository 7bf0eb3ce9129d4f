// vistra-inspect FILE                                  the loader's view of FILE as "key: value" lines
// vistra-inspect --render WxH [--no-icc] FILE OUT.png  the display rendering of FILE at WxH
// Exit status 0 when the file decoded, 1 when it did not, 2 for a usage error.
#include "app/app_config.h"
#include "image/wic_image_loader.h"

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Gives the name printed on the decoder line for the stage that decoded the picture; any other
// stage prints none.
const char* DecoderName(CWICImageLoader::DecodeStage stage) {
  switch (stage) {
    case CWICImageLoader::DecodeStage::Imaging: return "imaging";
    case CWICImageLoader::DecodeStage::Qt: return "qt";
    case CWICImageLoader::DecodeStage::Plugin: return "plugin";
    default: return "none";
  }
}

const char* ContainerName(imaging::ContainerFormat format) {
  using imaging::ContainerFormat;
  switch (format) {
    case ContainerFormat::Bmp: return "bmp";
    case ContainerFormat::Png: return "png";
    case ContainerFormat::Ico: return "ico";
    case ContainerFormat::Jpeg: return "jpeg";
    case ContainerFormat::Tiff: return "tiff";
    case ContainerFormat::Gif: return "gif";
    case ContainerFormat::Webp: return "webp";
    case ContainerFormat::Heif: return "heif";
    case ContainerFormat::Avif: return "avif";
    case ContainerFormat::Jxl: return "jxl";
    case ContainerFormat::Apng: return "apng";
    case ContainerFormat::Raw: return "raw";
    default: return "unknown";
  }
}

// The library behind each first-stage decoder.
const char* CodecName(imaging::ContainerFormat format) {
  using imaging::ContainerFormat;
  switch (format) {
    case ContainerFormat::Png: return "libpng";
    case ContainerFormat::Jpeg: return "libjpeg-turbo";
    case ContainerFormat::Tiff: return "libtiff";
    case ContainerFormat::Gif: return "giflib";
    case ContainerFormat::Webp: return "libwebp";
    case ContainerFormat::Heif: return "libheif";
    case ContainerFormat::Avif: return "libavif";
    case ContainerFormat::Jxl: return "libjxl";
    case ContainerFormat::Apng: return "libpng";  // our chunk walk, each frame through libpng
    case ContainerFormat::Raw: return "libraw";
    case ContainerFormat::Bmp:
    case ContainerFormat::Ico: return "vistra";  // our own DIB reader
    // Formats without a listed library print an empty codec line.
    default: return "";
  }
}

void Line(const char* key, const QString& value) {
  std::printf("%s: %s\n", key, value.toUtf8().constData());
}

int Inspect(const QString& path) {
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  // When the file cannot be opened, a default-constructed loader is read instead, so every line is
  // still printed with empty or zero values.
  const CWICImageLoader empty;
  const CWICImageLoader& l = loader ? *loader : empty;

  QString container, codec;
  // Starts at one frame when the loader has a source; the decoder's frame count replaces that when
  // there is a decoder.
  UINT frames = l.GetSource() ? 1 : 0;
  if (const auto& decoder = l.GetDecoder()) {
    imaging::ContainerFormat format = imaging::ContainerFormat::Unknown;
    decoder->GetContainerFormat(&format);
    container = QString::fromLatin1(ContainerName(format));
    codec = QString::fromLatin1(CodecName(format));
    decoder->GetFrameCount(&frames);
  }
  const SIZE size = l.GetSize();
  const ImageMetadata& m = l.GetMetadata();
  const auto& context = l.GetColorContext();

  Line("decoder", QString::fromLatin1(DecoderName(l.GetDecodeStage())));
  Line("container", container);
  Line("codec", codec);
  Line("frames", QString::number(frames));
  Line("width", QString::number(size.cx));
  Line("height", QString::number(size.cy));
  Line("orientation", QString::number(m.orientation));
  Line("animated", l.IsAnimated() ? QStringLiteral("true") : QStringLiteral("false"));
  // Prints the size of the colour context's profile, or 0 without a colour context.
  Line("icc", QString::number(context ? context->Profile().size() : 0));
  Line("date_taken", m.date_taken);
  Line("gps", m.gps);
  Line("resolution", QString::number(m.resolution));
  Line("maker", m.maker);
  Line("model", m.model);
  Line("lens", m.lens);
  Line("fnumber", m.fnumber);
  Line("max_aperture", m.max_aperture);
  Line("exposure_time", m.exposure_time);
  Line("iso", m.iso);
  Line("focal_length", m.focal_length);
  Line("metering", m.metering);
  Line("flash", m.flash);
  Line("white_balance", m.white_balance);
  Line("exposure_program", m.exposure_program);
  // Exits 0 only for a loaded picture with a positive width, so the status tells whether the file
  // decoded.
  return loader && size.cx > 0 ? 0 : 1;
}

// fit: the size is a view; the picture is rendered at its fit size there (never enlarged).
int Render(const QString& size_text, bool no_icc, bool fit, const QString& path, const QString& out) {
  // Accepts one to five digits on each side of an x, such as 1920x1080. A zero on either side is a
  // usage error with status 2.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(size_text);
  if (!match.hasMatch() || match.captured(1).toUInt() == 0 || match.captured(2).toUInt() == 0) {
    std::fprintf(stderr, "vistra-inspect: bad size \"%s\" (expected WxH)\n", size_text.toUtf8().constData());
    return 2;
  }
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  if (!loader) {
    std::fprintf(stderr, "vistra-inspect: cannot decode %s\n", path.toUtf8().constData());
    return 1;
  }
  UINT width = match.captured(1).toUInt();
  UINT height = match.captured(2).toUInt();
  if (fit) {
    const SIZE size = loader->GetSize();
    if (size.cx <= 0 || size.cy <= 0) {
      std::fprintf(stderr, "vistra-inspect: cannot decode %s\n", path.toUtf8().constData());
      return 1;
    }
    // Takes the smaller of the two scale factors, capped at 1 so the picture is never enlarged.
    // For example, 4000x3000 in an 800x800 view gives 0.2 and 800x600, while 400x300 stays
    // 400x300.
    const double ratio = std::min({1.0, double(width) / double(size.cx), double(height) / double(size.cy)});
    // Each side is at least 1 pixel. For example, 10000x1 in a 100x100 view scales by 0.01, and
    // its height would otherwise round to 0.
    width = UINT(std::max(1L, std::lround(double(size.cx) * ratio)));
    height = UINT(std::max(1L, std::lround(double(size.cy) * ratio)));
  }
  CWICImageLoader::RenderOptions options = CWICImageLoader::RenderOptions::FromConfig();
  // --no-icc can only turn off the embedded profile; every other option comes from the
  // configuration.
  if (no_icc) options.ignore_embedded_icc = true;
  QImage bitmap;
  if (!loader->RenderToDeviceBitmap(width, height, bitmap, options)) {
    std::fprintf(stderr, "vistra-inspect: cannot render %s\n", path.toUtf8().constData());
    return 1;
  }
  // Always writes PNG, whatever the extension of out.
  if (!bitmap.save(out, "png")) {
    std::fprintf(stderr, "vistra-inspect: cannot write %s\n", out.toUtf8().constData());
    return 1;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vistra-inspect FILE\n"
               "       vistra-inspect --render WxH [--no-icc] FILE OUT.png\n"
               "       vistra-inspect --fit WxH [--no-icc] FILE OUT.png   (fitted in a WxH view)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return Usage();
  const bool fit = args.first() == QLatin1String("--fit");
  // Without --render or --fit, a single argument is the file to inspect, and anything more is a
  // usage error.
  if (args.first() != QLatin1String("--render") && !fit) return args.size() == 1 ? Inspect(args.first()) : Usage();

  args.removeFirst();
  // --no-icc may stand anywhere after the mode. Removing it must leave exactly the size, the file
  // and the output.
  const bool no_icc = args.removeAll(QStringLiteral("--no-icc")) > 0;
  if (args.size() != 3) return Usage();
  return Render(args[0], no_icc, fit, args[1], args[2]);
}
