// Every real-world picture of the shared test set either decodes to the size the manifest lists or,
// where the file is broken or not one of our formats, fails cleanly.
#include "common/test_env.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_test;

namespace {

enum class Expect { Decodes, MayFail, Refused };

struct ManifestCase {
  QString path;
  int width = 0;
  int height = 0;
  Expect expect = Expect::Decodes;
};

Expect Classify(const QString& path, const QString& ext, bool has_size) {
  static const QStringList ours = {"jpg",  "jpeg", "png",  "gif",   "tif", "tiff", "webp", "bmp", "ico",
                                   "cur",  "heic", "heif", "avif", "avifs", "jxl", "cr3",  "dng"};
  if (!ours.contains(ext)) return Expect::Refused;
  // Broken files, the corrupt PngSuite members and the questionable BMP set may go either way.
  if (path.startsWith("broken/") || path.startsWith("png/x") || path.startsWith("other/bmp/q/") || !has_size) {
    return Expect::MayFail;
  }
  return Expect::Decodes;
}

std::vector<ManifestCase> LoadManifest() {
  std::vector<ManifestCase> cases;
  QFile file(test_env::TestData("MANIFEST.tsv"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return cases;
  QTextStream in(&file);
  const QStringList header = in.readLine().split('\t');
  const int size_col = int(header.indexOf("pixel_size"));
  const int expected_col = int(header.indexOf("expected"));
  static const QRegularExpression size_re("^(\\d+)x(\\d+)$");
  while (!in.atEnd()) {
    const QStringList cols = in.readLine().split('\t');
    if (cols.size() <= size_col) continue;
    ManifestCase c;
    c.path = cols[0];
    const auto m = size_re.match(cols[size_col]);
    const bool has_size = m.hasMatch() && m.captured(1).toLongLong() > 0 && m.captured(2).toLongLong() > 0;
    if (has_size) {
      c.width = m.captured(1).toInt();
      c.height = m.captured(2).toInt();
      // AVIF and JPEG XL pictures come out turned by their container (irot, codestream orientation),
      // while the listed size is the stored one.
      const QString expected = expected_col >= 0 && expected_col < cols.size() ? cols[expected_col] : QString();
      static const QRegularExpression turned("irot \\(Rotation\\) : [13]\\b|jxl_orientation=[5-8]\\b");
      if (expected.contains(turned)) std::swap(c.width, c.height);
    }
    c.expect = Classify(c.path, c.path.section('.', -1).toLower(), has_size);
    cases.push_back(c);
  }
  return cases;
}

TEST(DecoderManifest, EveryPictureDecodesToItsSizeOrFailsCleanly) {
  const auto cases = LoadManifest();
  ASSERT_GT(cases.size(), 300u) << "manifest not found";
  int decoded = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    HRESULT hr = S_OK;
    const QImage image = DecodeBgra(test_env::TestData(c.path), 0, &hr);
    switch (c.expect) {
      case Expect::Decodes:
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        ++decoded;
        break;
      case Expect::MayFail:
        if (SUCCEEDED(hr)) {
          EXPECT_FALSE(image.isNull());
          if (c.width > 0 && !c.path.startsWith("other/bmp/q/")) {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
          }
        } else {
          EXPECT_TRUE(image.isNull());
        }
        break;
      case Expect::Refused:
        EXPECT_TRUE(FAILED(hr));
        break;
    }
  }
  EXPECT_GT(decoded, 250);
}

// Each member is present and read whole, so that its failure comes from what is broken in it; a
// sound member of the same suite beside them shows that the path decodes at all.
TEST(DecoderManifest, CorruptPngSuiteMembersFail) {
  const struct {
    const char* name;
    bool decodes;
  } cases[] = {{"basn0g08.png", true},  {"xc1n0g08.png", false}, {"xc9n2c08.png", false}, {"xcrn0g04.png", false},
               {"xcsn0g01.png", false}, {"xd0n2c08.png", false}, {"xd3n2c08.png", false}, {"xd9n2c08.png", false},
               {"xdtn0g01.png", false}, {"xhdn0g08.png", false}, {"xlfn0g04.png", false}, {"xs1n0g01.png", false},
               {"xs2n0g01.png", false}, {"xs4n0g01.png", false}, {"xs7n0g01.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = test_env::TestData(QString("png/") + c.name);
    ASSERT_FALSE(test_env::ReadAll(path).isEmpty()) << "missing from the test data: " << path.toStdString();
    HRESULT hr = S_OK;
    const QImage image = DecodeBgra(path, 0, &hr);
    EXPECT_EQ(SUCCEEDED(hr), c.decodes) << std::hex << hr;
    EXPECT_EQ(image.isNull(), !c.decodes);
  }
}

}  // namespace
