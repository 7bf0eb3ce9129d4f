// Two processes editing mimeapps.list through the real Assoc.so at the same time: each one's
// changes survive the other's, as if the edits had come one after another.
#include "common/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using SetAssociationFn = void (*)(const char16_t*);

constexpr int kRounds = 40;
// Types with MIME types of their own, split between the two writers.
const char* const kWriterTypes[2] = {"|jpg:%1||png:%1||bmp:%1|", "|gif:%1||tiff:%1||webp:%1|"};

const QByteArray kStart =
    "[Default Applications]\n"
    "text/plain=org.gnome.gedit.desktop;\n"
    "image/jpeg=org.gnome.eog.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "image/png=gimp.desktop;\n";

void SetAssociation(SetAssociationFn fn, const QString& text) { fn(reinterpret_cast<const char16_t*>(text.utf16())); }

// The module copied beside a stand-in viewer, as an installed copy lies.
QString InstallModule(const QTemporaryDir& folder) {
  const QString module = folder.filePath("Assoc.so");
  if (!QFile::copy(test_env::BinDir() + "/Assoc.so", module)) return {};
  test_env::WriteAll(folder.filePath("vistra"), "#!/bin/sh\nexit 0\n");
  return module;
}

// Lines in a stable order: two writers may add entries in either order.
std::string SortedLines(const QByteArray& bytes) {
  QStringList lines = QString::fromUtf8(bytes).split('\n');
  std::sort(lines.begin(), lines.end());
  return lines.join('\n').toStdString();
}

TEST(MimeAppsWriters, TwoProcessesEditingAtOnceLoseNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString module = InstallModule(folder);
  ASSERT_FALSE(module.isEmpty()) << "Assoc.so was not built";
  const QString list = qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list";

  // What the two sets of edits give one after the other.
  QByteArray expected;
  {
    QLibrary library(module);
    ASSERT_TRUE(library.load()) << qPrintable(library.errorString());
    auto set_association = reinterpret_cast<SetAssociationFn>(library.resolve("SetAssociation"));
    ASSERT_TRUE(set_association);
    ASSERT_TRUE(test_env::WriteAll(list, kStart));
    for (const char* types : kWriterTypes) SetAssociation(set_association, QString::fromLatin1(types).arg(1));
    expected = test_env::ReadAll(list);
    library.unload();
  }
  ASSERT_NE(expected, kStart);

  ASSERT_TRUE(test_env::WriteAll(list, kStart));
  // Each writer takes its types away and gives them back, kRounds times; it ends with them set.
  const QString writer = QCoreApplication::applicationDirPath() + "/vistra_assoc_writer";
  ASSERT_TRUE(QFile::exists(writer)) << "vistra_assoc_writer was not built";
  QProcess writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w].setProcessChannelMode(QProcess::ForwardedChannels);
    writers[w].start(writer, {module, QString::fromLatin1(kWriterTypes[w]), QString::number(kRounds)});
  }
  for (QProcess& p : writers) {
    ASSERT_TRUE(p.waitForFinished(100000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
  }
  EXPECT_EQ(SortedLines(test_env::ReadAll(list)), SortedLines(expected));
}

}  // namespace
