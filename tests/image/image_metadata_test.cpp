#include "image/image_metadata.h"

#include "common/test_env.h"
#include "imaging/exif_reader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

using imaging::PropVariant;

namespace {

using metadata_value::ExifPath;
using metadata_value::GpsPath;
using metadata_value::MainPath;

class FakeReader : public imaging::IMetadataQueryReader {
 public:
  explicit FakeReader(std::map<std::string, PropVariant> values) : values_(std::move(values)) {}
  HRESULT GetMetadataByName(const std::string& name, PropVariant* value) override {
    auto it = values_.find(name);
    if (it == values_.end()) return E_FAIL;
    *value = it->second;
    return S_OK;
  }

 private:
  std::map<std::string, PropVariant> values_;
};

std::string S(const QString& text) { return text.toStdString(); }
#define EXPECT_EQ_TEXT(actual, expected) EXPECT_EQ(S(actual), S(expected))

// A frame that has no pixels, only a resolution and (maybe) a metadata reader.
class FakeFrame : public imaging::IBitmapFrameDecode {
 public:
  FakeFrame(imaging::MetadataQueryReaderPtr reader, double dpi) : reader_(std::move(reader)), dpi_(dpi) {}
  HRESULT GetSize(UINT* w, UINT* h) override { *w = *h = 1; return S_OK; }
  HRESULT GetPixelFormat(imaging::PixelFormat* f) override { *f = imaging::PixelFormat::BGRA32; return S_OK; }
  HRESULT GetResolution(double* x, double* y) override { *x = *y = dpi_; return S_OK; }
  HRESULT CopyPixels(const imaging::WICRect*, UINT, UINT, BYTE*) override { return E_NOTIMPL; }
  HRESULT GetMetadataQueryReader(imaging::MetadataQueryReaderPtr* reader) override {
    *reader = reader_;
    return reader_ ? S_OK : E_FAIL;
  }
  HRESULT GetColorContexts(UINT, imaging::ColorContextPtr*, UINT* actual) override {
    *actual = 0;
    return S_OK;
  }

 private:
  imaging::MetadataQueryReaderPtr reader_;
  double dpi_;
};

using Values = std::map<std::string, PropVariant>;

Values Gps(PropVariant latitude, const char* lat_ref, PropVariant longitude, const char* lon_ref) {
  Values v{{GpsPath(2), std::move(latitude)}, {GpsPath(4), std::move(longitude)}};
  if (lat_ref) v[GpsPath(1)] = PropVariant::LPSTR(lat_ref);
  if (lon_ref) v[GpsPath(3)] = PropVariant::LPSTR(lon_ref);
  return v;
}

PropVariant Dms(std::uint32_t d, std::uint32_t dd, std::uint32_t m, std::uint32_t md, std::uint32_t s,
                std::uint32_t sd) {
  auto rat = [](std::uint32_t num, std::uint32_t den) { return std::uint64_t(num) | (std::uint64_t(den) << 32); };
  return PropVariant::Rationals({rat(d, dd), rat(m, md), rat(s, sd)});
}

const PropVariant kParisLat = Dms(48, 1, 51, 1, 30, 1);
const PropVariant kParisLon = Dms(2, 1, 17, 1, 402, 10);

// Every text starts as "old" so that "left unchanged" and "replaced by empty" differ.
ImageMetadata OldRecord() {
  ImageMetadata r;
  for (QString* text : {&r.date_taken, &r.gps, &r.maker, &r.model, &r.lens, &r.fnumber, &r.max_aperture,
                        &r.exposure_time, &r.iso, &r.focal_length, &r.metering, &r.flash, &r.white_balance,
                        &r.exposure_program}) {
    *text = QStringLiteral("old");
  }
  r.orientation = 99;
  r.resolution = 99;
  return r;
}

struct ValueCase {
  const char* name;
  Values values;
  std::function<QString(const ImageMetadata&)> field;
  QString expected;
};

QString GpsText(const ImageMetadata& r) { return r.gps; }
QString FNumber(const ImageMetadata& r) { return r.fnumber; }
QString Iso(const ImageMetadata& r) { return r.iso; }
QString Exposure(const ImageMetadata& r) { return r.exposure_time; }
QString Maker(const ImageMetadata& r) { return r.maker; }
QString Orientation(const ImageMetadata& r) { return QString::number(r.orientation); }

TEST(ReadMetadataValues, TypeRulesAndFormats) {
  const PropVariant zero_den = Dms(48, 1, 51, 0, 30, 1);
  const ValueCase cases[] = {
      {"gps_north_east", Gps(kParisLat, "N", kParisLon, "E"), GpsText, "48.858334,2.294500"},
      {"gps_south_lower_case", Gps(kParisLat, "s", kParisLon, "E"), GpsText, "-48.858334,2.294500"},
      {"gps_west", Gps(kParisLat, "N", kParisLon, "W"), GpsText, "48.858334,-2.294500"},
      {"gps_no_references", Gps(kParisLat, nullptr, kParisLon, nullptr), GpsText, "48.858334,2.294500"},
      {"gps_zero_denominator", Gps(zero_den, "S", kParisLon, "E"), GpsText, "0.000000,2.294500"},
      {"gps_two_parts", Gps(PropVariant::Rationals({1ull | (1ull << 32), 1ull | (1ull << 32)}), "N", kParisLon, "E"),
       GpsText, "0.000000,2.294500"},
      {"gps_single_rational", Gps(PropVariant::Rational(48, 1), "N", kParisLon, "E"), GpsText, "0.000000,2.294500"},
      {"gps_no_latitude", {{GpsPath(4), kParisLon}, {GpsPath(3), PropVariant::LPSTR("E")}}, GpsText, "old"},
      {"gps_no_longitude", {{GpsPath(2), kParisLat}, {GpsPath(1), PropVariant::LPSTR("N")}}, GpsText, "old"},
      {"fnumber", {{ExifPath(33437), PropVariant::Rational(28, 10)}}, FNumber, "2.8"},
      {"fnumber_other_type", {{ExifPath(33437), PropVariant::UI2(3)}}, FNumber, "0.0"},
      {"fnumber_zero_denominator", {{ExifPath(33437), PropVariant::Rational(28, 0)}}, FNumber, "0.0"},
      {"fnumber_missing", {}, FNumber, "old"},
      {"iso_short", {{ExifPath(34855), PropVariant::UI2(400)}}, Iso, "400"},
      {"iso_long_left_alone", {{ExifPath(34855), PropVariant::UI4(400)}}, Iso, "old"},
      {"exposure_not_reduced", {{ExifPath(33434), PropVariant::Rational(10, 2500)}}, Exposure, "10/2500"},
      {"exposure_large_parts_stay_positive", {{ExifPath(33434), PropVariant::Rational(167772160, 3791912960u)}},
       Exposure, "167772160/3791912960"},
      {"exposure_other_type", {{ExifPath(33434), PropVariant::UI4(5)}}, Exposure, "old"},
      {"text_ansi", {{MainPath(271), PropVariant::LPSTR("Canon")}}, Maker, "Canon"},
      {"text_utf8", {{MainPath(271), PropVariant::LPSTR("Caf\xc3\xa9")}}, Maker, QString::fromUtf8("Café")},
      {"text_latin1", {{MainPath(271), PropVariant::LPSTR("Caf\xe9")}}, Maker, QString::fromUtf8("Café")},
      {"text_wide", {{MainPath(271), PropVariant::LPWSTR(u"\u00dcber")}}, Maker, QString::fromUtf8("Über")},
      {"text_vector_first",
       {{MainPath(271), {imaging::VT_VECTOR | imaging::VT_LPSTR, std::vector<std::string>{"first", "second"}}}},
       Maker, "first"},
      {"text_vector_empty", {{MainPath(271), {imaging::VT_VECTOR | imaging::VT_LPSTR, std::vector<std::string>{}}}},
       Maker, ""},
      {"text_other_type_empties", {{MainPath(271), PropVariant::UI2(5)}}, Maker, ""},
      {"orientation_short", {{MainPath(274), PropVariant::UI2(6)}}, Orientation, "6"},
      {"orientation_low_bits_of_long", {{MainPath(274), PropVariant::UI4(0x10003)}}, Orientation, "3"},
      {"orientation_signed", {{MainPath(274), {imaging::VT_I2, std::int64_t(-1)}}}, Orientation, "65535"},
      {"orientation_string_left_alone", {{MainPath(274), PropVariant::LPSTR("6")}}, Orientation, "99"},
      {"orientation_missing", {}, Orientation, "99"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReader reader(c.values);
    ImageMetadata record = OldRecord();
    ReadMetadataValues(record, reader);
    EXPECT_EQ(S(c.field(record)), S(c.expected));
  }
}

TEST(ReadMetadataValues, EachTagLandsInItsField) {
  FakeReader reader({
      {ExifPath(36867), PropVariant::LPSTR("2011:01:13 14:33:39")},
      {MainPath(271), PropVariant::LPSTR("Apple")},
      {MainPath(272), PropVariant::LPSTR("iPhone 4")},
      {ExifPath(42036), PropVariant::LPSTR("Lens")},
      {ExifPath(33437), PropVariant::Rational(28, 10)},
      {ExifPath(37381), PropVariant::Rational(297, 100)},
      {ExifPath(33434), PropVariant::Rational(1, 15)},
      {ExifPath(34855), PropVariant::UI2(500)},
      {ExifPath(37386), PropVariant::Rational(39, 10)},
      {ExifPath(37383), PropVariant::UI2(1)},
      {ExifPath(37385), PropVariant::UI2(24)},
      {ExifPath(41987), PropVariant::UI2(0)},
      {ExifPath(34850), PropVariant::UI2(2)},
      {MainPath(274), PropVariant::UI2(8)},
  });
  ImageMetadata r;
  ReadMetadataValues(r, reader);
  const std::pair<QString, QString> fields[] = {
      {r.date_taken, "2011:01:13 14:33:39"}, {r.maker, "Apple"}, {r.model, "iPhone 4"}, {r.lens, "Lens"},
      {r.fnumber, "2.8"}, {r.max_aperture, "3.0"}, {r.exposure_time, "1/15"}, {r.iso, "500"},
      {r.focal_length, "3.9"}, {r.metering, "1"}, {r.flash, "24"}, {r.white_balance, "0"},
      {r.exposure_program, "2"}, {r.gps, ""},
  };
  for (const auto& [actual, expected] : fields) EXPECT_EQ(S(actual), S(expected));
  EXPECT_EQ(r.orientation, 8);
  EXPECT_EQ(r.resolution, 0);
}

TEST(ReadMetadata, ResolutionIsRoundedFromTheFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double dpi;
    int expected;
  } cases[] = {{72.0, 72}, {71.5, 72}, {299.99, 300}, {0.4, 0}, {28.346, 28}, {nan, 99}, {1e300, 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    FakeFrame frame(std::make_shared<FakeReader>(Values{}), c.dpi);
    ImageMetadata record = OldRecord();
    ReadMetadata(record, frame);
    EXPECT_EQ(record.resolution, c.expected);
  }
}

TEST(ReadMetadata, AFrameWithoutMetadataKeepsTheTexts) {
  FakeFrame frame(nullptr, 96.0);
  ImageMetadata record = OldRecord();
  ReadMetadata(record, frame);
  EXPECT_EQ(record.maker, "old");
  EXPECT_EQ(record.gps, "old");
  EXPECT_EQ(record.orientation, 99);
  // Like a PNG: no EXIF, yet the resolution is the frame's own.
  EXPECT_EQ(record.resolution, 96);
}

TEST(ImageMetadata, AFreshRecordIsEmpty) {
  const ImageMetadata r;
  EXPECT_TRUE(r.date_taken.isEmpty() && r.gps.isEmpty() && r.maker.isEmpty() && r.fnumber.isEmpty() &&
              r.white_balance.isEmpty() && r.exposure_program.isEmpty());
  EXPECT_EQ(r.orientation, 0);
  EXPECT_EQ(r.resolution, 0);
}

// ---- The real pictures against the manifest --------------------------------------------------

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG's EXIF block as a frame: the resolution is the block's XResolution, as a decoder reports it.
class ExifFileFrame : public FakeFrame {
 public:
  explicit ExifFileFrame(imaging::MetadataQueryReaderPtr reader) : FakeFrame(reader, XResolution(*reader)) {}

 private:
  static double XResolution(imaging::IMetadataQueryReader& reader) {
    PropVariant v;
    if (FAILED(reader.GetMetadataByName(MainPath(282), &v)) || v.vt != imaging::VT_UI8) return 96.0;
    const std::uint64_t r = std::get<std::uint64_t>(v.value);
    return (r >> 32) ? double(std::uint32_t(r)) / double(r >> 32) : 96.0;
  }
};

// exiftool's words for the coded values, back to the stored numbers.
const std::map<QString, QString> kMetering = {
    {"Unknown", "0"}, {"Average", "1"}, {"Center-weighted average", "2"}, {"Spot", "3"},
    {"Multi-spot", "4"}, {"Multi-segment", "5"}, {"Evaluative", "5"}, {"Partial", "6"}};
const std::map<QString, QString> kFlash = {{"No Flash", "0"}, {"Fired", "1"}, {"On, Fired", "9"},
                                           {"Off, Did not fire", "16"}, {"Auto, Did not fire", "24"},
                                           {"Auto, Fired", "25"}};
const std::map<QString, QString> kWhiteBalance = {{"Auto", "0"}, {"Manual", "1"}};

const std::map<QString, QString> kProgram = {
    {"Manual", "1"}, {"Program AE", "2"}, {"Aperture-priority AE", "3"}, {"Shutter speed priority AE", "4"},
    {"Creative (Slow speed)", "5"}, {"Action (High speed)", "6"}, {"Portrait", "7"}, {"Landscape", "8"}};

QString Coded(const std::map<QString, QString>& words, const QString& word) {
  auto it = words.find(word);
  return it == words.end() ? QStringLiteral("<unknown word %1>").arg(word) : it->second;
}

// The manifest rounds in double precision from its own digits, the record in single precision
// from the stored rational (77/20 is "3.8" here, "3.9" there): within one shown digit.
void ExpectOneDecimal(const QString& actual, QString manifest) {
  if (manifest.isEmpty()) {
    EXPECT_TRUE(actual.isEmpty()) << S(actual);
    return;
  }
  manifest.remove(QLatin1String(" mm"));
  EXPECT_TRUE(actual.contains(QRegularExpression("^\\d+\\.\\d$"))) << S(actual);
  EXPECT_NEAR(actual.toDouble(), manifest.toDouble(), 0.1001) << S(actual);
}

// "1/160" or "0.5" as a value, to compare fractions that may be stored unreduced.
double FractionValue(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('/'));
  if (parts.size() == 2) return parts[0].toDouble() / parts[1].toDouble();
  return text.toDouble();
}

TEST(ReadMetadataRealFiles, ExifPicturesMatchTheManifest) {
  int checked = 0;
  for (const test_env::ManifestPhoto& photo : test_env::ManifestExifPhotos()) {
    const QStringList& cells = photo.cells;
    SCOPED_TRACE(cells[0].toStdString());
    auto want = [&](const char* key) { return photo.Want(QString::fromLatin1(key)); };

    const QByteArray data = ReadFile(test_env::TestData(cells[0]));
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data.constData());
    std::size_t offset = 0;
    std::size_t length = 0;
    ASSERT_TRUE(imaging::FindJpegExif(bytes, std::size_t(data.size()), &offset, &length));
    auto reader = imaging::CreateExifQueryReader(bytes + offset, length);
    ASSERT_TRUE(reader);
    ExifFileFrame frame(reader);
    ImageMetadata r;
    ReadMetadata(r, frame);

    // Texts are kept as stored, with the padding some cameras add; the manifest trims it.
    EXPECT_EQ(S(r.maker.trimmed()), S(want("Make")));
    EXPECT_EQ(S(r.model.trimmed()), S(want("Model")));
    EXPECT_EQ(S(r.lens.trimmed()), S(want("LensModel")));
    EXPECT_EQ(S(r.date_taken.trimmed()), S(want("DateTimeOriginal")));
    ExpectOneDecimal(r.fnumber, want("FNumber"));
    ExpectOneDecimal(r.focal_length, want("FocalLength"));
    EXPECT_EQ_TEXT(r.iso, want("ISO"));
    EXPECT_EQ_TEXT(r.metering, want("MeteringMode").isEmpty() ? QString() : Coded(kMetering, want("MeteringMode")));
    EXPECT_EQ_TEXT(r.flash, want("Flash").isEmpty() ? QString() : Coded(kFlash, want("Flash")));
    EXPECT_EQ_TEXT(r.white_balance,
              want("WhiteBalance").isEmpty() ? QString() : Coded(kWhiteBalance, want("WhiteBalance")));
    EXPECT_EQ_TEXT(r.exposure_program,
              want("ExposureProgram").isEmpty() ? QString() : Coded(kProgram, want("ExposureProgram")));
    if (want("ExposureTime").isEmpty()) {
      EXPECT_TRUE(r.exposure_time.isEmpty()) << r.exposure_time.toStdString();
    } else {
      EXPECT_TRUE(r.exposure_time.contains(QRegularExpression("^\\d+/\\d+$"))) << r.exposure_time.toStdString();
      // The manifest shows short exposures as 1/N with N rounded.
      const double seconds = FractionValue(r.exposure_time);
      if (want("ExposureTime").startsWith(QLatin1String("1/"))) {
        EXPECT_EQ(std::lround(1.0 / seconds), want("ExposureTime").mid(2).toLong());
      } else {
        EXPECT_NEAR(seconds, want("ExposureTime").toDouble(), 1e-9);
      }
    }
    EXPECT_EQ(r.orientation, cells[9].toInt());

    if (want("GPSLatitude").isEmpty()) {
      EXPECT_TRUE(r.gps.isEmpty()) << r.gps.toStdString();
    } else {
      ASSERT_TRUE(r.gps.contains(QRegularExpression("^-?\\d+\\.\\d{6},-?\\d+\\.\\d{6}$"))) << r.gps.toStdString();
      const QStringList position = r.gps.split(QLatin1Char(','));
      // Single precision near 120 degrees is good to about 1e-5.
      EXPECT_NEAR(position[0].toDouble(), want("GPSLatitude").toDouble(), 2e-5);
      EXPECT_NEAR(position[1].toDouble(), want("GPSLongitude").toDouble(), 2e-5);
    }
    EXPECT_GT(r.resolution, 0);
    ++checked;
  }
  EXPECT_GE(checked, 11);
}

}  // namespace
