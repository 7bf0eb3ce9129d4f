// A TIFF's metadata comes from its directories wherever they lie in the file: a large file whose
// directory follows the pixels keeps its orientation, and opening it reads the directories, not
// the file.
#include "common/test_env.h"
#include "imaging/exif_reader.h"
#include "imaging/factory.h"
#include "imaging/tiff_ifd.h"
#include "imaging_test_util.h"
#include "tiff_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

// Bytes this process has read through read(2) and its relatives so far (Linux).
qint64 BytesReadSoFar() {
  QFile io("/proc/self/io");
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  }
  return -1;
}

// An RGB TIFF written strip by strip, so that libtiff puts the directory after the pixels.
bool WriteTiff(const QString& path, uint32_t width, uint32_t height, uint16_t orientation) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_SOFTWARE, "vistra test");
  std::vector<uint8_t> row(std::size_t(width) * 3);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(x + y);
    ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

quint32 FirstDirectoryOffset(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = f.read(8);
  if (head.size() < 8 || !head.startsWith("II")) return 0;
  const auto* p = reinterpret_cast<const uchar*>(head.constData()) + 4;
  return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

MetadataQueryReaderPtr MetadataOf(const QString& path) {
  BitmapDecoderPtr decoder;
  BitmapFrameDecodePtr frame;
  MetadataQueryReaderPtr reader;
  if (FAILED(ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetMetadataQueryReader(&reader))) {
    return nullptr;
  }
  return reader;
}

std::uint64_t Orientation(IMetadataQueryReader& reader) {
  PropVariant value;
  if (FAILED(reader.GetMetadataByName("/app1/ifd/{ushort=274}", &value)) || value.vt != VT_UI2) return 0;
  return std::get<std::uint64_t>(value.value);
}

TEST(TiffMetadata, OrientationOfADirectoryAfterThePixels) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    uint32_t width, height;
  };
  // The large one puts its directory past 64 MB: about 69 MB of pixels.
  for (const Case& c : {Case{"100 x 80", 100, 80}, Case{"4800 x 4800", 4800, 4800}}) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString("late_%1.tif").arg(c.width));
    ASSERT_TRUE(WriteTiff(path, c.width, c.height, ORIENTATION_RIGHTTOP));
    const qint64 file_size = QFileInfo(path).size();
    // The layout under test: pixels first, directory at the end.
    ASSERT_GT(qint64(FirstDirectoryOffset(path)), file_size - 4096);

    const qint64 before = BytesReadSoFar();
    auto reader = MetadataOf(path);
    const qint64 read = BytesReadSoFar() - before;
    ASSERT_TRUE(reader);
    EXPECT_EQ(Orientation(*reader), 6u);
    PropVariant software;
    ASSERT_TRUE(SUCCEEDED(reader->GetMetadataByName("/ifd/{ushort=305}", &software)));
    EXPECT_EQ(std::get<std::string>(software.value), "vistra test");
    RecordProperty(QString("bytes_read_%1").arg(c.width).toStdString(), read);
    if (before >= 0 && file_size > (qint64(64) << 20)) {
      // Opening and the metadata read only the header, the directory and its values.
      EXPECT_LT(read, qint64(1) << 20) << "of " << file_size;
    }
  }
}

// Baseline TIFF, EXIF, GPS and DNG tag ranges: every tag the test pictures use.
const std::vector<int>& Tags() {
  static const std::vector<int> tags = [] {
    std::vector<int> t;
    for (auto [first, last] : {std::pair{0, 1100}, {18240, 18260}, {32780, 34999}, {36860, 37600},
                               {40960, 42100}, {50700, 51200}}) {
      for (int tag = first; tag <= last; ++tag) t.push_back(tag);
    }
    return t;
  }();
  return tags;
}

// Answers of two readers agree on every tag of the ranges above; the number of tags answered.
int ExpectSameAnswers(IMetadataQueryReader& expected, IMetadataQueryReader& gathered) {
  int answered = 0;
  for (const char* dir : {"/app1/ifd/", "/app1/ifd/exif/", "/app1/ifd/gps/", "/app1/thumb/"}) {
    for (int tag : Tags()) {
      const std::string name = std::string(dir) + "{ushort=" + std::to_string(tag) + "}";
      PropVariant a, b;
      const HRESULT ha = expected.GetMetadataByName(name, &a);
      const HRESULT hb = gathered.GetMetadataByName(name, &b);
      if (FAILED(ha) && FAILED(hb)) continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(SUCCEEDED(ha), SUCCEEDED(hb));
      EXPECT_EQ(a.vt, b.vt);
      EXPECT_TRUE(a.value == b.value);
      ++answered;
    }
  }
  return answered;
}

// Every value of the test TIFFs reads the same through the decoder as from the whole file.
TEST(TiffMetadata, DirectoriesGatheredFromTheFileMatchTheWholeFile) {
  int checked = 0;
  QDirIterator it(test_env::TestData(""), {"*.tif", "*.tiff"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains("/broken/")) continue;
    SCOPED_TRACE(path.toStdString());
    const QByteArray whole = ReadFile(path);
    auto expected = CreateExifQueryReader(reinterpret_cast<const BYTE*>(whole.constData()), std::size_t(whole.size()));
    if (!expected) continue;
    auto gathered = MetadataOf(path);
    ASSERT_TRUE(gathered);
    checked += ExpectSameAnswers(*expected, *gathered);
  }
  EXPECT_GT(checked, 50);
}

// Crafted structures, well formed and not, gathered from a "file" that is the structure followed
// by a long run of pixel bytes: the gathered block answers as the whole one does, and the
// gatherer reads only what the directories name.
TEST(TiffMetadata, GatheredBlocksAnswerAsTheWholeStructureDoes) {
  using namespace test_tiff;
  struct Case {
    const char* name;
    std::vector<BYTE> tiff;
    int answered;  // tags the whole structure answers
  };
  std::vector<Case> cases;
  for (bool big : {false, true}) {
    TiffBuilder full(big);
    full.Field(kMain, 274, kShort, {6})
        .Ascii(kMain, 271, std::string("Maker of a long name\0", 21))
        .Field(kMain, 282, kRational, {Rat(300, 1)})
        .Field(kExif, 33434, kRational, {Rat(1, 250)})
        .Blob(kExif, 37500, std::string(3000, 'n'))
        .Field(kGps, 2, kRational, {Rat(52, 1), Rat(31, 1), Rat(1200, 100)})
        .Field(kThumb, 513, kLong, {1234});
    cases.push_back({big ? "every directory, big-endian" : "every directory", full.Build(), 9});
  }
  TiffBuilder loop(false);
  loop.Field(kMain, 274, kShort, {3}).Raw(kMain, 34665, kLong, 1, 8).NextOfMain(8);
  cases.push_back({"EXIF and IFD1 pointing back at IFD0", loop.Build(), 2});
  TiffBuilder nowhere(false);
  nowhere.Field(kMain, 274, kShort, {8})
      .Raw(kMain, 34853, kLong, 1, 0x7FFFFFF0)
      .Raw(kMain, 271, kAscii, 40, 0x7FFFFFF0)
      .Raw(kMain, 305, 99, 1, 0)
      .NextOfMain(0x7FFFFFF0);
  cases.push_back({"pointers and values past the end, an unknown type", nowhere.Build(), 2});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> file = c.tiff;
    file.resize(file.size() + (1u << 20), 0xAB);
    std::uint64_t bytes_read = 0;
    const TiffReadAt read_at = [&](std::uint64_t offset, void* data, std::size_t size) {
      if (offset > file.size() || size > file.size() - offset) return false;
      std::memcpy(data, file.data() + offset, size);
      bytes_read += size;
      return true;
    };
    const std::vector<BYTE> block = GatherTiffMetadata(read_at, file.size(), std::size_t(16) << 20);
    EXPECT_LE(bytes_read, c.tiff.size());
    auto expected = CreateExifQueryReader(file.data(), file.size());
    auto gathered = CreateExifQueryReader(block.data(), block.size());
    ASSERT_TRUE(expected && gathered);
    EXPECT_EQ(ExpectSameAnswers(*expected, *gathered), c.answered);
  }
}

}  // namespace
