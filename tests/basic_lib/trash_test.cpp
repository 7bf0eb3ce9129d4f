// The freedesktop Trash: the item moves with an information file a file manager can restore it
// from, names never collide, a missing data folder is made, and nothing is lost when the move
// cannot be done. The test folders share the home trash's file system.
#include "basic_lib/trash.h"

#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(files.isValid());
    saved_ = qgetenv("XDG_DATA_HOME");
    // A data folder that does not exist yet, as on a fresh account.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", saved_); }

  QString Make(const QString& name, const QByteArray& bytes = "picture") {
    const QString path = files.filePath(name);
    EXPECT_TRUE(test_env::WriteAll(path, bytes));
    return path;
  }
  static QString InfoPath(const QString& trashed) {
    const QFileInfo fi(trashed);
    return fi.dir().absolutePath() + QStringLiteral("/../info/") + fi.fileName() + QStringLiteral(".trashinfo");
  }

  QTemporaryDir data;
  QTemporaryDir files;

 private:
  QByteArray saved_;
};

TEST_F(TrashTest, MovesWithItsInformationUnderFreeNames) {
  EXPECT_EQ(trash::HomeTrash(), data.filePath(QStringLiteral("share/Trash")));
  struct Case {
    QString name;
    QString trashed_name;
  } cases[] = {
      {QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
      {QStringLiteral("photo.jpg"), QStringLiteral("photo.2.jpg")},  // the same name again
      {QStringLiteral("photo.jpg"), QStringLiteral("photo.3.jpg")},
      {QStringLiteral("a b%20\"c\" 日本.tar.gz"), QStringLiteral("a b%20\"c\" 日本.tar.gz")},
      {QStringLiteral("noextension"), QStringLiteral("noextension")},
      {QStringLiteral("noextension"), QStringLiteral("noextension.2")},
      {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trashed_name.toStdString());
    const QByteArray content = "content " + QByteArray::number(++serial);
    const QString path = Make(c.name, content);
    const QString trashed = trash::MoveToTrash(path);
    EXPECT_EQ(trashed, trash::HomeTrash() + QStringLiteral("/files/") + c.trashed_name);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(test_env::ReadAll(trashed), content);
    const QStringList lines = QString::fromUtf8(test_env::ReadAll(InfoPath(trashed))).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("[Trash Info]"));
    ASSERT_TRUE(lines[1].startsWith(QStringLiteral("Path=")));
    // Percent-encoded: a "%" of the name is written as "%25", so the path comes back exactly.
    EXPECT_FALSE(lines[1].contains(QLatin1Char(' ')));
    EXPECT_EQ(QUrl::fromPercentEncoding(lines[1].mid(5).toUtf8()), path);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("DeletionDate=")));
  }
  // Only our own folders: private to the user.
  EXPECT_EQ(QFileInfo(trash::HomeTrash()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(TrashTest, NothingMovesWhenTheItemIsMissingOrTheTrashCannotBeMade) {
  EXPECT_TRUE(trash::MoveToTrash(files.filePath(QStringLiteral("missing.jpg"))).isEmpty());
  EXPECT_TRUE(trash::MoveToTrash(QString()).isEmpty());
  // A file where the trash's folder should be: refused, the item stays, no information file left.
  ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("share"))));
  ASSERT_TRUE(test_env::WriteAll(trash::HomeTrash(), "not a folder"));
  const QString path = Make(QStringLiteral("stays.jpg"));
  EXPECT_TRUE(trash::MoveToTrash(path).isEmpty());
  EXPECT_EQ(test_env::ReadAll(path), QByteArray("picture"));
}

TEST_F(TrashTest, ALinkPlantedForTheTrashIsNotFollowed) {
  ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("share"))));
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.path(), trash::HomeTrash()));
  const QString path = Make(QStringLiteral("kept.jpg"));
  EXPECT_TRUE(trash::MoveToTrash(path).isEmpty());
  EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(TrashInfo, Text) {
  EXPECT_EQ(trash::TrashInfo(QStringLiteral("/a b/ü%.jpg"), QStringLiteral("2026-01-02T03:04:05")),
            QByteArray("[Trash Info]\nPath=/a%20b/%C3%BC%25.jpg\nDeletionDate=2026-01-02T03:04:05\n"));
}

}  // namespace
