#include "browse/current_folder_image.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

class FakeTitle : public ITitlePosition {
 public:
  void SetPosition(int index, int count) override { positions.emplace_back(index, count); }
  std::vector<std::pair<int, int>> positions;
};

class FakePrefetcher : public IPrefetcher {
 public:
  void Prefetch(const QString& folder, int index, const std::deque<QString>& names) override {
    calls.push_back({folder, index, names.size()});
  }
  struct Call {
    QString folder;
    int index;
    size_t count;
  };
  std::vector<Call> calls;
};

// Stands for the main image view: counts the notices it receives.
class FakeView {
 public:
  FakeView() {
    m_hwnd = CreateMessageWindow(QStringLiteral("test_view"), QString(), [this](UINT message, WPARAM, LPARAM) {
      if (message == WM_FOLDER_IMAGES_COLLECTED) ++collected;
      return LRESULT(0);
    });
  }
  ~FakeView() { DestroyWindow(m_hwnd); }
  HWND hwnd() const { return m_hwnd; }
  int collected = 0;

 private:
  HWND m_hwnd = 0;
};

class LoopSetting {
 public:
  explicit LoopSetting(bool on) : m_saved(CAppConfig::Instance().view_folder_loop) {
    CAppConfig::Instance().view_folder_loop = on ? 1 : 0;
  }
  ~LoopSetting() { CAppConfig::Instance().view_folder_loop = m_saved; }

 private:
  int m_saved;
};

// A generous bound only so that a broken hand-over fails instead of hanging; nothing is timed.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A file whose name is not valid UTF-8; no QString path reaches it, so it is removed by its bytes.
class RawNamedFile {
 public:
  explicit RawNamedFile(QByteArray path) : m_path(std::move(path)) {
    const int fd = ::open(m_path.constData(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) ::close(fd);
  }
  ~RawNamedFile() { ::unlink(m_path.constData()); }

 private:
  QByteArray m_path;
};

void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

std::vector<std::string> Strings(const std::deque<QString>& names) {
  std::vector<std::string> out;
  for (const QString& n : names) out.push_back(n.toStdString());
  return out;
}

class CurrentFolderImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString MakeFolder(const QString& name, std::initializer_list<const char*> files) {
    const QString folder = m_dir.path() + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    for (const char* f : files) Touch(folder + QLatin1Char('/') + QString::fromUtf8(f));
    return folder;
  }

  // Opens path and waits for the list to be complete.
  void OpenAndWait(const QString& path) {
    const int before = m_view.collected;
    m_list.SetCurrentFile(m_view.hwnd(), path);
    ASSERT_TRUE(PumpUntil([&] { return m_view.collected > before; }));
    ASSERT_FALSE(m_list.IsScanning());
  }

  QTemporaryDir m_dir;
  FakeTitle m_title;
  FakePrefetcher m_prefetch;
  FakeView m_view;
  CCurrentFolderImage m_list{&m_title, &m_prefetch};
};

TEST_F(CurrentFolderImageTest, ScanListsPicturesInLogicalOrderWithoutFolders) {
  const QString folder = MakeFolder(QStringLiteral("pics"), {"img2.jpg", "img10.jpg", "Img1.jpg", "notes.txt"});
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("photos.jpg")));

  OpenAndWait(folder + QStringLiteral("/img2.jpg"));
  EXPECT_EQ(Strings(m_list.Names()), (std::vector<std::string>{"Img1.jpg", "img2.jpg", "img10.jpg"}));
  EXPECT_EQ(m_list.CurrentIndex(), 1);
  EXPECT_EQ(m_list.Folder(), folder);
  EXPECT_EQ(m_title.positions.back(), std::make_pair(1, 3));
  ASSERT_FALSE(m_prefetch.calls.empty());
  EXPECT_EQ(m_prefetch.calls.back().folder, folder);
  EXPECT_EQ(m_prefetch.calls.back().index, 1);
  EXPECT_EQ(m_prefetch.calls.back().count, 3u);
  EXPECT_EQ(m_list.GetPathByOffset(1), folder + QStringLiteral("/img10.jpg"));
  EXPECT_EQ(m_list.GetPathByOffset(-1), folder + QStringLiteral("/Img1.jpg"));
}

TEST_F(CurrentFolderImageTest, StepsAtTheEndsFollowTheLoopSetting) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> files;
    const char* open;
    bool loop;
    const char* next;  // "" = no step
    const char* previous;
  };
  const Case cases[] = {
      {"one image", {"only.jpg"}, "only.jpg", false, "", ""},
      {"one image, loop", {"only.jpg"}, "only.jpg", true, "", ""},
      {"two, last, loop", {"a.jpg", "b.jpg"}, "b.jpg", true, "a.jpg", "a.jpg"},
      {"two, first, loop", {"a.jpg", "b.jpg"}, "a.jpg", true, "b.jpg", "b.jpg"},
      {"two, last", {"a.jpg", "b.jpg"}, "b.jpg", false, "", "a.jpg"},
      {"two, first", {"a.jpg", "b.jpg"}, "a.jpg", false, "b.jpg", ""},
      {"three, middle", {"a.jpg", "b.jpg", "c.jpg"}, "b.jpg", false, "c.jpg", "a.jpg"},
  };
  int n = 0;
  for (const Case& c : cases) {
    LoopSetting loop(c.loop);
    const QString folder = MakeFolder(QStringLiteral("case%1").arg(n++), c.files);
    OpenAndWait(folder + QLatin1Char('/') + QString::fromUtf8(c.open));
    const auto expect = [&](const char* name) { return *name ? folder + QLatin1Char('/') + QString::fromUtf8(name) : QString(); };
    EXPECT_EQ(m_list.GetPathByOffset(1), expect(c.next)) << c.what;
    EXPECT_EQ(m_list.GetPathByOffset(-1), expect(c.previous)) << c.what;
    EXPECT_EQ(m_list.CanMove(1), *c.next != 0) << c.what;
    EXPECT_EQ(m_list.CanMove(-1), *c.previous != 0) << c.what;
  }
}

TEST_F(CurrentFolderImageTest, NoStepsWhileScanningAndTitleShowsOneOfOne) {
  LoopSetting loop(true);
  const QString folder = MakeFolder(QStringLiteral("pics"), {"a.jpg", "b.jpg", "c.jpg"});
  m_list.SetCurrentFile(m_view.hwnd(), folder + QStringLiteral("/b.jpg"));
  // The hand-over needs this thread's message loop, so the scan cannot have completed yet.
  EXPECT_TRUE(m_list.IsScanning());
  EXPECT_EQ(m_list.Count(), 1);
  EXPECT_EQ(m_list.CurrentIndex(), 0);
  EXPECT_EQ(m_title.positions.back(), std::make_pair(0, 1));
  EXPECT_FALSE(m_list.CanMove(1));
  EXPECT_FALSE(m_list.CanMove(-1));
  EXPECT_TRUE(m_list.GetPathByOffset(1).isEmpty());
  EXPECT_EQ(m_view.collected, 0);

  ASSERT_TRUE(PumpUntil([&] { return m_view.collected == 1; }));
  EXPECT_EQ(m_list.Count(), 3);
  EXPECT_EQ(m_title.positions.back(), std::make_pair(1, 3));
  EXPECT_TRUE(m_list.CanMove(1));
}

TEST_F(CurrentFolderImageTest, StepWithinTheFolderDoesNotRescan) {
  const QString folder = MakeFolder(QStringLiteral("pics"), {"a.jpg", "b.jpg"});
  OpenAndWait(folder + QStringLiteral("/a.jpg"));
  const size_t prefetches = m_prefetch.calls.size();
  Touch(folder + QStringLiteral("/c.jpg"));

  // Answered at once: the notice is sent, not posted.
  m_list.SetCurrentFile(m_view.hwnd(), m_list.GetPathByOffset(1));
  EXPECT_FALSE(m_list.IsScanning());
  EXPECT_EQ(m_view.collected, 2);
  EXPECT_EQ(m_list.CurrentIndex(), 1);
  EXPECT_EQ(m_list.Count(), 2);
  EXPECT_EQ(m_title.positions.back(), std::make_pair(1, 2));
  EXPECT_EQ(m_prefetch.calls.size(), prefetches + 1);

  // A file the list does not know is a reason to look again.
  OpenAndWait(folder + QStringLiteral("/c.jpg"));
  EXPECT_EQ(Strings(m_list.Names()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(m_list.CurrentIndex(), 2);
}

TEST_F(CurrentFolderImageTest, FolderThatDiffersOnlyInCaseIsAnotherFolder) {
  const QString upper = MakeFolder(QStringLiteral("Pics"), {"a.jpg", "b.jpg"});
  const QString lower = MakeFolder(QStringLiteral("pics"), {"a.jpg", "z.jpg"});
  OpenAndWait(upper + QStringLiteral("/a.jpg"));
  OpenAndWait(lower + QStringLiteral("/a.jpg"));
  EXPECT_EQ(m_list.Folder(), lower);
  EXPECT_EQ(m_list.GetPathByOffset(1), lower + QStringLiteral("/z.jpg"));
}

TEST_F(CurrentFolderImageTest, RemoveFileShowsTheNeighbour) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> files;
    const char* open;
    const char* remove;
    const char* expected;  // "" = list cleared
    int expected_count;
  };
  const Case cases[] = {
      {"middle: the following file", {"a.jpg", "b.jpg", "c.jpg"}, "b.jpg", "b.jpg", "c.jpg", 2},
      {"last: the new last", {"a.jpg", "b.jpg", "c.jpg"}, "c.jpg", "c.jpg", "b.jpg", 2},
      {"first", {"a.jpg", "b.jpg", "c.jpg"}, "a.jpg", "a.jpg", "b.jpg", 2},
      {"only: nothing left", {"a.jpg"}, "a.jpg", "a.jpg", "", 0},
      {"an earlier file: stay on the current one", {"a.jpg", "b.jpg", "c.jpg"}, "c.jpg", "a.jpg", "c.jpg", 2},
      {"unknown name: stay", {"a.jpg", "b.jpg"}, "b.jpg", "x.jpg", "b.jpg", 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString folder = MakeFolder(QStringLiteral("case%1").arg(n++), c.files);
    OpenAndWait(folder + QLatin1Char('/') + QString::fromUtf8(c.open));
    const QString removed = folder + QLatin1Char('/') + QString::fromUtf8(c.remove);
    QFile::remove(removed);
    const QString next = m_list.RemoveFile(removed);
    EXPECT_EQ(next, *c.expected ? folder + QLatin1Char('/') + QString::fromUtf8(c.expected) : QString()) << c.what;
    EXPECT_EQ(m_list.Count(), c.expected_count) << c.what;
    if (c.expected_count == 0) {
      EXPECT_EQ(m_list.CurrentIndex(), -1) << c.what;
      EXPECT_TRUE(m_list.Folder().isEmpty()) << c.what;
      EXPECT_EQ(m_list.NotifyWindow(), HWND(0)) << c.what;
    }
  }
}

TEST_F(CurrentFolderImageTest, RemoveFileWhileScanningClearsTheList) {
  const QString folder = MakeFolder(QStringLiteral("pics"), {"a.jpg", "b.jpg"});
  m_list.SetCurrentFile(m_view.hwnd(), folder + QStringLiteral("/a.jpg"));
  ASSERT_TRUE(m_list.IsScanning());
  EXPECT_TRUE(m_list.RemoveFile(folder + QStringLiteral("/a.jpg")).isEmpty());
  EXPECT_FALSE(m_list.IsScanning());
  EXPECT_EQ(m_list.Count(), 0);
  // The stopped scan delivers nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(m_view.collected, 0);
}

// Enough files that a listing is still under way when the next file is opened.
QString MakeLargeFolder(const QString& parent, int count) {
  const QString folder = parent + QStringLiteral("/large");
  QDir().mkpath(folder);
  for (int i = 0; i < count; ++i) {
    QFile f(folder + QStringLiteral("/p%1.jpg").arg(i));
    if (!f.open(QIODevice::WriteOnly)) return QString();
  }
  return folder;
}

QString FastScratch() {
  // tmpfs keeps making many files cheap.
  const QString shm = QStringLiteral("/dev/shm");
  return QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
}

TEST(CurrentFolderImageLarge, ListingRunsOffTheUserInterfaceThread) {
  QTemporaryDir scratch(FastScratch() + QStringLiteral("/vistra-browse-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  constexpr int kFiles = 100000;
  const QString folder = MakeLargeFolder(scratch.path(), kFiles);
  ASSERT_FALSE(folder.isEmpty());
  const QString other = scratch.path() + QStringLiteral("/other");
  ASSERT_TRUE(QDir().mkpath(other));
  Touch(other + QStringLiteral("/x.jpg"));
  Touch(other + QStringLiteral("/y.jpg"));

  FakeTitle title;
  FakeView view;
  CCurrentFolderImage list(&title, nullptr);

  list.SetCurrentFile(view.hwnd(), folder + QStringLiteral("/p500.jpg"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.IsScanning());
  ASSERT_TRUE(PumpUntil([&] { return view.collected == 1; }));
  EXPECT_EQ(list.Count(), kFiles);
  EXPECT_EQ(list.Names()[list.CurrentIndex()], QStringLiteral("p500.jpg"));
  EXPECT_EQ(list.Names()[0], QStringLiteral("p0.jpg"));
  EXPECT_EQ(list.Names()[kFiles - 1], QStringLiteral("p99999.jpg"));

  // Another folder while the large one is being listed: only the new folder's result arrives. (A
  // file the list does not know yet makes the large folder be listed again.)
  Touch(folder + QStringLiteral("/new.jpg"));
  list.SetCurrentFile(view.hwnd(), folder + QStringLiteral("/new.jpg"));
  ASSERT_TRUE(list.IsScanning());
  list.SetCurrentFile(view.hwnd(), other + QStringLiteral("/y.jpg"));
  ASSERT_TRUE(PumpUntil([&] { return view.collected == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.collected, 2);
  EXPECT_EQ(list.Folder(), other);
  EXPECT_EQ(Strings(list.Names()), (std::vector<std::string>{"x.jpg", "y.jpg"}));
  EXPECT_EQ(list.CurrentIndex(), 1);

  // Destroying the list in the middle of a scan neither hangs nor delivers.
  {
    CCurrentFolderImage doomed(&title, nullptr);
    doomed.SetCurrentFile(view.hwnd(), folder + QStringLiteral("/p1.jpg"));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(view.collected, 2);
}

TEST_F(CurrentFolderImageTest, BadFoldersKeepTheOpenedFileAlone) {
  const QString file = MakeFolder(QStringLiteral("f"), {"plain.jpg"}) + QStringLiteral("/plain.jpg");
  const QString cases[] = {
      m_dir.path() + QStringLiteral("/missing/a.jpg"),
      file + QStringLiteral("/a.jpg"),  // the "folder" is a file
  };
  for (const QString& path : cases) {
    OpenAndWait(path);
    EXPECT_EQ(m_list.Count(), 1) << path.toStdString();
    EXPECT_EQ(m_list.CurrentIndex(), 0) << path.toStdString();
    EXPECT_FALSE(m_list.CanMove(1)) << path.toStdString();
    EXPECT_EQ(m_title.positions.back(), std::make_pair(0, 1)) << path.toStdString();
  }
}

TEST_F(CurrentFolderImageTest, FolderDeletedDuringTheScan) {
  const QString folder = MakeFolder(QStringLiteral("gone"), {"a.jpg", "b.jpg", "c.jpg"});
  m_list.SetCurrentFile(m_view.hwnd(), folder + QStringLiteral("/b.jpg"));
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(PumpUntil([&] { return m_view.collected == 1; }));
  // Either the listing came first or the folder was already gone; the opened file stays current.
  ASSERT_GE(m_list.Count(), 1);
  EXPECT_EQ(m_list.Names()[m_list.CurrentIndex()], QStringLiteral("b.jpg"));
  EXPECT_TRUE(m_list.Count() == 1 || m_list.Count() == 3);
}

TEST_F(CurrentFolderImageTest, EveryOfferedPathOpensEvenWithOddAndLongNames) {
  LoopSetting loop(true);
  // A deep folder and names of the longest length the file system allows: far beyond 260 characters.
  QString folder = m_dir.path();
  for (int i = 0; i < 4; ++i) folder += QLatin1Char('/') + QString(60, QLatin1Char('d'));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString long_a = QString(250, QLatin1Char('a')) + QStringLiteral(".jpg");
  const QString long_b = QString(250, QLatin1Char('b')) + QStringLiteral(".jpg");
  Touch(folder + QLatin1Char('/') + long_a);
  Touch(folder + QLatin1Char('/') + long_b);
  RawNamedFile bad(QFile::encodeName(folder) + "/c\xff.jpg");

  OpenAndWait(folder + QLatin1Char('/') + long_a);
  ASSERT_EQ(m_list.Count(), 2);
  const QString next = m_list.GetPathByOffset(1);
  EXPECT_GT(next.size(), 260);
  EXPECT_TRUE(QFile::exists(next)) << next.toStdString();
  m_list.SetCurrentFile(m_view.hwnd(), next);
  EXPECT_TRUE(QFile::exists(m_list.GetPathByOffset(1)));
}

TEST(CurrentFolderImagePaths, FolderAndJoin) {
  struct Case {
    const char* path;
    const char* folder;
    const char* rejoined;  // folder joined with the file name
  };
  const Case cases[] = {
      {"/a/b/c.jpg", "/a/b", "/a/b/c.jpg"},
      {"/a/b//c.jpg", "/a/b", "/a/b/c.jpg"},
      {"/c.jpg", "/", "/c.jpg"},
      {"c.jpg", "", "c.jpg"},
  };
  for (const Case& c : cases) {
    const QString path = QString::fromUtf8(c.path);
    const QString folder = CCurrentFolderImage::FolderOf(path);
    EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.path;
    EXPECT_EQ(CCurrentFolderImage::JoinPath(folder, QFileInfo(path).fileName()), QString::fromUtf8(c.rejoined)) << c.path;
  }
}

}  // namespace
