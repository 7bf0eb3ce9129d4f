// Whole-file replacement and the settings writes built on it: the temporary is created
// exclusively, a link planted at its name is neither followed nor changed, and a failed write
// leaves the old file as it was.
#include "basic_lib/file_ops.h"
#include "basic_lib/profile.h"
#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using test_env::ReadAll;
using test_env::WriteAll;

// Every name in a folder, hidden ones included, "|"-joined so that a failure shows them.
std::string Entries(const QString& folder) {
  return QDir(folder)
      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
      .join('|')
      .toStdString();
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Makes every write past limit bytes fail, as a full disk does, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
};

class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override { file_ops::SetTempNameHookForTesting({}); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // The first temporary name tried is `planted`; a link to victim is put there when the name is
  // handed out, as by someone who guessed it or won the race between a check and the open.
  void PlantLinkAtFirstTempName(const QString& planted, const QString& victim) {
    file_ops::SetTempNameHookForTesting([planted, victim](const QString&, int attempt) {
      if (attempt != 0) return QString();
      if (!QFileInfo(planted).isSymLink()) QFile::link(victim, planted);
      return planted;
    });
  }

  QTemporaryDir dir_;
};

TEST_F(SafeWriteTest, ReplaceKeepsModeFollowsTheTargetLinkAndLeavesNoTemporary) {
  const struct {
    const char* name;
    const char* existing;  // nullptr: no file yet
    mode_t mode;
    bool through_link;
  } cases[] = {
      {"new file", nullptr, 0, false},
      {"existing 0640", "old", 0640, false},
      {"existing read-only", "old", 0444, false},
      {"through a link", "old", 0600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Path("f")).removeRecursively();
    QDir().mkpath(Path("f"));
    const QString real = Path("f/real.txt");
    const QString named = c.through_link ? Path("f/link.txt") : real;
    if (c.existing) {
      ASSERT_TRUE(WriteAll(real, c.existing));
      ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), c.mode), 0);
    }
    if (c.through_link) {
      ASSERT_TRUE(QFile::link(real, named));
    }
    EXPECT_TRUE(file_ops::ReplaceContents(named, "new contents"));
    EXPECT_EQ(ReadAll(real), "new contents");
    if (c.existing) {
      EXPECT_EQ(ModeOf(real), c.mode);
    }
    if (c.through_link) {
      EXPECT_TRUE(QFileInfo(named).isSymLink());
    }
    EXPECT_EQ(Entries(Path("f")), c.through_link ? "link.txt|real.txt" : "real.txt");
  }
}

TEST_F(SafeWriteTest, FailedReplaceLeavesTheOldFileAndNoTemporary) {
  const QByteArray old_bytes = "[a]\nx=1\n";
  const QByteArray big(64 * 1024, 'z');
  const struct {
    const char* name;
    std::function<bool(const QString& target)> write;
  } cases[] = {
      {"disk full", [&](const QString& t) {
         FileSizeLimit limit(4096);
         return file_ops::ReplaceContents(t, big);
       }},
      {"abandoned without commit", [&](const QString& t) {
         file_ops::CReplaceFile file(t);
         file.Write("half");
         return false;
       }},
      {"settings write on a full disk", [&](const QString& t) {
         FileSizeLimit limit(4);
         return profile::WriteString("a", "x", "2", t);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Path("f")).removeRecursively();
    QDir().mkpath(Path("f"));
    const QString target = Path("f/keep.ini");
    ASSERT_TRUE(WriteAll(target, old_bytes));
    EXPECT_FALSE(c.write(target));
    EXPECT_EQ(ReadAll(target), old_bytes);
    // The settings write keeps its lock file beside the target; nothing else is left.
    const std::string left = Entries(Path("f"));
    EXPECT_TRUE(left == "keep.ini" || left == "keep.ini|keep.ini.lock") << left;
  }
  // Nowhere to put a temporary: a missing folder, a folder where the file should be.
  EXPECT_FALSE(file_ops::ReplaceContents(Path("missing/x.txt"), "x"));
  QDir().mkpath(Path("folder.txt"));
  EXPECT_FALSE(file_ops::ReplaceContents(Path("folder.txt"), "x"));
  EXPECT_TRUE(QFileInfo(Path("folder.txt")).isDir());
}

// The replace helper and the settings write, each with a link planted at its first temporary
// name: the link stays as it was, the file it points at is neither changed nor created, and the
// write still lands in the target.
TEST_F(SafeWriteTest, LinkPlantedAtTheTemporaryNameIsLeftAlone) {
  const struct {
    const char* name;
    bool victim_exists;
    std::function<bool(const QString& target)> write;
    const char* expected;
  } cases[] = {
      {"replace, link to a file", true, [](const QString& t) { return file_ops::ReplaceContents(t, "[a]\nx=2\n"); },
       "[a]\nx=2\n"},
      {"replace, dangling link", false, [](const QString& t) { return file_ops::ReplaceContents(t, "[a]\nx=2\n"); },
       "[a]\nx=2\n"},
      {"settings, link to a file", true, [](const QString& t) { return profile::WriteString("a", "x", "3", t); },
       "[a]\nx=3\n"},
      {"settings, dangling link", false, [](const QString& t) { return profile::WriteString("a", "x", "3", t); },
       "[a]\nx=3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Path("f")).removeRecursively();
    QDir(Path("elsewhere")).removeRecursively();
    QDir().mkpath(Path("f"));
    QDir().mkpath(Path("elsewhere"));
    const QString target = Path("f/config.ini");
    const QString victim = Path("elsewhere/victim");
    const QString planted = Path("f/.config.ini.tmp");
    ASSERT_TRUE(WriteAll(target, "[a]\nx=1\n"));
    if (c.victim_exists) {
      ASSERT_TRUE(WriteAll(victim, "not yours"));
    }
    PlantLinkAtFirstTempName(planted, victim);

    EXPECT_TRUE(c.write(target));
    file_ops::SetTempNameHookForTesting({});
    EXPECT_EQ(ReadAll(target), c.expected);
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim);
    if (c.victim_exists)
      EXPECT_EQ(ReadAll(victim), "not yours");
    else
      EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(Entries(Path("elsewhere")), c.victim_exists ? "victim" : "");
  }
}

// Several keys in one replace end exactly as the same keys written one by one.
// A new file never replaces one, also one that appeared while it was written; a free name gets it.
TEST_F(SafeWriteTest, NewFileNeverReplacesOneThatAppearedMeanwhile) {
  const QString taken = Path("taken.jpg");
  {
    file_ops::CReplaceFile file(taken);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write("new picture"));
    ASSERT_TRUE(WriteAll(taken, "made by someone else meanwhile"));
    EXPECT_FALSE(file.CommitNew());
  }
  EXPECT_EQ(ReadAll(taken), "made by someone else meanwhile");
  EXPECT_EQ(Entries(dir_.path()), "taken.jpg");

  const QString free_name = Path("free.jpg");
  file_ops::CReplaceFile file(free_name);
  ASSERT_TRUE(file.Write("new picture"));
  EXPECT_TRUE(file.CommitNew());
  EXPECT_EQ(ReadAll(free_name), "new picture");
  EXPECT_EQ(Entries(dir_.path()), "free.jpg|taken.jpg");
}

TEST_F(SafeWriteTest, ManyKeysInOneWriteEqualWritingThemOneByOne) {
  const std::vector<profile::Entry> entries = {
      {"app", "b", "2"},     {"app", "a", "changed"}, {"new", "k", "v"},   {"APP", "c", "case"},
      {"app", "bad\nkey", "x"}, {"app", "d", "quoted \"x\""}, {"new", "k", "again"},
  };
  const QByteArray starts[] = {
      QByteArray(),
      "; comment\n[other]\nz=9\n[app]\nunknown=keep\na=1\n\n[tail]\nt=1\n",
      "\xEF\xBB\xBF[app]\r\na = 1\r\nb=\"old\"\r\n",
      "[app]\na=1\n[app]\na=second section\n",
  };
  int n = 0;
  for (const QByteArray& start : starts) {
    SCOPED_TRACE(n);
    const QString one_by_one = Path(QStringLiteral("seq%1.ini").arg(n));
    const QString batch = Path(QStringLiteral("batch%1.ini").arg(n++));
    if (!start.isNull()) {
      ASSERT_TRUE(WriteAll(one_by_one, start));
      ASSERT_TRUE(WriteAll(batch, start));
    }
    bool all = true;
    for (const profile::Entry& e : entries) all = profile::WriteString(e.section, e.key, e.value, one_by_one) && all;
    EXPECT_FALSE(all);  // the key with a line break is refused
    std::size_t refused = 99;
    EXPECT_FALSE(profile::WriteStrings(entries, batch, &refused));
    EXPECT_EQ(refused, 4u);
    EXPECT_EQ(ReadAll(batch), ReadAll(one_by_one));
  }
  std::size_t refused = 99;
  EXPECT_FALSE(profile::WriteStrings({{"a", "x", "1"}}, Path("missing/x.ini"), &refused));
  EXPECT_EQ(refused, 0u);
  // Nothing to write touches nothing.
  EXPECT_TRUE(profile::WriteStrings({}, Path("none.ini")));
  EXPECT_FALSE(QFileInfo::exists(Path("none.ini")));
}

}  // namespace
