// Runs the built vistra-inspect the way a user or a script does.
#include "common/test_env.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct InspectRun {
  int exit_code = -1;
  QStringList lines;
};

InspectRun Inspect(const QStringList& arguments) {
  QProcess process;
  process.start(test_env::BinDir() + QStringLiteral("/vistra-inspect"), arguments);
  InspectRun run;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.exit_code = process.exitCode();
  run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return run;
}

const QStringList kKeys = {"decoder", "container", "codec", "frames", "width", "height", "orientation", "animated", "icc",
                           "date_taken", "gps", "resolution", "maker", "model", "lens", "fnumber",
                           "max_aperture", "exposure_time", "iso", "focal_length", "metering", "flash",
                           "white_balance", "exposure_program"};

QMap<QString, QString> Values(const InspectRun& run) {
  QMap<QString, QString> values;
  for (const QString& line : run.lines) {
    const int colon = line.indexOf(QStringLiteral(": "));
    values.insert(line.left(colon < 0 ? line.size() - 1 : colon), colon < 0 ? QString() : line.mid(colon + 2));
  }
  return values;
}

TEST(InspectToolTest, PrintsEveryKeyInOrderWithTheLoadersValues) {
  const struct {
    const char* file;
    int exit_code;
    std::vector<std::pair<const char*, const char*>> expected;
  } cases[] = {
      {"exif/canon_40d.jpg", 0,
       {{"decoder", "imaging"}, {"container", "jpeg"}, {"frames", "1"}, {"width", "100"}, {"height", "68"},
        {"orientation", "1"}, {"animated", "false"}, {"maker", "Canon"}, {"model", "Canon EOS 40D"},
        {"date_taken", "2008:05:30 15:56:01"}, {"gps", ""}}},
      {"orientation/Landscape_6.jpg", 0, {{"width", "1800"}, {"height", "1200"}, {"orientation", "6"}}},
      {"anim/gif_loop3.gif", 0, {{"container", "gif"}, {"frames", "10"}, {"animated", "true"}}},
      {"broken/png/broken_80b.png", 1, {{"decoder", "none"}, {"width", "0"}, {"icc", "0"}}},
      {"other/heif/stonehenge_exif_gps.heic", 0,
       {{"decoder", "imaging"}, {"container", "heif"}, {"codec", "libheif"}, {"width", "300"}, {"height", "200"},
        {"maker", "NIKON CORPORATION"}, {"date_taken", "2015:07:16 15:38:54"}}},
      {"icc/display_p3_iphone.heic", 0, {{"container", "heif"}, {"model", "iPhone 11 Pro"}, {"orientation", "1"}}},
      {"orientation/avif_irot1_imir0.avif", 0,
       {{"decoder", "imaging"}, {"container", "avif"}, {"codec", "libavif"}, {"width", "640"}, {"height", "427"}}},
      {"anim/avif_star_animated.avifs", 0, {{"container", "avif"}, {"frames", "5"}, {"animated", "true"}}},
      {"anim/jxl_animation_spline.jxl", 0,
       {{"container", "jxl"}, {"codec", "libjxl"}, {"frames", "60"}, {"animated", "true"}}},
      {"other/jxl/oriented_brg.jxl", 0, {{"width", "606"}, {"height", "500"}, {"orientation", "1"}}},
      {"broken/heif/issue_1793_poc.heic", 1, {{"width", "0"}}},
      {"other/raw/canon_r6_pruned.cr3", 0,
       {{"decoder", "imaging"}, {"container", "raw"}, {"codec", "libraw"}, {"width", "3408"}, {"model", "Canon EOS R6"}}},
      {"anim/apng_blend_op_over.png", 0,
       {{"decoder", "imaging"}, {"container", "apng"}, {"codec", "libpng"}, {"animated", "true"}}},
  };
  for (const auto& c : cases) {
    const InspectRun run = Inspect({test_env::TestData(c.file)});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.file;
    QStringList keys;
    for (const QString& line : run.lines) keys << line.section(QStringLiteral(": "), 0, 0).remove(QLatin1Char(':'));
    EXPECT_EQ(keys, kKeys) << c.file;
    const auto values = Values(run);
    for (const auto& [key, value] : c.expected) EXPECT_EQ(values.value(key), QString::fromUtf8(value)) << c.file << " " << key;
  }
  const InspectRun icc = Inspect({test_env::TestData("icc/adobe_rgb_canon_eos_7d.jpg")});
  EXPECT_GT(Values(icc).value("icc").toInt(), 0);
}

TEST(InspectToolTest, RendersToAPngOrSaysWhyNot) {
  const QString out = test_env::HomeDir() + QStringLiteral("/inspect-out.png");
  const QString photo = test_env::TestData("orientation/Landscape_6.jpg");
  InspectRun run = Inspect({"--render", "300x400", photo, out});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(QImage(out).size(), QSize(300, 400));

  QFile::remove(out);
  run = Inspect({"--render", "60x40", "--no-icc", test_env::TestData("icc/adobe_rgb_canon_eos_7d.jpg"), out});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(QImage(out).size(), QSize(60, 40));

  EXPECT_EQ(Inspect({"--render", "0x40", photo, out}).exit_code, 2);
  EXPECT_EQ(Inspect({"--render", "axb", photo, out}).exit_code, 2);
  EXPECT_EQ(Inspect({"--render", "10x10", photo}).exit_code, 2);
  EXPECT_EQ(Inspect({}).exit_code, 2);
  EXPECT_EQ(Inspect({"--render", "10x10", test_env::TestData("broken/gif/its_10_bytes.gif"), out}).exit_code, 1);
  EXPECT_EQ(Inspect({"--render", "10x10", photo, test_env::HomeDir() + "/no/such/folder/x.png"}).exit_code, 1);
}

}  // namespace
