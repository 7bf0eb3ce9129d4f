#include "imaging/exif_reader.h"

#include "common/test_env.h"
#include "tiff_builder.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace imaging;
using namespace test_tiff;

namespace {

std::string Path(Dir dir, int tag) {
  static const char* const kPrefix[] = {"/app1/ifd/", "/app1/ifd/exif/", "/app1/ifd/gps/", "/app1/thumb/"};
  return std::string(kPrefix[dir]) + "{ushort=" + std::to_string(tag) + "}";
}

PropVariant Query(IMetadataQueryReader& reader, const std::string& path, HRESULT* hr = nullptr) {
  PropVariant value;
  const HRESULT result = reader.GetMetadataByName(path, &value);
  if (hr) *hr = result;
  return value;
}

std::uint32_t FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

std::uint64_t DoubleBits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const BYTE* Bytes(const QByteArray& data) { return reinterpret_cast<const BYTE*>(data.constData()); }

// Rows of the test-data manifest by path, with their exif_orientation column.
std::map<QString, QString> ManifestOrientations() {
  std::map<QString, QString> rows;
  const QList<QByteArray> lines = ReadFile(test_env::TestData("MANIFEST.tsv")).split('\n');
  for (const QByteArray& line : lines) {
    const QStringList cells = QString::fromUtf8(line).split(QLatin1Char('\t'));
    if (cells.size() > 9) rows[cells[0]] = cells[9];
  }
  return rows;
}

// ---- Value types, in both byte orders -------------------------------------------------------

struct TypeCase {
  const char* name;
  Dir dir;
  std::uint16_t tag;
  PropVariant expected;
};

std::vector<BYTE> AllTypesBlock(bool big_endian) {
  TiffBuilder b(big_endian);
  b.Ascii(kMain, 271, std::string("Canon\0", 6))
      .Ascii(kMain, 272, std::string("\0", 1))
      .Ascii(kMain, 305, std::string("AB\0CD\0", 6))
      .Ascii(kMain, 306, "XYZ")  // no terminating NUL
      .Field(kMain, 274, kShort, {6})
      .Field(kMain, 282, kRational, {Rat(72, 1)})
      .Field(kMain, 1, kLong, {123456789})
      .Field(kExif, 33434, kRational, {Rat(10, 2500)})
      .Field(kExif, 34855, kShort, {400})
      .Field(kExif, 1, kByte, {0xAB})
      .Field(kExif, 2, kByte, {1, 2, 3, 4, 5, 6})
      .Field(kExif, 3, kShort, {1, 2, 0xFFFF})
      .Field(kExif, 4, kSByte, {0xFF})
      .Field(kExif, 5, kSShort, {0xFFFE})
      .Field(kExif, 6, kSLong, {std::uint32_t(-70000)})
      .Field(kExif, 7, kSRational, {Rat(std::uint32_t(-1), 3)})
      .Field(kExif, 8, kFloat, {FloatBits(1.5f)})
      .Field(kExif, 9, kDouble, {DoubleBits(2.25)})
      .Field(kExif, 10, kSShort, {0xFFFF, 2})
      .Field(kExif, 11, kDouble, {DoubleBits(-0.5), DoubleBits(8.0)})
      .Blob(kExif, 36864, "0230")
      .Blob(kExif, 37500, "a longer maker note")
      .Ascii(kGps, 1, std::string("N\0", 2))
      .Field(kGps, 2, kRational, {Rat(48, 1), Rat(51, 1), Rat(30, 1)})
      .Field(kThumb, 513, kLong, {4242});
  return b.Build();
}

const TypeCase kTypeCases[] = {
    {"ascii", kMain, 271, PropVariant::LPSTR("Canon")},
    {"ascii_only_nul", kMain, 272, PropVariant::LPSTR("")},
    {"ascii_up_to_first_nul", kMain, 305, PropVariant::LPSTR("AB")},
    {"ascii_without_nul", kMain, 306, PropVariant::LPSTR("XYZ")},
    {"short", kMain, 274, PropVariant::UI2(6)},
    {"rational", kMain, 282, PropVariant::Rational(72, 1)},
    {"long", kMain, 1, PropVariant::UI4(123456789)},
    {"rational_unreduced", kExif, 33434, PropVariant::Rational(10, 2500)},
    {"exif_short", kExif, 34855, PropVariant::UI2(400)},
    {"byte", kExif, 1, {VT_UI1, std::uint64_t(0xAB)}},
    {"byte_vector", kExif, 2, {VT_VECTOR | VT_UI1, std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}}},
    {"short_vector", kExif, 3, {VT_VECTOR | VT_UI2, std::vector<std::uint64_t>{1, 2, 0xFFFF}}},
    {"sbyte", kExif, 4, {VT_I1, std::int64_t(-1)}},
    {"sshort", kExif, 5, {VT_I2, std::int64_t(-2)}},
    {"slong", kExif, 6, {VT_I4, std::int64_t(-70000)}},
    {"srational", kExif, 7, {VT_I8, std::int64_t(Rat(std::uint32_t(-1), 3))}},
    {"float", kExif, 8, {VT_R4, 1.5}},
    {"double", kExif, 9, {VT_R8, 2.25}},
    {"sshort_vector", kExif, 10, {VT_VECTOR | VT_I2, std::vector<std::int64_t>{-1, 2}}},
    {"double_vector", kExif, 11, {VT_VECTOR | VT_R8, std::vector<double>{-0.5, 8.0}}},
    {"undefined_inline", kExif, 36864, {VT_BLOB, std::vector<std::uint8_t>{'0', '2', '3', '0'}}},
    {"undefined_long", kExif, 37500,
     {VT_BLOB, std::vector<std::uint8_t>{'a', ' ', 'l', 'o', 'n', 'g', 'e', 'r', ' ', 'm', 'a', 'k', 'e', 'r',
                                         ' ', 'n', 'o', 't', 'e'}}},
    {"gps_ascii", kGps, 1, PropVariant::LPSTR("N")},
    {"gps_rationals", kGps, 2, PropVariant::Rationals({Rat(48, 1), Rat(51, 1), Rat(30, 1)})},
    {"ifd1", kThumb, 513, PropVariant::UI4(4242)},
};

class ExifTypes : public ::testing::TestWithParam<bool> {};

TEST_P(ExifTypes, EveryFieldTypeComesBackTyped) {
  const std::vector<BYTE> block = AllTypesBlock(GetParam());
  auto reader = CreateExifQueryReader(block.data(), block.size());
  ASSERT_TRUE(reader);
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = E_FAIL;
    const PropVariant value = Query(*reader, Path(c.dir, c.tag), &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(value.vt, c.expected.vt);
    EXPECT_TRUE(value.value == c.expected.value);
  }
}

TEST_P(ExifTypes, DirectoriesKeepTheirOwnTags) {
  const std::vector<BYTE> block = AllTypesBlock(GetParam());
  auto reader = CreateExifQueryReader(block.data(), block.size());
  ASSERT_TRUE(reader);
  // Tag 1 lives in three directories with three different values.
  EXPECT_EQ(Query(*reader, Path(kMain, 1)).vt, VT_UI4);
  EXPECT_EQ(Query(*reader, Path(kExif, 1)).vt, VT_UI1);
  EXPECT_EQ(Query(*reader, Path(kGps, 1)).vt, VT_LPSTR);
  HRESULT hr = S_OK;
  Query(*reader, Path(kGps, 274), &hr);
  EXPECT_EQ(hr, E_FAIL);
  // The pointer to a sub-directory is a nested block, not a number.
  EXPECT_EQ(Query(*reader, Path(kMain, 34665)).vt, VT_UNKNOWN);
}

TEST_P(ExifTypes, KeepsTheBlockForReEncoding) {
  std::vector<BYTE> block = AllTypesBlock(GetParam());
  std::vector<BYTE> with_prefix = {'E', 'x', 'i', 'f', 0, 0};
  with_prefix.insert(with_prefix.end(), block.begin(), block.end());
  auto reader = CExifQueryReader::Create(with_prefix.data(), with_prefix.size());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->TiffBytes(), block);
  EXPECT_EQ(reader->BigEndian(), GetParam());
  // The reader owns its copy: the caller's buffer may go away.
  std::fill(with_prefix.begin(), with_prefix.end(), BYTE(0));
  EXPECT_TRUE(Query(*reader, Path(kMain, 271)).value == PropVariant::LPSTR("Canon").value);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, ExifTypes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

// ---- Query paths ----------------------------------------------------------------------------

TEST(ExifQueryPath, AnswersOnlyTheKnownForms) {
  const std::vector<BYTE> block = AllTypesBlock(false);
  auto reader = CreateExifQueryReader(block.data(), block.size());
  ASSERT_TRUE(reader);
  const struct {
    const char* path;
    HRESULT hr;
  } cases[] = {
      {"/app1/ifd/{ushort=271}", S_OK},
      {"/ifd/{ushort=271}", S_OK},
      {"/ifd/exif/{ushort=34855}", S_OK},
      {"/ifd/gps/{ushort=2}", S_OK},
      {"/APP1/IFD/EXIF/{USHORT=34855}", S_OK},
      {"/app1/ifd/{ushort=00271}", S_OK},
      {"/app1/ifd/{ushort=9999}", E_FAIL},
      {"/app1/ifd/{ushort=65536}", E_INVALIDARG},
      {"/app1/ifd/{ushort=4294967567}", E_INVALIDARG},
      {"/app1/ifd/{ushort=}", E_INVALIDARG},
      {"/app1/ifd/{ushort=271}/", E_INVALIDARG},
      {"/app1/ifd/{ushort=-1}", E_INVALIDARG},
      {"/app1/ifd/{ushort=271", E_INVALIDARG},
      {"/app1/ifd/xmp/{ushort=1}", E_INVALIDARG},
      {"/app1/{ushort=271}", E_INVALIDARG},
      {"/xmp/dc:creator", E_INVALIDARG},
      {"", E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HRESULT hr = S_OK;
    const PropVariant value = Query(*reader, c.path, &hr);
    EXPECT_EQ(hr, c.hr);
    if (FAILED(hr)) {
      EXPECT_EQ(value.vt, VT_EMPTY);
    }
  }
  EXPECT_EQ(reader->GetMetadataByName("/ifd/{ushort=271}", nullptr), E_POINTER);
}

TEST(ExifQueryPath, RefusesBytesWithoutATiffHeader) {
  const std::vector<BYTE> good = AllTypesBlock(true);
  const struct {
    const char* name;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"empty", {}},
      {"too_short", {'I', 'I', 42, 0, 8, 0, 0}},
      {"wrong_magic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"mixed_order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"first_directory_outside", {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0}},
      {"first_directory_at_the_last_byte", {'M', 'M', 0, 42, 0, 0, 0, 8, 0}},
      {"prefix_only", {'E', 'x', 'i', 'f', 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CreateExifQueryReader(c.bytes.data(), c.bytes.size()));
  }
  EXPECT_FALSE(CreateExifQueryReader(nullptr, 100));
  EXPECT_TRUE(CreateExifQueryReader(good.data(), good.size()));
}

// ---- Malformed blocks -----------------------------------------------------------------------

TEST(ExifMalformed, BadEntriesFailAloneAndTheRestIsRead) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "MM" : "II");
    TiffBuilder b(big_endian);
    b.Ascii(kMain, 271, std::string("Maker\0", 6))
        .Raw(kMain, 272, kAscii, 40, 0xFFFFFFF0)        // value past the end
        .Raw(kMain, 273, kRational, 0x20000000, 8)     // count * 8 wraps 32 bits
        .Raw(kMain, 274, kShort, 0xFFFFFFFF, 8)        // count * 2 wraps 32 bits
        .Raw(kMain, 275, 99, 1, 0)                     // unknown type
        .Raw(kMain, 276, kLong, 0, 0)                  // no value at all
        .Raw(kMain, 277, kAscii, 0, 0)                 // empty text is still a text
        .Field(kMain, 282, kRational, {Rat(300, 1)});
    const std::vector<BYTE> block = b.Build();
    auto reader = CreateExifQueryReader(block.data(), block.size());
    ASSERT_TRUE(reader);
    for (int tag : {272, 273, 274, 275, 276}) {
      HRESULT hr = S_OK;
      Query(*reader, Path(kMain, tag), &hr);
      EXPECT_EQ(hr, E_FAIL) << tag;
    }
    EXPECT_TRUE(Query(*reader, Path(kMain, 271)).value == PropVariant::LPSTR("Maker").value);
    EXPECT_TRUE(Query(*reader, Path(kMain, 277)).value == PropVariant::LPSTR("").value);
    EXPECT_TRUE(Query(*reader, Path(kMain, 282)).value == PropVariant::Rational(300, 1).value);
  }
}

TEST(ExifMalformed, SubDirectoryPointersThatLoopOrLeadNowhere) {
  const struct {
    const char* name;
    std::uint32_t exif_pointer;  // 0: where the builder put it
    std::uint32_t gps_pointer;   // 0: where the builder put it, 1: same as the EXIF directory
    std::uint32_t next_of_main;  // 0: none
    bool exif_readable;
    bool gps_readable;
  } cases[] = {
      {"exif_outside", 0xFFFF0000, 0, 0, false, true},
      {"exif_at_last_byte", 0x7FFFFFFF, 0, 0, false, true},
      {"gps_back_to_ifd0", 0, 8, 0, true, false},
      {"gps_shares_exif_directory", 0, 1, 0, true, false},
      {"ifd1_back_to_ifd0", 0, 0, 8, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder probe(false);
    probe.Field(kMain, 274, kShort, {3}).Field(kExif, 34855, kShort, {100}).Field(kGps, 0, kByte, {2, 3, 0, 0});
    probe.Build();
    TiffBuilder b(false);
    b.Field(kMain, 274, kShort, {3}).Field(kExif, 34855, kShort, {100}).Field(kGps, 0, kByte, {2, 3, 0, 0});
    b.Raw(kMain, 34665, kLong, 1, c.exif_pointer ? c.exif_pointer : probe.OffsetOf(kExif));
    b.Raw(kMain, 34853, kLong, 1,
          c.gps_pointer == 0 ? probe.OffsetOf(kGps) : c.gps_pointer == 1 ? probe.OffsetOf(kExif) : c.gps_pointer);
    if (c.next_of_main) b.NextOfMain(c.next_of_main);
    const std::vector<BYTE> block = b.Build();
    ASSERT_EQ(b.OffsetOf(kExif), probe.OffsetOf(kExif));
    auto reader = CreateExifQueryReader(block.data(), block.size());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(Query(*reader, Path(kMain, 274)).value == PropVariant::UI2(3).value);
    HRESULT hr = S_OK;
    Query(*reader, Path(kExif, 34855), &hr);
    EXPECT_EQ(SUCCEEDED(hr), c.exif_readable);
    Query(*reader, Path(kGps, 0), &hr);
    EXPECT_EQ(SUCCEEDED(hr), c.gps_readable);
    // IFD0 read again as IFD1 must not show up there.
    Query(*reader, Path(kThumb, 274), &hr);
    EXPECT_EQ(hr, E_FAIL);
  }
}

TEST(ExifMalformed, DirectoryLongerThanTheBlockKeepsItsWholeEntries) {
  TiffBuilder b(true);
  b.Field(kMain, 271, kShort, {1}).Field(kMain, 272, kShort, {2}).Field(kMain, 273, kShort, {3});
  std::vector<BYTE> block = b.Build();
  block[8] = 0xFF;  // 65535 entries declared
  block[9] = 0xFF;
  block.resize(10 + 2 * 12 + 5);  // two whole entries and part of the third
  auto reader = CreateExifQueryReader(block.data(), block.size());
  ASSERT_TRUE(reader);
  EXPECT_TRUE(Query(*reader, Path(kMain, 271)).value == PropVariant::UI2(1).value);
  EXPECT_TRUE(Query(*reader, Path(kMain, 272)).value == PropVariant::UI2(2).value);
  HRESULT hr = S_OK;
  Query(*reader, Path(kMain, 273), &hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST(ExifMalformed, HugeArraysAreRefusedNotExpanded) {
  TiffBuilder b(false);
  b.Field(kMain, 271, kShort, std::vector<std::uint64_t>(CTiffDirectories::kMaxVectorElements + 1, 7))
      .Field(kMain, 272, kShort, std::vector<std::uint64_t>(CTiffDirectories::kMaxVectorElements, 7));
  const std::vector<BYTE> block = b.Build();
  auto reader = CreateExifQueryReader(block.data(), block.size());
  ASSERT_TRUE(reader);
  HRESULT hr = S_OK;
  Query(*reader, Path(kMain, 271), &hr);
  EXPECT_EQ(hr, E_FAIL);
  const PropVariant kept = Query(*reader, Path(kMain, 272), &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(std::get<std::vector<std::uint64_t>>(kept.value).size(), CTiffDirectories::kMaxVectorElements);
}

TEST(ExifMalformed, ATruncatedBlockNeverGivesAWrongValue) {
  for (bool big_endian : {false, true}) {
    const std::vector<BYTE> block = AllTypesBlock(big_endian);
    auto full = CreateExifQueryReader(block.data(), block.size());
    ASSERT_TRUE(full);
    std::size_t readable_before = 0;
    for (std::size_t length = 0; length <= block.size(); ++length) {
      auto reader = CreateExifQueryReader(block.data(), length);
      if (!reader) continue;
      std::size_t readable = 0;
      for (const TypeCase& c : kTypeCases) {
        HRESULT hr = E_FAIL;
        const PropVariant value = Query(*reader, Path(c.dir, c.tag), &hr);
        if (FAILED(hr)) continue;
        ++readable;
        EXPECT_TRUE(value.vt == c.expected.vt && value.value == c.expected.value)
            << c.name << " at length " << length;
      }
      EXPECT_GE(readable, readable_before) << "length " << length;
      readable_before = readable;
    }
    EXPECT_EQ(readable_before, std::size(kTypeCases));
  }
}

// ---- JPEG segments --------------------------------------------------------------------------

TEST(FindJpegExif, ScansSegmentsUpToTheImageData) {
  const std::vector<BYTE> tiff = AllTypesBlock(false);
  const std::vector<BYTE> app1_exif = [&] {
    std::vector<BYTE> s = {0xFF, 0xE1, BYTE((tiff.size() + 8) >> 8), BYTE(tiff.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
    s.insert(s.end(), tiff.begin(), tiff.end());
    return s;
  }();
  const std::vector<BYTE> soi = {0xFF, 0xD8};
  const std::vector<BYTE> app0 = {0xFF, 0xE0, 0x00, 0x04, 'J', 'F'};
  const std::vector<BYTE> app1_xmp = {0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', ':', '/'};
  const std::vector<BYTE> fill = {0xFF, 0xFF};
  const std::vector<BYTE> rst = {0xFF, 0xD0};
  const std::vector<BYTE> sos = {0xFF, 0xDA, 0x00, 0x02};
  const std::vector<BYTE> eoi = {0xFF, 0xD9};
  const std::vector<BYTE> garbage = {0x00, 0x11};
  const std::vector<BYTE> short_length = {0xFF, 0xE0, 0x00, 0x01};
  const std::vector<BYTE> overlong = {0xFF, 0xE0, 0xFF, 0xF0, 1, 2};

  const struct {
    const char* name;
    std::vector<std::vector<BYTE>> parts;
    int exif_part;  // index of the APP1 Exif part expected to be found, -1 for none
  } cases[] = {
      {"after_jfif", {soi, app0, app1_exif, sos}, 2},
      {"after_xmp_app1_and_fill_bytes", {soi, app1_xmp, fill, app1_exif, sos}, 3},
      {"after_restart_marker", {soi, rst, app1_exif, sos}, 2},
      {"after_image_data", {soi, app0, sos, app1_exif}, -1},
      {"after_end", {soi, eoi, app1_exif}, -1},
      {"no_soi", {app0, app1_exif}, -1},
      {"garbage_between_segments", {soi, garbage, app1_exif}, -1},
      {"length_below_two", {soi, short_length, app1_exif}, -1},
      {"segment_past_the_end", {soi, overlong}, -1},
      {"only_soi", {soi}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> jpeg;
    std::size_t expected_offset = 0;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      if (int(i) == c.exif_part) expected_offset = jpeg.size() + 10;
      jpeg.insert(jpeg.end(), c.parts[i].begin(), c.parts[i].end());
    }
    std::size_t offset = 0;
    std::size_t length = 0;
    const bool found = FindJpegExif(jpeg.data(), jpeg.size(), &offset, &length);
    EXPECT_EQ(found, c.exif_part >= 0);
    if (found) {
      EXPECT_EQ(offset, expected_offset);
      EXPECT_EQ(length, tiff.size());
    }
  }
}

TEST(FindJpegExif, ACutFileOffersWhatItHas) {
  std::vector<BYTE> jpeg = WrapInJpeg(AllTypesBlock(true));
  std::size_t full_offset = 0;
  std::size_t full_length = 0;
  ASSERT_TRUE(FindJpegExif(jpeg.data(), jpeg.size(), &full_offset, &full_length));
  for (std::size_t cut = 0; cut < jpeg.size(); ++cut) {
    std::size_t offset = 0;
    std::size_t length = 0;
    if (FindJpegExif(jpeg.data(), cut, &offset, &length)) {
      EXPECT_EQ(offset, full_offset);
      EXPECT_LE(offset + length, cut);
    }
  }
}

TEST(FindJpegOrientationTag, WritingAtTheOffsetChangesTheTag) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "MM" : "II");
    TiffBuilder b(big_endian);
    b.Ascii(kMain, 271, "Some maker").Field(kMain, 274, kShort, {1}).Field(kExif, 34855, kShort, {200});
    std::vector<BYTE> jpeg = WrapInJpeg(b.Build());
    std::size_t at = 0;
    bool order = !big_endian;
    ASSERT_TRUE(FindJpegOrientationTag(jpeg.data(), jpeg.size(), &at, &order));
    EXPECT_EQ(order, big_endian);
    ASSERT_LE(at + 2, jpeg.size());
    jpeg[at + (big_endian ? 1 : 0)] = 6;
    std::size_t offset = 0;
    std::size_t length = 0;
    ASSERT_TRUE(FindJpegExif(jpeg.data(), jpeg.size(), &offset, &length));
    auto reader = CreateExifQueryReader(jpeg.data() + offset, length);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(Query(*reader, Path(kMain, 274)).value == PropVariant::UI2(6).value);
  }
}

TEST(FindJpegOrientationTag, OnlyAShortInIfd0Counts) {
  const struct {
    const char* name;
    std::vector<BYTE> tiff;
  } cases[] = {
      {"absent", TiffBuilder(false).Field(kMain, 271, kShort, {1}).Build()},
      {"long", TiffBuilder(false).Field(kMain, 274, kLong, {6}).Build()},
      {"in_exif_only", TiffBuilder(true).Field(kExif, 274, kShort, {6}).Build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> jpeg = WrapInJpeg(c.tiff);
    std::size_t at = 0;
    bool order = false;
    EXPECT_FALSE(FindJpegOrientationTag(jpeg.data(), jpeg.size(), &at, &order));
  }
  const BYTE not_jpeg[] = {'I', 'I', 42, 0};
  std::size_t at = 0;
  bool order = false;
  EXPECT_FALSE(FindJpegOrientationTag(not_jpeg, sizeof not_jpeg, &at, &order));
}

// ---- Real files -----------------------------------------------------------------------------

// Every JPEG and TIFF of the manifest with a stated EXIF orientation, read as a JPEG's APP1 or as a
// whole TIFF file; the JPEGs' in-place offset must hold the same value.
TEST(ExifRealFiles, OrientationOfTheTestPictures) {
  int checked = 0;
  for (const auto& [path, orientation] : ManifestOrientations()) {
    const bool jpeg = path.endsWith(QLatin1String(".jpg"));
    const bool tiff = path.endsWith(QLatin1String(".tif"));
    const bool folder = path.startsWith(QLatin1String("orientation/")) || path.startsWith(QLatin1String("exif/"));
    if (!(jpeg || tiff) || !folder || orientation.isEmpty()) continue;
    SCOPED_TRACE(path.toStdString());
    const QByteArray data = ReadFile(test_env::TestData(path));
    ASSERT_FALSE(data.isEmpty());
    std::size_t offset = 0;
    std::size_t length = std::size_t(data.size());
    if (jpeg) {
      ASSERT_TRUE(FindJpegExif(Bytes(data), std::size_t(data.size()), &offset, &length));
    }
    auto reader = CreateExifQueryReader(Bytes(data) + offset, length);
    ASSERT_TRUE(reader);
    const PropVariant value = Query(*reader, "/ifd/{ushort=274}");
    ASSERT_EQ(value.vt, VT_UI2);
    EXPECT_EQ(std::get<std::uint64_t>(value.value), orientation.toULongLong());
    if (jpeg) {
      std::size_t at = 0;
      bool big_endian = false;
      ASSERT_TRUE(FindJpegOrientationTag(Bytes(data), std::size_t(data.size()), &at, &big_endian));
      const BYTE* p = Bytes(data) + at;
      EXPECT_EQ(big_endian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]), orientation.toInt());
    }
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

}  // namespace
