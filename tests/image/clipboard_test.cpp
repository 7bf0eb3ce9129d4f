/*
 * Checks what copying a picture puts on the clipboard. The picture itself is always offered; a
 * file reference and a copy marker are offered only while the file still exists. A too-large
 * picture reports a failure and leaves the clipboard alone, and another X client can read what
 * this process offers. For the last check, this same test binary runs again under xvfb-run, with
 * its hidden DISABLED_ test acting as clipboard owner, while xclip reads the offered targets. The
 * two processes coordinate through a ready file and a stop file.
 */
#include "basic_lib/clipboard.h"
#include "image/effect_clipboard.h"
#include "image/obj_image.h"
#include "image/wic_image_loader.h"
#include "imaging/factory.h"
#include "common/test_env.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// 2 x 2 straight BGRA: blue, green / red, half-transparent white.
std::shared_ptr<CWICImageLoader> SmallLoader() {
  const BYTE pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  imaging::BitmapPtr bitmap;
  // Rows are 8 bytes (2 pixels of 4 bytes) over a 16-byte buffer. EXPECT is used rather than
  // ASSERT because this helper returns a value.
  EXPECT_EQ(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(2, 2, imaging::PixelFormat::BGRA32, 8,
                                                                         16, pixels, &bitmap),
            S_OK);
  return std::make_shared<CWICImageLoader>(bitmap, nullptr);
}

void ExpectSmallPicture(QImage image) {
  ASSERT_FALSE(image.isNull());
  // Converting to non-premultiplied ARGB32 makes pixel() return straight values whatever format
  // the clipboard handed back.
  image = image.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(2, 2));
  EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 255, 255));
  EXPECT_EQ(image.pixel(1, 0), qRgba(0, 255, 0, 255));
  EXPECT_EQ(image.pixel(0, 1), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.pixel(1, 1), qRgba(255, 255, 255, 128));  // straight alpha, not premultiplied
}

// The file holds a single byte; only its existence and path matter to the clipboard code.
QString MakeFile(const QString& name) {
  const QString path = test_env::HomeDir() + "/" + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  return path;
}

TEST(ClipboardTest, PlacesThePictureAndAnExistingFileAsCopy) {
  const QString existing = MakeFile("copied picture.png");
  const struct { QString path; bool file_offered; } cases[] = {
      {existing, true},
      {test_env::HomeDir() + "/gone.png", false},  // moved or deleted meanwhile: the picture only
      {QString(), false},
  };
  for (const auto& c : cases) {
    // Replacing the clipboard with text before each case ensures that any picture found afterwards
    // comes from this case's copy.
    QGuiApplication::clipboard()->setText("before");
    ASSERT_TRUE(SmallLoader()->CopyToClipboard(c.path)) << c.path.toStdString();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ExpectSmallPicture(qvariant_cast<QImage>(data->imageData()));
    // An empty path or a vanished file gives the picture alone: no URL list and no copy marker.
    EXPECT_EQ(data->hasUrls(), c.file_offered);
    EXPECT_EQ(data->hasFormat(clipboard::kCopiedFilesType), c.file_offered);
    if (c.file_offered) {
      const QUrl url = QUrl::fromLocalFile(c.path);
      EXPECT_EQ(data->urls(), QList<QUrl>{url});
      // The marker is "copy", a newline, then the percent-encoded URL, so "copied picture.png"
      // appears with its space written as %20.
      EXPECT_EQ(data->data(clipboard::kCopiedFilesType), "copy\n" + url.toEncoded());
    }
  }
}

TEST(ClipboardTest, TooLargeAPictureShowsTheFailureAndLeavesTheClipboard) {
  QString caption, text;
  // The reporter captures the caption and text instead of showing them.
  FCEffectCopyToClipboard::SetFailureReporter([&](const QString& c, const QString& t) {
    caption = c;
    text = t;
  });
  QGuiApplication::clipboard()->setText("before");
  FCObjImage image;
  ASSERT_TRUE(image.Create(64, -64, 32));
  FCEffectCopyToClipboard effect(QString{});
  // 1000 bytes is far below the 16384 bytes that a 64 x 64 picture at 32 bits holds.
  effect.SetMaxBytes(1000);
  RunEffect(image, effect);
  // Reset before the checks, so a failing assertion cannot leave a reporter that refers to this
  // test's locals.
  FCEffectCopyToClipboard::SetFailureReporter(nullptr);
  EXPECT_FALSE(effect.Placed());
  EXPECT_TRUE(caption.startsWith(QStringLiteral("错误码 : "))) << caption.toStdString();
  EXPECT_EQ(text, FCEffectCopyToClipboard::FailureText());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

// Run as a child under Xvfb by the test below (hidden, so that it is no test of its own): owns the
// clipboard until told to stop.
TEST(ClipboardOwnerProcess, DISABLED_HoldsTheClipboardForAnotherProcess) {
  const QString file = qEnvironmentVariable("VISTRA_CLIPBOARD_FILE");
  const QString ready = qEnvironmentVariable("VISTRA_CLIPBOARD_READY");
  // Both variables are set only by the xvfb-run test below, so a normal run skips this test.
  if (file.isEmpty() || ready.isEmpty()) GTEST_SKIP() << "runs only as the clipboard owner of the Xvfb test";
  ASSERT_TRUE(SmallLoader()->CopyToClipboard(file));
  // The ready file is created only after the clipboard is owned, and the script waits for it
  // before calling xclip.
  QFile(ready).open(QIODevice::WriteOnly);
  QEventLoop loop;
  QTimer poll;
  // Polls every 50 ms for the stop file that the script touches after its last xclip read. The 60
  // s timer ends the loop if that file never comes.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QFileInfo::exists(ready + ".stop")) loop.quit();
  });
  poll.start(50);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(ClipboardTest, AnotherProcessReadsPictureUriListAndCopyMarker) {
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  const QString xclip = QStandardPaths::findExecutable("xclip");
  // Both come with the test tools (scripts/install-deps.sh): missing, the test has nothing to show.
  ASSERT_FALSE(xvfb.isEmpty() || xclip.isEmpty()) << "xvfb-run or xclip is not installed";

  const QString dir = test_env::HomeDir() + "/xclip";
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString file = MakeFile("shared photo.jpg");
  // The owner runs in the background. The script waits up to 300 x 0.1 s for the ready file, saves
  // each target into a file named with "/" replaced by "_", then lets the owner go and waits for
  // it to exit.
  const char* script = R"sh(
    QT_QPA_PLATFORM=xcb "$OWNER" --gtest_also_run_disabled_tests --gtest_filter=ClipboardOwnerProcess.* >"$OUT/owner.log" 2>&1 &
    pid=$!
    i=0; while [ ! -f "$VISTRA_CLIPBOARD_READY" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
    for t in TARGETS image/png text/uri-list x-special/gnome-copied-files; do
      xclip -o -selection clipboard -t "$t" >"$OUT/$(echo "$t" | tr / _)" 2>>"$OUT/xclip.err"
    done
    touch "$VISTRA_CLIPBOARD_READY.stop"; wait $pid)sh";
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OWNER", QCoreApplication::applicationFilePath());
  env.insert("OUT", dir);
  env.insert("VISTRA_CLIPBOARD_FILE", file);
  env.insert("VISTRA_CLIPBOARD_READY", dir + "/ready");
  process.setProcessEnvironment(env);
  // -a makes xvfb-run pick a free display, so this test does not clash with another server.
  process.start(xvfb, {"-a", "sh", "-c", script});
  ASSERT_TRUE(process.waitForFinished(120000));
  auto read = [&](const QString& name) {
    QFile f(dir + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Without the ready file the owner never took the clipboard, so its log is the useful output.
  ASSERT_TRUE(QFileInfo::exists(dir + "/ready")) << read("owner.log").toStdString();

  const QByteArray targets = read("TARGETS");
  EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
  EXPECT_TRUE(targets.contains("text/uri-list")) << targets.toStdString();
  ExpectSmallPicture(QImage::fromData(read("image_png"), "PNG"));
  const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
  EXPECT_EQ(read("text_uri-list").trimmed(), uri);
  EXPECT_EQ(read("x-special_gnome-copied-files"), "copy\n" + uri) << read("xclip.err").toStdString();
}

}  // namespace
