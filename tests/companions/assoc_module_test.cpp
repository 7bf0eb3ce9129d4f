// The real Assoc.so against the real xdg-mime, in the test's private home: the module is copied
// into a folder of its own beside a stand-in "vistra" program, as an installed copy would lie.
#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using SetDefaultFn = void (*)(std::int32_t);
using IsOkFn = std::int32_t (*)();
using SetAssociationFn = void (*)(const char16_t*);

QString ConfigHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString MimeAppsList() { return ConfigHome() + "/mimeapps.list"; }
QString DesktopEntry() { return qEnvironmentVariable("XDG_DATA_HOME") + "/applications/vistra.desktop"; }

QString QueryDefault(const QString& mime) {
  QProcess process;
  process.start("xdg-mime", {"query", "default", mime});
  if (!process.waitForFinished(30000)) return "<xdg-mime did not answer>";
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

class AssocModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-mime").isEmpty())
        << "xdg-mime is missing: run scripts/install-deps.sh (package xdg-utils)";
    ASSERT_TRUE(folder_.isValid());
    const QString module = folder_.filePath("Assoc.so");
    ASSERT_TRUE(QFile::copy(test_env::BinDir() + "/Assoc.so", module)) << "Assoc.so was not built";
    program_ = folder_.filePath("vistra");
    ASSERT_TRUE(test_env::WriteAll(program_, "#!/bin/sh\nexit 0\n"));
    QFile::setPermissions(program_, QFile::permissions(program_) | QFileDevice::ExeOwner);

    QFile::remove(MimeAppsList());
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/applications").removeRecursively();
    QDir(ConfigHome() + "/Vistra").removeRecursively();
    // Another viewer, so that xdg-mime has someone else to name when a type is not ours.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QDir().mkpath(apps);
    ASSERT_TRUE(test_env::WriteAll(apps + "/org.gnome.eog.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Other\nExec=true %U\n"
                                   "MimeType=image/jpeg;image/png;image/gif;\n"));

    library_.setFileName(module);
    ASSERT_TRUE(library_.load()) << qPrintable(library_.errorString());
    set_default_ = reinterpret_cast<SetDefaultFn>(library_.resolve("SetDefaultImageViewer"));
    uninstall_ = reinterpret_cast<SetDefaultFn>(library_.resolve("UnInstall"));
    is_ok_ = reinterpret_cast<IsOkFn>(library_.resolve("IsAssociationOK"));
    set_association_ = reinterpret_cast<SetAssociationFn>(library_.resolve("SetAssociation"));
    ASSERT_TRUE(set_default_ && uninstall_ && is_ok_ && set_association_);
  }
  void TearDown() override { library_.unload(); }

  void SetAssociation(const QString& text) { set_association_(reinterpret_cast<const char16_t*>(text.utf16())); }

  QTemporaryDir folder_;
  QString program_;
  QLibrary library_;
  SetDefaultFn set_default_ = nullptr;
  SetDefaultFn uninstall_ = nullptr;
  IsOkFn is_ok_ = nullptr;
  SetAssociationFn set_association_ = nullptr;
};

const QByteArray kOtherApps =
    "# kept by hand\n"
    "[Default Applications]\n"
    "text/plain=org.gnome.gedit.desktop;\n"
    "image/jpeg=org.gnome.eog.desktop;\n"
    "image/png=org.gnome.eog.desktop;\n"
    "image/gif=org.gnome.eog.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "image/png=gimp.desktop;org.gnome.eog.desktop;\n";

TEST_F(AssocModuleTest, DefaultViewerForEveryTypeAndWithdrawnAgainLeavingOthersIntact) {
  ASSERT_TRUE(test_env::WriteAll(MimeAppsList(), kOtherApps));
  EXPECT_EQ(is_ok_(), 0);

  set_default_(0);
  EXPECT_NE(is_ok_(), 0);
  for (const char* mime : {"image/jpeg", "image/png", "image/gif", "image/tiff", "image/webp", "image/bmp"})
    EXPECT_EQ(QueryDefault(mime), "vistra.desktop") << mime;

  const QString entry = QString::fromUtf8(test_env::ReadAll(DesktopEntry()));
  EXPECT_TRUE(entry.contains("Exec=" + program_ + " %F\n")) << qPrintable(entry);
  EXPECT_TRUE(entry.contains(QRegularExpression("\nMimeType=(.*;)?image/jpeg;")));

  const QString list = QString::fromUtf8(test_env::ReadAll(MimeAppsList()));
  // The types read beyond the page's 24 are offered through the desktop entry only: listed there,
  // never written into mimeapps.list.
  for (const char* mime : {"image/heif", "image/avif", "image/jxl", "image/x-canon-cr3", "image/x-nikon-nef"}) {
    EXPECT_TRUE(entry.contains(QRegularExpression(QString("\nMimeType=(.*;)?%1;").arg(mime)))) << mime;
    EXPECT_FALSE(list.contains(QString("\n%1=").arg(mime))) << mime;
  }
  EXPECT_TRUE(list.contains("text/plain=org.gnome.gedit.desktop;\n"));
  // The previous default stays behind ours as the fallback.
  EXPECT_TRUE(list.contains("image/jpeg=vistra.desktop;org.gnome.eog.desktop;\n"));
  EXPECT_TRUE(list.contains("[Added Associations]\nimage/png=gimp.desktop;org.gnome.eog.desktop;\n"));

  uninstall_(static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(test_env::ReadAll(MimeAppsList()), kOtherApps);
  EXPECT_EQ(QueryDefault("image/jpeg"), "org.gnome.eog.desktop");
  EXPECT_FALSE(QFile::exists(DesktopEntry()));
  EXPECT_EQ(is_ok_(), 0);
}

TEST_F(AssocModuleTest, TypesTheUserUntickedAreNeitherSetNorRequired) {
  QDir().mkpath(ConfigHome() + "/Vistra");
  ASSERT_TRUE(test_env::WriteAll(ConfigHome() + "/Vistra/user_assoc.ini", "[app]\npng=x\ngif=1\n"));
  ASSERT_TRUE(test_env::WriteAll(MimeAppsList(), kOtherApps));
  set_default_(0);
  EXPECT_EQ(QueryDefault("image/jpeg"), "vistra.desktop");
  EXPECT_EQ(QueryDefault("image/png"), "org.gnome.eog.desktop");
  EXPECT_NE(is_ok_(), 0);
}

TEST_F(AssocModuleTest, SetAssociationSetsAndRemovesPerType) {
  ASSERT_TRUE(test_env::WriteAll(MimeAppsList(), kOtherApps));
  SetAssociation("|gif:1||jfif:1||jpe:1||jpeg:1||jpg:1||png:1|");
  EXPECT_EQ(QueryDefault("image/jpeg"), "vistra.desktop");
  EXPECT_EQ(QueryDefault("image/png"), "vistra.desktop");
  EXPECT_EQ(QueryDefault("image/gif"), "vistra.desktop");
  EXPECT_EQ(is_ok_(), 0);  // the other types are still someone else's

  SetAssociation("|jpg:0||png:0|");
  EXPECT_EQ(QueryDefault("image/jpeg"), "org.gnome.eog.desktop");
  EXPECT_EQ(QueryDefault("image/png"), "org.gnome.eog.desktop");
  EXPECT_EQ(QueryDefault("image/gif"), "vistra.desktop");
  EXPECT_TRUE(test_env::ReadAll(MimeAppsList()).startsWith(kOtherApps.left(kOtherApps.indexOf("image/jpeg"))));
}

TEST_F(AssocModuleTest, RepeatedTypeLinesAreAllTreated) {
  // A hand-edited list that names a type twice: whichever copy a reader takes, ours must be
  // gone after withdrawing and first after setting.
  const QByteArray repeated =
      "[Default Applications]\n"
      "image/jpeg=\n"
      "image/png=org.gnome.eog.desktop;\n"
      "image/jpeg=vistra.desktop;org.gnome.eog.desktop;\n";
  ASSERT_TRUE(test_env::WriteAll(MimeAppsList(), repeated));
  SetAssociation("|jpg:0|");
  QString list = QString::fromUtf8(test_env::ReadAll(MimeAppsList()));
  EXPECT_FALSE(list.contains("vistra.desktop")) << qPrintable(list);
  EXPECT_EQ(QueryDefault("image/jpeg"), "org.gnome.eog.desktop");

  SetAssociation("|jpg:1|");
  list = QString::fromUtf8(test_env::ReadAll(MimeAppsList()));
  EXPECT_EQ(list.count("image/jpeg="), 1) << qPrintable(list);
  EXPECT_TRUE(list.contains("image/jpeg=vistra.desktop;org.gnome.eog.desktop;\n")) << qPrintable(list);
  EXPECT_EQ(QueryDefault("image/jpeg"), "vistra.desktop");
}

TEST_F(AssocModuleTest, MalformedChoiceStringsChangeNothing) {
  ASSERT_TRUE(test_env::WriteAll(MimeAppsList(), kOtherApps));
  const QString long_name = "|" + QString(70000, 'a') + ":1|";
  const QStringList cases = {"",          "|",        "||||",        "|png|",      "|png:2|",   "|png:|",
                             "|:1|",      "|png:1:1|", "|../png:1|", "|p ng:1|",   "|png:-1|",  "|png:01|",
                             "|cut:1|",   "|nosuch:1|", long_name,   QString(QChar(0xD800)) + ":1",
                             "|\u00e9:1|"};
  for (const QString& text : cases) {
    SetAssociation(text);
    EXPECT_EQ(test_env::ReadAll(MimeAppsList()), kOtherApps) << qPrintable(text.left(40));
  }
  set_association_(nullptr);
  EXPECT_EQ(test_env::ReadAll(MimeAppsList()), kOtherApps);

  // Good items among bad ones still count.
  SetAssociation("|garbage||gif:1||png:x|");
  EXPECT_EQ(QueryDefault("image/gif"), "vistra.desktop");
  EXPECT_EQ(QueryDefault("image/png"), "org.gnome.eog.desktop");
}

}  // namespace
