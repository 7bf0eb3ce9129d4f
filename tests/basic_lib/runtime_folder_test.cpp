// The runtime folder holds our sockets and lock files: a folder someone else can write into,
// owns or swaps for a link is refused, and what is used instead is ours alone and short enough
// for socket names.
#include "basic_lib/local_ipc.h"
#include "basic_lib/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// Why a folder is not private, empty when it is: a real folder of ours without group or other rights.
std::string NotPrivate(const QString& folder) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(folder);
  if (::lstat(native.constData(), &st) != 0) return "missing";
  if (!S_ISDIR(st.st_mode)) return "not a real folder";
  if (st.st_uid != ::geteuid()) return "owned by " + std::to_string(st.st_uid);
  if (st.st_mode & 077) return "mode " + std::to_string(st.st_mode & 0777);
  return {};
}

// Sets XDG_RUNTIME_DIR for a test and puts the old value back.
class RuntimeDirVariable {
 public:
  explicit RuntimeDirVariable(const QString& value) : saved_(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
  }
  ~RuntimeDirVariable() { qputenv("XDG_RUNTIME_DIR", saved_); }

 private:
  QByteArray saved_;
};

// Collects what is logged while it lives.
class LogCapture {
 public:
  LogCapture() {
    Lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      std::lock_guard<std::mutex> lock(Lock());
      Lines() << text;
    });
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  QString Text() const {
    std::lock_guard<std::mutex> lock(Lock());
    return Lines().join('\n');
  }

 private:
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  QtMessageHandler previous_ = nullptr;
};

bool Chmod(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }
bool Chown(const QString& path, uid_t uid) { return ::lchown(QFile::encodeName(path).constData(), uid, -1) == 0; }

TEST(RuntimeFolder, UnsafeFoldersAreRefusedAndThePrivateOneIsUsed) {
  // Short, as a real $XDG_RUNTIME_DIR is: the length rule has a case of its own below.
  QTemporaryDir scratch(QStringLiteral("/tmp/vrf-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    bool needs_root;  // giving a folder to another user takes root
    std::function<bool(const QString& base)> prepare;  // base is a fresh 0700 folder of ours
    bool refused;
  } cases[] = {
      {"ours, 0700", false, [](const QString&) { return true; }, false},
      {"ours, already made", false, [](const QString& b) { return QDir().mkdir(b + "/vistra") && Chmod(b + "/vistra", 0700); },
       false},
      {"folder mode 0777", false, [](const QString& b) { return QDir().mkdir(b + "/vistra") && Chmod(b + "/vistra", 0777); },
       true},
      {"folder mode 0750", false, [](const QString& b) { return QDir().mkdir(b + "/vistra") && Chmod(b + "/vistra", 0750); },
       true},
      {"folder of another user", true,
       [](const QString& b) { return QDir().mkdir(b + "/vistra") && Chmod(b + "/vistra", 0700) && Chown(b + "/vistra", kOtherUser); },
       true},
      {"symbolic link to a private folder", false,
       [](const QString& b) { return QDir().mkdir(b + "/real") && Chmod(b + "/real", 0700) && QFile::link(b + "/real", b + "/vistra"); },
       true},
      {"a file at the name", false, [](const QString& b) { QFile f(b + "/vistra"); return f.open(QIODevice::WriteOnly); },
       true},
      {"base writable by others", false, [](const QString& b) { return Chmod(b, 0777); }, true},
      {"base of another user", true, [](const QString& b) { return Chown(b, kOtherUser); }, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED  ] case \"%s\": giving a folder to another user needs root\n", c.name);
      continue;
    }
    const QString base = scratch.path() + QStringLiteral("/%1").arg(++n);
    ASSERT_TRUE(QDir().mkdir(base));
    ASSERT_TRUE(Chmod(base, 0700));
    ASSERT_TRUE(c.prepare(base));
    struct stat before {};
    ::lstat(QFile::encodeName(base + "/vistra").constData(), &before);

    RuntimeDirVariable variable(base);
    LogCapture log;
    const QString folder = paths::RuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith('/'));
    EXPECT_EQ(NotPrivate(folder), "") << folder.toStdString();
    EXPECT_LE(QFile::encodeName(folder).size(), paths::kMaxRuntimeFolderLength);
    if (c.refused) {
      EXPECT_NE(folder, base + "/vistra/");
      EXPECT_FALSE(folder.startsWith(base + "/"));
      EXPECT_TRUE(log.Text().contains("refused")) << log.Text().toStdString();
      // The refused folder is left as it was: never repaired, never followed.
      struct stat after {};
      ::lstat(QFile::encodeName(base + "/vistra").constData(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
    } else {
      EXPECT_EQ(folder, base + "/vistra/");
      EXPECT_EQ(log.Text(), "");
    }
    // Give everything back so that the scratch folder can be removed.
    Chown(base, ::geteuid());
    Chown(base + "/vistra", ::geteuid());
    Chmod(base, 0700);
  }
}

// Neither the runtime dir nor the shared fallback is safe: a fresh folder of this process's own.
TEST(RuntimeFolder, BothPlacesUnsafeGiveAFolderOfTheProcessOwn) {
  QTemporaryDir scratch(QStringLiteral("/tmp/vrf-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  const QString base = scratch.path() + "/base";
  const QString shared = scratch.path() + "/shared";
  ASSERT_TRUE(QDir().mkdir(base) && Chmod(base, 0777));
  ASSERT_TRUE(QDir().mkdir(shared) && Chmod(shared, 0777));
  paths::SetSharedRuntimeFolderForTesting(shared);
  RuntimeDirVariable variable(base);
  LogCapture log;
  const QString folder = paths::RuntimeFolder();
  paths::SetSharedRuntimeFolderForTesting(QString());
  Chmod(base, 0700);
  EXPECT_TRUE(folder.startsWith(QStringLiteral("/tmp/vistra-%1-").arg(::geteuid()))) << folder.toStdString();
  EXPECT_EQ(NotPrivate(folder), "") << folder.toStdString();
  EXPECT_TRUE(log.Text().contains("this process only")) << log.Text().toStdString();
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(shared).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);  // refused, not repaired
}

TEST(RuntimeFolder, LongRuntimeDirFallsBackToAShortPrivateFolder) {
  QTemporaryDir scratch(QStringLiteral("/tmp/vrf-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  const QString base = scratch.path() + "/" + QString(70, 'r');
  ASSERT_TRUE(QDir().mkpath(base));
  ASSERT_TRUE(Chmod(base, 0700));
  RuntimeDirVariable variable(base);
  LogCapture log;
  const QString folder = paths::RuntimeFolder();
  EXPECT_FALSE(folder.startsWith(base));
  EXPECT_LE(QFile::encodeName(folder).size(), paths::kMaxRuntimeFolderLength);
  EXPECT_EQ(NotPrivate(folder), "") << folder.toStdString();
  EXPECT_TRUE(log.Text().contains("too long")) << log.Text().toStdString();

  // Windows still find each other there.
  local_ipc::CLocalWindow window(QStringLiteral("long runtime dir"),
                                 [](const local_ipc::Request&) -> LRESULT { return 0; });
  ASSERT_TRUE(window.IsListening());
  EXPECT_EQ(local_ipc::FindWindow(QStringLiteral("long runtime dir")).id, window.Handle().id);
}

TEST(RuntimeFolder, SocketPathTooLongFailsWithALogLine) {
  LogCapture log;
  local_ipc::RemoteWindow far;
  far.id = QString(120, 'x');
  LRESULT result = 7;
  EXPECT_FALSE(local_ipc::SendMessageTimeout(far, WM_USER, 0, 0, {}, 1000, &result));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(log.Text().contains("too long")) << log.Text().toStdString();
}

}  // namespace
