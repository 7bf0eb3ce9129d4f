#include "app/log/log_utils.h"
#include "app/log/my_log.h"

#include "app_test_util.h"
#include "basic_lib/named_mutex.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using app_test::ReadFile;
using app_test::WriteFile;

TEST(LogEntryTest, PositionPrefix) {
  const struct {
    const char* file;
    int line;
    const char* expected;
  } cases[] = {
      {"C:\\src\\basic_lib\\win32_system.cpp", 7, "[   7][win32_system] "},
      {"/src/app/app_config.cpp", 1234, "[1234][app_config] "},
      {"/src/app/archive.tar.gz", 12345, "[12345][archive.tar] "},
      {"main", 12, "[  12] "},
      {"main.cpp", 12, "[  12] "},       // no separator
      {"/src/main", 3, "[   3] "},       // no dot after the separator
      {"/src.d/main", 3, "[   3] "},     // the last dot lies before the separator
      {"/src/.hidden", 3, "[   3] "},    // nothing between them
      {"", -5, "[  -5] "},
  };
  for (const auto& c : cases) EXPECT_EQ(CLogEntry::PositionPrefix(c.line, c.file), c.expected) << c.file;
}

TEST(LogEntryTest, BuildsLevelTagPrefixAndText) {
  CLogEntry entry("[I]", 42, "/x/copy_data.cpp");
  entry << "hr=" << -2147467259 << ' ' << QString("path") << u" é" << 7u << 2.5;
  entry.Dismiss();
  EXPECT_EQ(entry.Text(), QString::fromUtf8("[I][  42][copy_data] hr=-2147467259 path é72.5"));
}

class MyLogTest : public ::testing::Test {
 protected:
  void TearDown() override { CMyLog::Instance().Close(); }
  QString LogPath() const { return tmp_.Path("main.log"); }
  app_test::TempFolder tmp_;
};

TEST_F(MyLogTest, WithoutSwitchFileNothingIsWritten) {
  CMyLog::Instance().Open(LogPath());
  EXPECT_FALSE(CMyLog::Instance().IsOpen());
  VLOG() << "dropped";
  EXPECT_FALSE(QFile::exists(LogPath()));
}

TEST_F(MyLogTest, SwitchFileOpensForAppending) {
  ASSERT_TRUE(WriteFile(LogPath(), "earlier\n"));
  ASSERT_TRUE(WriteFile(LogPath() + ".on", ""));
  CMyLog::Instance().Open(LogPath());
  ASSERT_TRUE(CMyLog::Instance().IsOpen());
  const int line = __LINE__ + 1;
  VLOG() << "CAppConfig:" << "/home/u/config.ini";
  LOG_INFO << 5;
  CMyLog::Instance().Close();
  VLOG() << "after close";
  const QString expected = QStringLiteral("earlier\n[I][%1][log_test] CAppConfig:/home/u/config.ini\n[I][%2][log_test] 5\n")
                               .arg(line, 4)
                               .arg(line + 1, 4);
  EXPECT_EQ(QString::fromUtf8(ReadFile(LogPath())), expected);
}

TEST_F(MyLogTest, SwitchFolderIsNotASwitchFile) {
  ASSERT_TRUE(QDir().mkpath(LogPath() + ".on"));
  CMyLog::Instance().Open(LogPath());
  EXPECT_FALSE(CMyLog::Instance().IsOpen());
}

// Library log.
class LibLogTest : public ::testing::Test {
 protected:
  QString LogPath() const { return tmp_.Path("ipc.log"); }
  QStringList Lines() const {
    QStringList lines = QString::fromUtf8(ReadFile(LogPath())).split("\r\n");
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }
  // The text of each line without its time, process and thread prefix.
  QStringList Texts(const QString& tag = "ipc") const {
    QStringList out;
    for (const QString& l : Lines()) {
      const qsizetype at = l.indexOf("[" + tag + "]");
      out.append(at < 0 ? l : l.mid(at + tag.size() + 2));
    }
    return out;
  }
  app_test::TempFolder tmp_;
};

TEST_F(LibLogTest, DisabledWritesNothing) {
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 0, 0);
  EXPECT_EQ(log.Level(), 3);
  EXPECT_FALSE(log.IsEnabled(2));
  EXPECT_TRUE(log.IsEnabled(3));
  log.End();
  EXPECT_FALSE(QFile::exists(LogPath()));
  EXPECT_EQ(log.SizeLimit(), 104857600);
}

TEST_F(LibLogTest, LineFormat) {
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 1, 0);
  EXPECT_EQ(log.Level(), 1);
  log.Write(QString::fromUtf8("send 0x8001 ok ü"));
  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), 2);
  const QRegularExpression format(
      QString::fromUtf8(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[ *\d{1,}\]\[ *\d{1,}\]\[ipc\]send 0x8001 ok ü$)"));
  EXPECT_TRUE(format.match(lines[1]).hasMatch()) << lines[1].toStdString();
  EXPECT_TRUE(lines[0].endsWith("[ipc]-------log start"));
  EXPECT_TRUE(ReadFile(LogPath()).endsWith("\r\n"));

  LogUtils::LogAppender untagged(tmp_.Path("plain.log"), QString());
  const QString line = QString::fromStdString(untagged.FormatLine("x"));
  EXPECT_TRUE(QRegularExpression(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[ *\d+\]\[ *\d+\]x\r\n$)").match(line).hasMatch())
      << line.toStdString();
}

TEST_F(LibLogTest, LevelChanges) {
  const struct {
    int from;
    int to;
    const char* written;  // null: nothing
  } cases[] = {
      {1, 3, "-------log off"},       {1, 2, "-------log lev change"}, {0, 1, "-------log lev change"},
      {3, 1, "-------log lev change"}, {3, 0, "-------log lev change"}, {3, 2, nullptr},
      {2, 3, nullptr},                {2, 0, "-------log lev change"},
  };
  for (const auto& c : cases) {
    QFile::remove(LogPath());
    LogUtils::LoggerImpl log;
    log.Init(LogPath(), "ipc", 0, 0);
    log.SetLevel(c.from);
    const qsizetype before = Texts().size();
    log.SetLevel(c.to);
    EXPECT_EQ(log.Level(), c.to);
    const QStringList written = Texts().mid(before);
    const QStringList expected = c.written ? QStringList{c.written} : QStringList();
    EXPECT_EQ(written, expected) << c.from << "->" << c.to;
  }
}

TEST_F(LibLogTest, SwitchFileLocksLevelWhenEnabled) {
  ASSERT_TRUE(WriteFile(LogPath() + ".on", ""));
  LogUtils::LoggerImpl locked;
  locked.Init(LogPath(), "ipc", 1, 0);
  EXPECT_EQ(locked.Level(), 0);
  EXPECT_TRUE(locked.LevelLocked());
  locked.HandleCommand("--from=tray --set_log_lev=3");
  EXPECT_EQ(locked.Level(), 0);
  EXPECT_TRUE(locked.IsEnabled(0));

  LogUtils::LoggerImpl unlocked;
  unlocked.Init(tmp_.Path("ipc.log"), "ipc", 0, 0);
  EXPECT_EQ(unlocked.Level(), 0);
  EXPECT_FALSE(unlocked.LevelLocked());
  unlocked.HandleCommand("--set_log_lev=3");
  EXPECT_EQ(unlocked.Level(), 3);
}

TEST_F(LibLogTest, HandleCommand) {
  const struct {
    const char* command;
    bool switch_file;
    int expected;
  } cases[] = {
      {"--set_log_lev=2", false, 2},
      {"x --SET_LOG_LEV=0 y", false, 0},
      {"--set_log_lev=3 --set_log_lev=1", false, 1},  // the list order decides, not the text's
      {"--set_log_lev=9", false, 1},
      {"--reload_log_switch", false, 3},
      {"--reload_log_switch", true, 0},
      {"", false, 1},
  };
  for (const auto& c : cases) {
    QFile::remove(LogPath() + ".on");
    LogUtils::LoggerImpl log;
    log.Init(LogPath(), "ipc", 1, 0);
    if (c.switch_file) {
      ASSERT_TRUE(WriteFile(LogPath() + ".on", ""));
    }
    log.HandleCommand(c.command);
    EXPECT_EQ(log.Level(), c.expected) << c.command;
  }
  EXPECT_TRUE(Texts().contains("-------log reload switch"));
}

TEST_F(LibLogTest, ResetAndEnd) {
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 1, 0);
  log.Write("one");
  log.Reset();
  log.Write("two");
  log.End();
  EXPECT_EQ(Texts(), QStringList({"-------log reset", "two", "-------log end"}));

  LogUtils::LoggerImpl off;
  off.Init(tmp_.Path("off.log"), "ipc", 0, 0);
  off.SetLevel(2);
  off.End();
  EXPECT_EQ(off.Level(), 3);
  EXPECT_FALSE(QFile::exists(tmp_.Path("off.log")));
}

TEST_F(LibLogTest, FullLogStartsAgain) {
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 1, 0, 300);
  for (int i = 0; i < 20; ++i) log.Write(QStringLiteral("entry %1").arg(i));
  const QStringList texts = Texts();
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.front(), "-------log full reset");
  EXPECT_TRUE(texts.back() == "entry 19" || texts.back() == "-------log full reset") << texts.back().toStdString();
  EXPECT_LE(QFileInfo(LogPath()).size(), 300);
}

TEST_F(LibLogTest, FullLogWithoutResetSwitchesOff) {
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 1, 1, 150);
  for (int i = 0; i < 5 && log.IsEnabled(1); ++i) log.Write(QStringLiteral("entry %1").arg(i));
  EXPECT_EQ(log.Level(), 3);
  const QStringList texts = Texts();
  EXPECT_EQ(texts.front(), "-------log start");
  EXPECT_EQ(texts.back(), "-------log full");
}

TEST_F(LibLogTest, HundredMebibyteLogIsReset) {
  {
    QFile big(LogPath());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(LogUtils::kDefaultSizeLimit + 1));  // sparse: no 100 MiB of writing
  }
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 0, 0);
  EXPECT_EQ(log.SizeLimit(), 104857600);
  log.Write("one entry");
  EXPECT_EQ(Texts(), QStringList{"-------log full reset"});
  EXPECT_LT(QFileInfo(LogPath()).size(), 200);
}

TEST_F(LibLogTest, LinesWaitWhileAnotherWriterHoldsTheFile) {
  LogUtils::LoggerImpl log;
  log.Init(LogPath(), "ipc", 1, 0);
  {
    auto other = CNamedMutex::Create(LogUtils::LogAppender::MutexNameFor(LogPath()), true);
    ASSERT_TRUE(other);
    log.Write("queued");
    EXPECT_EQ(Texts(), QStringList{"-------log start"});
  }
  log.Write("next");
  EXPECT_EQ(Texts(), QStringList({"-------log start", "queued", "next"}));
}

TEST_F(LibLogTest, TwoWritersShareOneFile) {
  LogUtils::LoggerImpl a;
  LogUtils::LoggerImpl b;
  a.Init(LogPath(), "ipc", 0, 0);
  b.Init(LogPath(), "ipc", 0, 0);
  for (int i = 0; i < 10; ++i) {
    a.Write(QStringLiteral("a%1").arg(i));
    b.Write(QStringLiteral("b%1").arg(i));
  }
  const QStringList texts = Texts();
  ASSERT_EQ(texts.size(), 20);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(texts[2 * i], QStringLiteral("a%1").arg(i));
    EXPECT_EQ(texts[2 * i + 1], QStringLiteral("b%1").arg(i));
  }
}

TEST_F(LibLogTest, FirstOpenerEmptiesWhenAsked) {
  ASSERT_TRUE(WriteFile(LogPath(), "old\r\n"));
  {
    LogUtils::LogAppender keep(LogPath(), "ipc", false);
    EXPECT_TRUE(QFile::exists(LogPath()));
  }
  LogUtils::LogAppender first(LogPath(), "ipc", true);
  EXPECT_FALSE(QFile::exists(LogPath()));
  ASSERT_TRUE(WriteFile(LogPath(), "new\r\n"));
  LogUtils::LogAppender second(LogPath(), "ipc", true);  // not the first: keeps the file
  EXPECT_TRUE(QFile::exists(LogPath()));
}

TEST_F(LibLogTest, UnwritableFolderDropsEntries) {
  LogUtils::LoggerImpl log;
  log.Init(tmp_.Path("missing/ipc.log"), "ipc", 1, 0);
  log.Write("lost");
  log.End();
  EXPECT_FALSE(QFile::exists(tmp_.Path("missing/ipc.log")));
}

}  // namespace
