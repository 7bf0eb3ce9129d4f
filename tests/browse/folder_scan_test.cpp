#include "browse/folder_scan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::deque<QString> Names(std::initializer_list<const char*> list) {
  std::deque<QString> out;
  for (const char* n : list) out.push_back(QString::fromUtf8(n));
  return out;
}

void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

std::vector<std::string> Sorted(std::deque<QString> names) {
  folder_scan::SortLogical(names);
  std::vector<std::string> out;
  for (const QString& n : names) out.push_back(n.toStdString());
  return out;
}

TEST(FolderScanSort, LogicalOrderIsDeterministic) {
  struct Case {
    std::deque<QString> input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {Names({"img2.jpg", "img10.jpg", "Img1.jpg"}), {"Img1.jpg", "img2.jpg", "img10.jpg"}},
      {Names({"b.png", "A.png", "a10.png", "a9.png"}), {"A.png", "a9.png", "a10.png", "b.png"}},
      // Equal ignoring case: the code-unit order decides, whatever order the listing gave.
      {Names({"a.jpg", "A.jpg"}), {"A.jpg", "a.jpg"}},
      {Names({"A.jpg", "a.jpg"}), {"A.jpg", "a.jpg"}},
      {Names({"x.jpg"}), {"x.jpg"}},
      {Names({}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(c.input), c.expected);
}

TEST(FolderScanFindName, ExactMatchWinsOverCaseFolding) {
  const auto names = Names({"a.jpg", "A.jpg", "b.jpg"});
  EXPECT_EQ(folder_scan::FindName(names, QStringLiteral("A.jpg")), 1);
  EXPECT_EQ(folder_scan::FindName(names, QStringLiteral("a.jpg")), 0);
  EXPECT_EQ(folder_scan::FindName(names, QStringLiteral("B.JPG")), 2);
  EXPECT_EQ(folder_scan::FindName(names, QStringLiteral("c.jpg")), -1);
}

TEST(FolderScanMerge, ViewOrderOnlyWhenItShowsTheOpenedFile) {
  struct Case {
    const char* what;
    std::deque<QString> view;
    const char* current;
    std::vector<std::string> expected_names;
    int expected_index;
  };
  // The sorted listing the view order competes with.
  const auto listing = Names({"a.jpg", "b.jpg", "c.jpg"});
  const Case cases[] = {
      {"no window", {}, "b.jpg", {"a.jpg", "b.jpg", "c.jpg"}, 1},
      {"window sorted by date", Names({"c.jpg", "a.jpg", "b.jpg"}), "b.jpg", {"c.jpg", "a.jpg", "b.jpg"}, 2},
      {"folders and other files are dropped", Names({"photos.jpg", "c.jpg", "notes.txt", "b.jpg"}), "b.jpg",
       {"c.jpg", "b.jpg"}, 1},
      {"filtered window without the opened file", Names({"c.jpg"}), "b.jpg", {"a.jpg", "b.jpg", "c.jpg"}, 1},
      {"opened file not listed anywhere", Names({"c.jpg", "a.jpg"}), "z.jpg", {"a.jpg", "b.jpg", "c.jpg"}, -1},
      {"opened under another case", Names({"c.jpg", "b.jpg"}), "B.JPG", {"c.jpg", "b.jpg"}, 1},
  };
  for (const Case& c : cases) {
    FolderScanResult result;
    result.names = listing;
    result.directories = {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("photos.jpg")};
    folder_scan::MergeViewOrder(c.view, QString::fromUtf8(c.current), result);
    std::vector<std::string> got;
    for (const QString& n : result.names) got.push_back(n.toStdString());
    EXPECT_EQ(got, c.expected_names) << c.what;
    EXPECT_EQ(result.index, c.expected_index) << c.what;
  }
}

class FolderScanListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QString::fromUtf8(name); }
  FolderScanResult List(const QString& folder) const {
    FolderScanResult result;
    std::atomic<int> stop{0};
    folder_scan::ListFolder(folder, stop, result);
    folder_scan::SortLogical(result.names);
    return result;
  }
  QTemporaryDir m_dir;
};

TEST_F(FolderScanListTest, OnlyRegularPictureFilesAreListed) {
  Touch(Path("b.jpg"));
  Touch(Path("a.PNG"));
  Touch(Path("notes.txt"));
  Touch(Path("noext"));
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("photos.jpg")));
  ASSERT_TRUE(QFile::link(Path("b.jpg"), Path("link.jpg")));
  ASSERT_TRUE(QFile::link(Path("missing.jpg"), Path("dangling.jpg")));
  ASSERT_TRUE(QFile::link(Path("photos.jpg"), Path("dirlink.gif")));
  // Opening a pipe would block the decoder.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.jpg")).constData(), 0600), 0);

  const FolderScanResult result = List(m_dir.path());
  EXPECT_EQ(std::vector<QString>(result.names.begin(), result.names.end()),
            (std::vector<QString>{QStringLiteral("a.PNG"), QStringLiteral("b.jpg"), QStringLiteral("link.jpg")}));
  EXPECT_EQ(result.directories, (std::set<QString>{QStringLiteral("."), QStringLiteral(".."),
                                                   QStringLiteral("dirlink.gif"), QStringLiteral("photos.jpg")}));
}

TEST_F(FolderScanListTest, NamesThatCannotBeOpenedAgainAreLeftOut) {
  Touch(Path("ok.jpg"));
  Touch(Path("caf\xc3\xa9.jpg"));
  const QByteArray bad = QFile::encodeName(m_dir.path()) + "/bad\xff\xfe.jpg";
  const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // No QString path reaches the file, so the temporary folder could not remove it.
  struct Unlink {
    QByteArray path;
    ~Unlink() { ::unlink(path.constData()); }
  } unlink_bad{bad};

  const FolderScanResult result = List(m_dir.path());
  ASSERT_EQ(result.names.size(), 2u);
  for (const QString& name : result.names)
    EXPECT_TRUE(QFile::exists(m_dir.path() + QLatin1Char('/') + name)) << name.toStdString();
}

TEST_F(FolderScanListTest, FolderThatCannotBeReadListsNothing) {
  Touch(Path("file.jpg"));
  const QString cases[] = {Path("missing"), Path("file.jpg")};
  for (const QString& folder : cases) {
    const FolderScanResult result = List(folder);
    EXPECT_TRUE(result.names.empty()) << folder.toStdString();
    EXPECT_TRUE(result.directories.empty()) << folder.toStdString();
  }
}

TEST_F(FolderScanListTest, StopFlagEndsTheListing) {
  for (int i = 0; i < 50; ++i) Touch(Path(("f" + std::to_string(i) + ".jpg").c_str()));
  FolderScanResult result;
  std::atomic<int> stop{1};
  folder_scan::ListFolder(m_dir.path(), stop, result);
  EXPECT_TRUE(result.names.empty());
}

}  // namespace
