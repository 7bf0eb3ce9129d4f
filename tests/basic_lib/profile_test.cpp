#include "basic_lib/profile.h"

#include "child_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

class ProfileTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

struct ReadCase {
  const char* what;
  QByteArray file;  // null: the file does not exist
  const char* section;
  const char* key;
  const char* def;
  std::size_t size;
  const char* expected;  // UTF-8
};

TEST_F(ProfileTest, ReadsWithTheSystemRules) {
  static const char kGarbage[] = "\x00\xff\xfe[\x01=\n\x80\x81]]]=\r\r\n[a]\n\xc3(=\xed\xa0\x80\nx=ok\n\x00\x00";
  const QByteArray garbage(kGarbage, sizeof kGarbage - 1);
  const ReadCase cases[] = {
      {"first section of a name wins", "[a]\nx=1\n[a]\nx=2\n", "a", "x", "\n", 256, "1"},
      {"a second section is not merged", "[a]\nx=1\n[a]\ny=3\n", "a", "y", "\n", 256, "\n"},
      {"first key wins", "[a]\nx=1\nx=2\n", "a", "x", "\n", 256, "1"},
      {"names ignore case", "[App]\nKey=v\n", "aPP", "KEY", "\n", 256, "v"},
      {"spaces around = and the value", "[a]\n  x \t=  v w \t\n", "a", "x", "\n", 256, "v w"},
      {"spaces inside the brackets", "[ a ]\nx=1\n", "a", "x", "\n", 256, "1"},
      {"query names are trimmed", "[a]\nx=1\n", " a ", "\tx ", "\n", 256, "1"},
      {"comment line is not a key", "[a]\n;x=1\n  ; y=1\nx=2\n", "a", ";x", "\n", 256, "\n"},
      {"comment line skipped", "[a]\n;x=1\nx=2\n", "a", "x", "\n", 256, "2"},
      {"double quotes removed", "[a]\nx=\"q v\"\n", "a", "x", "\n", 256, "q v"},
      {"single quotes removed", "[a]\nx= 'q' \n", "a", "x", "\n", 256, "q"},
      {"only one pair of quotes", "[a]\nx=\"\"q\"\"\n", "a", "x", "\n", 256, "\"q\""},
      {"unmatched quote kept", "[a]\nx=\"abc\n", "a", "x", "\n", 256, "\"abc"},
      {"a lone quote kept", "[a]\nx=\"\n", "a", "x", "\n", 256, "\""},
      {"empty value is not missing", "[a]\nx=\n", "a", "x", "\n", 256, ""},
      {"value keeps its = signs", "[a]\nx=a=b\n", "a", "x", "\n", 256, "a=b"},
      {"missing file", QByteArray(), "a", "x", "\n", 256, "\n"},
      {"missing section", "[b]\nx=1\n", "a", "x", "dflt", 256, "dflt"},
      {"missing key", "[a]\ny=1\n", "a", "x", "dflt", 256, "dflt"},
      {"default loses trailing spaces", "", "a", "x", "d  ", 256, "d"},
      {"key before any section is in none", "x=1\n[a]\ny=2\n", "", "x", "\n", 256, "\n"},
      {"...nor in the first section", "x=1\n[a]\ny=2\n", "a", "x", "\n", 256, "\n"},
      {"line without = ignored", "[a]\nx\nx=5\n", "a", "x", "\n", 256, "5"},
      {"section without ] ignored", "[a]\n[b\nx=1\n", "a", "x", "\n", 256, "1"},
      {"truncated to size - 1", "[a]\nx=abcdef\n", "a", "x", "\n", 4, "abc"},
      {"size 1 gives only the zero", "[a]\nx=abcdef\n", "a", "x", "\n", 1, ""},
      {"default truncated too", "", "a", "x", "abcdef", 3, "ab"},
      {"no half surrogate pair", "[a]\nx=a\xF0\x9F\x98\x80z\n", "a", "x", "\n", 3, "a"},
      {"UTF-8 text", "[\xE8\xAE\xBE]\nx=\xE6\x97\xA5\xE6\x9C\xAC\n", "\xE8\xAE\xBE", "x", "\n", 256,
       "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"BOM skipped", "\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "\n", 256, "1"},
      {"CRLF lines", "[a]\r\nx = 1 \r\ny=2\r\n", "a", "x", "\n", 256, "1"},
      {"no line break at the end", "[a]\nx=last", "a", "x", "\n", 256, "last"},
      {"binary garbage around a key", garbage, "a", "x", "\n", 256, "ok"},
      {"binary garbage, missing key", garbage, "a", "nope", "\n", 256, "\n"},
  };
  for (const ReadCase& c : cases) {
    const QString file = Path(QStringLiteral("read.ini"));
    QFile::remove(file);
    if (!c.file.isNull()) WriteAll(file, c.file);
    const QString expected = QString::fromUtf8(c.expected);
    std::u16string buffer(c.size, u'#');
    const std::size_t n = profile::GetString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                             QString::fromUtf8(c.def), buffer.data(), c.size, file);
    EXPECT_EQ(n, std::size_t(expected.size())) << c.what;
    EXPECT_EQ(QString::fromUtf16(buffer.data(), qsizetype(n)), expected) << c.what;
    EXPECT_EQ(buffer[n], u'\0') << c.what;
    EXPECT_EQ(profile::GetString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.def),
                                 c.size, file),
              expected)
        << c.what;
  }
}

TEST_F(ProfileTest, LongValuesAreCutAtTheBufferSize) {
  // Callers read into 256 units first and read again into 4096 when the result fills the buffer.
  const QString file = Path("long.ini");
  WriteAll(file, "[s]\nshort=" + QByteArray(300, 'a') + "\nlong=" + QByteArray(5000, 'b') + "\n");
  char16_t buffer[4096];
  EXPECT_EQ(profile::GetString("s", "short", "\n", buffer, 256, file), 255u);
  EXPECT_EQ(profile::GetString("s", "short", "\n", buffer, 4096, file), 300u);
  EXPECT_EQ(profile::GetString("s", "long", "\n", buffer, 4096, file), 4095u);
  EXPECT_EQ(buffer[4095], u'\0');
  EXPECT_EQ(buffer[4094], u'b');
}

TEST_F(ProfileTest, SizeZeroWritesNothing) {
  char16_t sentinel = u'#';
  EXPECT_EQ(profile::GetString("a", "x", "def", &sentinel, 0, Path("none.ini")), 0u);
  EXPECT_EQ(sentinel, u'#');
}

TEST_F(ProfileTest, ReadingAFolderOrAFifoGivesTheDefault) {
  // A FIFO would block a plain read for ever.
  const QString fifo = Path("fifo.ini");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_EQ(profile::GetString("a", "x", "\n", 32, fifo), "\n");
  EXPECT_EQ(profile::GetString("a", "x", "\n", 32, dir_.path()), "\n");
}

struct WriteCase {
  const char* what;
  QByteArray before;  // null: no file yet
  const char* section;
  const char* key;
  const char* value;
  QByteArray after;
};

TEST_F(ProfileTest, WritesChangeOneKeyAndKeepEveryOtherLine) {
  const WriteCase cases[] = {
      {"new file", QByteArray(), "app", "k", "v", "[app]\nk=v\n"},
      {"new section at the end", "[a]\nx=1\n", "b", "y", "2", "[a]\nx=1\n[b]\ny=2\n"},
      {"new section, no final line break", "[a]\nx=1", "b", "y", "2", "[a]\nx=1\n[b]\ny=2\n"},
      {"replace keeps comments, spacing and CRLF",
       "; c\r\n[a]\r\n  X = 1 \r\nz =  3\r\n\r\n[b]\r\nq=1\r\n", "A", "x", "2",
       "; c\r\n[a]\r\nX=2\r\nz =  3\r\n\r\n[b]\r\nq=1\r\n"},
      {"new key before the blank line", "[a]\nx=1\n\n[b]\ny=1\n", "a", "n", "5", "[a]\nx=1\nn=5\n\n[b]\ny=1\n"},
      {"new key, no final line break", "[a]\nx=1", "a", "y", "2", "[a]\nx=1\ny=2\n"},
      {"first of duplicate sections", "[a]\nx=1\n[a]\nx=2\n", "a", "x", "9", "[a]\nx=9\n[a]\nx=2\n"},
      {"first of duplicate keys", "[a]\nx=1\nx=2\n", "a", "x", "9", "[a]\nx=9\nx=2\n"},
      {"BOM and garbage lines kept", "\xEF\xBB\xBF\xff\xfe junk\n[a]\nx=1\n", "a", "x", "2",
       "\xEF\xBB\xBF\xff\xfe junk\n[a]\nx=2\n"},
      {"empty value", "[a]\nx=1\n", "a", "x", "", "[a]\nx=\n"},
      {"UTF-8 value", "", "a", "x", "\xE6\x97\xA5", "[a]\nx=\xE6\x97\xA5\n"},
  };
  for (const WriteCase& c : cases) {
    const QString file = Path(QStringLiteral("write.ini"));
    QFile::remove(file);
    if (!c.before.isNull()) WriteAll(file, c.before);
    EXPECT_TRUE(profile::WriteString(c.section, c.key, QString::fromUtf8(c.value), file)) << c.what;
    EXPECT_EQ(ReadAll(file), c.after) << c.what;
    EXPECT_EQ(profile::GetString(c.section, c.key, "\n", 256, file), QString::fromUtf8(c.value)) << c.what;
  }
  // Nothing is left behind but the lock file.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({QStringLiteral("write.ini"), QStringLiteral("write.ini.lock")}));
}

TEST_F(ProfileTest, TextThatWouldAddLinesIsRefused) {
  const QString file = Path("inject.ini");
  WriteAll(file, "[a]\nx=1\n");
  const char* bad[][3] = {{"a", "x", "1\n[b]\ny=2"}, {"a", "x\ny", "1"}, {"a]", "x", "1"},
                          {"a", "x=y", "1"},        {"a", "", "1"},      {"a", ";x", "1"}};
  for (const auto& b : bad) EXPECT_FALSE(profile::WriteString(b[0], b[1], b[2], file)) << b[1];
  EXPECT_EQ(ReadAll(file), "[a]\nx=1\n");
}

TEST_F(ProfileTest, UnwritableTargetsFailAndChangeNothing) {
  WriteAll(Path("plain"), "not a folder");
  EXPECT_FALSE(profile::WriteString("a", "x", "1", Path("missing/config.ini")));
  EXPECT_FALSE(QFileInfo::exists(Path("missing")));
  EXPECT_FALSE(profile::WriteString("a", "x", "1", Path("plain/config.ini")));
  EXPECT_EQ(ReadAll(Path("plain")), "not a folder");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
  EXPECT_FALSE(profile::WriteString("a", "x", "1", Path("folder.ini")));
  EXPECT_TRUE(QFileInfo(Path("folder.ini")).isDir());
}

TEST_F(ProfileTest, ReadOnlyFileIsLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const QString file = Path("ro.ini");
  WriteAll(file, "[a]\nx=1\n");
  QFile::setPermissions(file, QFile::ReadOwner);
  EXPECT_FALSE(profile::WriteString("a", "x", "2", file));
  EXPECT_EQ(ReadAll(file), "[a]\nx=1\n");
}

TEST_F(ProfileTest, ReplacingKeepsPermissionsAndSymbolicLinks) {
  const QString real = Path("real.ini");
  WriteAll(real, "[a]\nx=1\n");
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(real, Path("link.ini")));
  EXPECT_TRUE(profile::WriteString("a", "x", "2", Path("link.ini")));
  EXPECT_TRUE(QFileInfo(Path("link.ini")).isSymLink());
  EXPECT_EQ(ReadAll(real), "[a]\nx=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each child process writes its own 200 keys into one shared file.
constexpr int kKeysPerWriter = 200;

TEST(ProfileHelper, DISABLED_WriteKeys) {
  if (!child_test::IsChild("VISTRA_PROFILE_FILE")) GTEST_SKIP() << "runs only as a child of ConcurrentWriters";
  const QString file = qEnvironmentVariable("VISTRA_PROFILE_FILE");
  const QString prefix = qEnvironmentVariable("VISTRA_PROFILE_PREFIX");
  for (int i = 0; i < kKeysPerWriter; ++i) {
    // Alternate sections so that both writers also add keys to a section the other one created.
    const QString section = i % 2 ? QStringLiteral("odd") : QStringLiteral("even");
    ASSERT_TRUE(profile::WriteString(section, prefix + QString::number(i), QString::number(i), file));
  }
}

TEST_F(ProfileTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  const QString file = Path("shared.ini");
  QProcess writers[2];
  for (int w = 0; w < 2; ++w) {
    QProcessEnvironment env;
    env.insert("VISTRA_PROFILE_FILE", file);
    env.insert("VISTRA_PROFILE_PREFIX", QStringLiteral("w%1_").arg(w));
    child_test::Start(writers[w], QStringLiteral("ProfileHelper.DISABLED_WriteKeys"), env);
  }
  for (QProcess& p : writers) {
    ASSERT_TRUE(p.waitForFinished(100000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
  }
  int found = 0;
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kKeysPerWriter; ++i) {
      const QString section = i % 2 ? QStringLiteral("odd") : QStringLiteral("even");
      if (profile::GetString(section, QStringLiteral("w%1_%2").arg(w).arg(i), "\n", 32, file) == QString::number(i))
        ++found;
    }
  EXPECT_EQ(found, 2 * kKeysPerWriter);
}

}  // namespace
