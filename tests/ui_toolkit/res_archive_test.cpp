/*
 * Tests loading of the resource archive from bytes and from files, and the process-wide resource
 * folder that serves layouts and pictures. Each test builds a zip in memory with MakeZip, then
 * either loads it into a CResArchive or writes it as res.zip in a ResourceFolder, and checks which
 * reads succeed. Every damaged input is expected to leave the archive empty and the folder
 * refused. Tests that change the resource folder set it back to the default at their end, because
 * later tests share that setting.
 */
#include "ui_toolkit/res_archive.h"

#include "common/test_env.h"
#include "toolkit_test_util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using toolkit_test::MakeZip;

namespace {

// Returns 200 lines of about 4.3 KB in total. Each line has 19 fixed characters plus a number of
// one to three digits, and the digits add up to 10 + 180 + 300 = 490, so the size is 3800 + 490 =
// 4290 bytes.
QByteArray Payload() {
  QByteArray text;
  for (int i = 0; i < 200; ++i) text += "<widget name=\"w" + QByteArray::number(i) + "\"/>\n";
  return text;
}

// Two entries, one of them in a subdirectory, so lookups are checked against the full stored path.
QByteArray GoodZip() {
  return MakeZip({{QStringLiteral("a.xml"), Payload()}, {QStringLiteral("sub/b.xml"), QByteArray("bee")}});
}

// The offset of the first entry's data: after the 30-byte local header, its name and extra field.
qsizetype FirstDataOffset(const QByteArray& zip) {
  // Reads a little-endian 16-bit field. Each byte is cast to unsigned char first so that bytes of
  // 0x80 and above do not sign-extend into the result.
  auto u16 = [&](int at) { return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8; };
  // Offsets 26 and 28 hold the name length and the extra-field length. For "a.xml" with no extra
  // field, the result is 30 + 5 + 0 = 35.
  return 30 + u16(26) + u16(28);
}

TEST(ResArchiveTest, ReadsEveryEntryOfAGoodArchive) {
  ui_toolkit::CResArchive archive;
  ASSERT_TRUE(archive.LoadFromData(GoodZip()));
  QByteArray bytes;
  ASSERT_TRUE(archive.Read(QStringLiteral("a.xml"), &bytes));
  EXPECT_EQ(bytes, Payload());
  ASSERT_TRUE(archive.Read(QStringLiteral("sub/b.xml"), &bytes));
  EXPECT_EQ(bytes, QByteArray("bee"));
  EXPECT_FALSE(archive.Read(QStringLiteral("c.xml"), &bytes));
}

// A damaged archive is no archive at all: nothing of it is used.
TEST(ResArchiveTest, DamagedArchiveCountsAsMissing) {
  const QByteArray good = GoodZip();
  // The cut-off cases and the byte flips below need an archive long enough that half of it, and
  // the offsets they use, fall inside real data.
  ASSERT_GT(good.size(), 100);
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  QByteArray flipped = good;
  // XORs the byte four places into the first entry's stored data. This changes the content while
  // every header and size stays as written.
  flipped[FirstDataOffset(good) + 4] = static_cast<char>(flipped[FirstDataOffset(good) + 4] ^ 0x5A);
  QByteArray bad_directory = good;
  // The last central directory record belongs to the second entry. One of its fields is altered so
  // that it no longer agrees with the local header and the data.
  bad_directory[good.lastIndexOf("PK\x01\x02") + 20] ^= 0x11;  // compressed size in the directory
  const Case cases[] = {
      {"empty file", QByteArray()},
      {"not a zip", QByteArray("this is plain text, not an archive").repeated(10)},
      {"cut in half", good.left(good.size() / 2)},
      {"last byte missing", good.left(good.size() - 1)},
      {"directory missing", good.left(good.lastIndexOf("PK\x01\x02"))},
      {"a flipped byte in the compressed data", flipped},
      {"a size in the directory that does not match", bad_directory},
  };
  // Each case is checked three ways: as a direct load, as the folder's res.zip, and through the
  // global reader.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_toolkit::CResArchive archive;
    EXPECT_FALSE(archive.LoadFromData(c.bytes));
    EXPECT_TRUE(archive.IsEmpty());
    // The damaged bytes are written as res.zip, so SetResourceFolder must refuse a folder whose
    // archive fails to load, not only a folder with no archive.
    toolkit_test::ResourceFolder folder(c.bytes);
    EXPECT_FALSE(ui_toolkit::SetResourceFolder(folder.Path()));
    // With a null output pointer the call is expected to report failure, because nothing from the
    // refused folder may be in use.
    EXPECT_FALSE(ui_toolkit::ReadResource(QStringLiteral("a.xml"), nullptr));
  }
}

TEST(ResArchiveTest, ResourceFolderNeedsTheFolderAndItsArchive) {
  QTemporaryDir empty;
  // Both an existing folder without res.zip and a path that does not exist are refused.
  EXPECT_FALSE(ui_toolkit::SetResourceFolder(empty.path()));
  EXPECT_FALSE(ui_toolkit::SetResourceFolder(empty.path() + QStringLiteral("/nowhere")));
  toolkit_test::ResourceFolder folder(GoodZip());
  EXPECT_TRUE(ui_toolkit::SetResourceFolder(folder.Path()));
  // The stored folder gains a trailing slash, so entry names can be appended to it directly.
  EXPECT_EQ(ui_toolkit::ResourceFolder(), folder.Path() + QStringLiteral("/"));
  EXPECT_TRUE(ui_toolkit::ReadResource(QStringLiteral("sub/b.xml"), nullptr));
  // Restores the shared setting so that later tests start from the default folder.
  ui_toolkit::SetResourceFolder(ui_toolkit::DefaultResourceFolder());
}

// The archive the build packs holds the layouts under the names the windows ask for.
TEST(ResArchiveTest, BuiltArchiveHoldsTheLayouts) {
  ui_toolkit::CResArchive archive;
  // Reads the archive the build produced under test_env::BinDir(). The test fails if that file is
  // absent.
  ASSERT_TRUE(archive.Load(test_env::BinDir() + QStringLiteral("/resources/res.zip")));
  for (const char* name : {"about.xml", "modifysize.xml", "mousewheel.xml", "deltip.xml", "convert_box.xml",
                           "listwnd.xml", "default.xml"}) {
    SCOPED_TRACE(name);
    QByteArray bytes;
    ASSERT_TRUE(archive.Read(QString::fromLatin1(name), &bytes));
    // Each entry must start with an XML declaration, so an empty or truncated entry under the
    // right name still fails.
    EXPECT_TRUE(bytes.startsWith("<?xml"));
  }
}

TEST(ResArchiveTest, PicturesComeFromTheArchiveOrTheFolderWithTheirDoubleSizeVariant) {
  QImage one(4, 4, QImage::Format_ARGB32);
  one.fill(Qt::red);
  QImage two(8, 8, QImage::Format_ARGB32);
  two.fill(Qt::blue);
  auto png = [](const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  };
  toolkit_test::ResourceFolder folder(
      MakeZip({{QStringLiteral("p.png"), png(one)}, {QStringLiteral("p@2x.png"), png(two)}}));
  // The image is refilled green after its red bytes were encoded. It is then saved straight into
  // the folder, outside res.zip.
  one.fill(Qt::green);
  ASSERT_TRUE(one.save(folder.Path() + QStringLiteral("/skin_only.png")));
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(folder.Path()));

  const QPixmap at1 = ui_toolkit::LoadPicture(QStringLiteral("p.png"), 1.0);
  EXPECT_EQ(at1.toImage().pixelColor(0, 0), QColor(Qt::red));
  const QPixmap at2 = ui_toolkit::LoadPicture(QStringLiteral("p.png"), 2.0);
  EXPECT_EQ(at2.toImage().pixelColor(0, 0), QColor(Qt::blue));
  // Ratio 2 selects the @2x entry and tags it with ratio 2, so its 8x8 device pixels measure 8 / 2
  // = 4 logical pixels each way, the same as the 1x picture.
  EXPECT_EQ(at2.devicePixelRatio(), 2.0);
  EXPECT_EQ(at2.deviceIndependentSize(), QSizeF(4, 4));
  // A picture that exists only as a loose file still loads at ratio 2, even though it has no @2x
  // variant.
  const QPixmap skin = ui_toolkit::LoadPicture(QStringLiteral("skin_only.png"), 2.0);
  EXPECT_EQ(skin.toImage().pixelColor(0, 0), QColor(Qt::green));
  // A name that climbs out of the folder with ".." is expected to give a null pixmap, just like a
  // name that is found nowhere.
  EXPECT_TRUE(ui_toolkit::LoadPicture(QStringLiteral("../outside.png"), 1.0).isNull());
  EXPECT_TRUE(ui_toolkit::LoadPicture(QStringLiteral("none.png"), 1.0).isNull());
  ui_toolkit::SetResourceFolder(ui_toolkit::DefaultResourceFolder());
}

}  // namespace
