#include "image/image_metadata.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <climits>
#include <cmath>

using imaging::IMetadataQueryReader;
using imaging::PropVariant;

namespace metadata_value {

namespace {

// Cameras write ASCII fields; anything beyond that is UTF-8 in practice, else an old 8-bit code page.
QString FromAnsi(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (utf8.hasError()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  return text;
}

bool Query(IMetadataQueryReader& reader, const std::string& path, PropVariant* value) {
  return SUCCEEDED(reader.GetMetadataByName(path, value));
}

std::uint64_t Unsigned(const PropVariant& value) {
  const auto* v = std::get_if<std::uint64_t>(&value.value);
  return v ? *v : 0;
}

std::uint32_t Numerator(std::uint64_t rational) { return std::uint32_t(rational); }
std::uint32_t Denominator(std::uint64_t rational) { return std::uint32_t(rational >> 32); }

float RationalValue(std::uint64_t rational) {
  return float(Numerator(rational)) / float(Denominator(rational));
}

// Degrees, minutes and seconds as decimal degrees, in single precision and in this order, so the
// text matches what the format promises to the map links.
QString ReadCoordinate(IMetadataQueryReader& reader, int value_tag, int reference_tag,
                       const QString& negative_reference) {
  PropVariant value;
  if (!Query(reader, GpsPath(value_tag), &value)) return QString();
  float degrees = 0.0f;
  const auto* parts = std::get_if<std::vector<std::uint64_t>>(&value.value);
  if (value.vt == (imaging::VT_VECTOR | imaging::VT_UI8) && parts && parts->size() > 2 &&
      Denominator((*parts)[0]) != 0 && Denominator((*parts)[1]) != 0 &&
      Denominator((*parts)[2]) != 0) {
    const float d = RationalValue((*parts)[0]);
    const float m = RationalValue((*parts)[1]);
    const float s = RationalValue((*parts)[2]);
    degrees = (m / 60.0f + d) + s / 3600.0f;
  }
  QString reference;
  ReadText(reader, GpsPath(reference_tag), &reference);
  if (reference.compare(negative_reference, Qt::CaseInsensitive) == 0) degrees = -degrees;
  return QString::asprintf("%f", double(degrees));
}

}  // namespace

std::string MainPath(int tag) { return "/app1/ifd/{ushort=" + std::to_string(tag) + "}"; }
std::string ExifPath(int tag) { return "/app1/ifd/exif/{ushort=" + std::to_string(tag) + "}"; }
std::string GpsPath(int tag) { return "/app1/ifd/gps/{ushort=" + std::to_string(tag) + "}"; }

bool ReadText(IMetadataQueryReader& reader, const std::string& path, QString* text) {
  PropVariant value;
  if (!Query(reader, path, &value)) return false;
  text->clear();
  if (value.vt == imaging::VT_LPSTR) {
    if (const auto* s = std::get_if<std::string>(&value.value)) *text = FromAnsi(*s);
  } else if (value.vt == imaging::VT_LPWSTR) {
    if (const auto* s = std::get_if<std::u16string>(&value.value)) {
      *text = QString::fromUtf16(s->data(), qsizetype(s->size()));
    }
  } else if (value.vt == (imaging::VT_VECTOR | imaging::VT_LPSTR)) {
    const auto* list = std::get_if<std::vector<std::string>>(&value.value);
    if (list && !list->empty()) *text = FromAnsi(list->front());
  }
  return true;
}

bool ReadInteger(IMetadataQueryReader& reader, const std::string& path, QString* text) {
  PropVariant value;
  if (!Query(reader, path, &value) || value.vt != imaging::VT_UI2) return false;
  *text = QString::asprintf("%d", int(Unsigned(value) & 0xFFFF));
  return true;
}

bool ReadRational(IMetadataQueryReader& reader, const std::string& path, QString* text) {
  PropVariant value;
  if (!Query(reader, path, &value)) return false;
  float number = 0.0f;
  if (value.vt == imaging::VT_UI8 && Denominator(Unsigned(value)) != 0) {
    number = RationalValue(Unsigned(value));
  }
  *text = QString::asprintf("%.1f", double(number));
  return true;
}

bool ReadFraction(IMetadataQueryReader& reader, const std::string& path, QString* text) {
  PropVariant value;
  if (!Query(reader, path, &value) || value.vt != imaging::VT_UI8) return false;
  const std::uint64_t rational = Unsigned(value);
  // Unsigned: a camera that writes parts above 2^31 (some Fujifilm bodies do) must not show a
  // negative exposure.
  *text = QString::asprintf("%u/%u", unsigned(Numerator(rational)), unsigned(Denominator(rational)));
  return true;
}

bool ReadOrientation(IMetadataQueryReader& reader, const std::string& path, int* orientation) {
  PropVariant value;
  if (!Query(reader, path, &value) || value.IsVector()) return false;
  // Only integers carry an orientation; a string or a blob has no meaningful low bits.
  if (const auto* u = std::get_if<std::uint64_t>(&value.value)) {
    *orientation = int(*u & 0xFFFF);
    return true;
  }
  if (const auto* i = std::get_if<std::int64_t>(&value.value)) {
    *orientation = int(std::uint64_t(*i) & 0xFFFF);
    return true;
  }
  return false;
}

bool ReadGpsPosition(IMetadataQueryReader& reader, QString* text) {
  const QString latitude = ReadCoordinate(reader, 2, 1, QStringLiteral("S"));
  if (latitude.isEmpty()) return false;
  const QString longitude = ReadCoordinate(reader, 4, 3, QStringLiteral("W"));
  if (longitude.isEmpty()) return false;
  *text = latitude + QLatin1Char(',') + longitude;
  return true;
}

}  // namespace metadata_value

void ReadMetadataValues(ImageMetadata& record, IMetadataQueryReader& reader) {
  using namespace metadata_value;
  ReadText(reader, ExifPath(36867), &record.date_taken);
  ReadGpsPosition(reader, &record.gps);
  ReadText(reader, MainPath(271), &record.maker);
  ReadText(reader, MainPath(272), &record.model);
  ReadText(reader, ExifPath(42036), &record.lens);
  ReadRational(reader, ExifPath(33437), &record.fnumber);
  ReadRational(reader, ExifPath(37381), &record.max_aperture);
  ReadFraction(reader, ExifPath(33434), &record.exposure_time);
  ReadInteger(reader, ExifPath(34855), &record.iso);
  ReadRational(reader, ExifPath(37386), &record.focal_length);
  ReadInteger(reader, ExifPath(37383), &record.metering);
  ReadInteger(reader, ExifPath(37385), &record.flash);
  ReadInteger(reader, ExifPath(41987), &record.white_balance);
  ReadInteger(reader, ExifPath(34850), &record.exposure_program);
  ReadOrientation(reader, MainPath(274), &record.orientation);
}

void ReadMetadata(ImageMetadata& record, imaging::IBitmapFrameDecode& frame) {
  // The resolution belongs to the frame, not to an EXIF block: a PNG without one still has it.
  double dpi_x = 0.0;
  double dpi_y = 0.0;
  if (SUCCEEDED(frame.GetResolution(&dpi_x, &dpi_y))) {
    const double rounded = dpi_x + 0.5;
    // Out of range (or NaN) would be undefined to convert; such a value is no resolution at all.
    if (rounded >= double(INT_MIN) && rounded < double(INT_MAX)) record.resolution = int(rounded);
  }
  imaging::MetadataQueryReaderPtr reader;
  if (FAILED(frame.GetMetadataQueryReader(&reader)) || !reader) return;
  ReadMetadataValues(record, *reader);
}
