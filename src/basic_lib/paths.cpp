#include "basic_lib/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace paths {
namespace {

std::mutex g_lock;
QString g_program_folder_override;

QString ExecutableFolder() {
  // /proc/self/exe works before (and without) a QCoreApplication.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
  return QCoreApplication::applicationDirPath();
}

}  // namespace

QString ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_program_folder_override.isEmpty()) return g_program_folder_override;
  }
  static const QString folder = WithTrailingSlash(ExecutableFolder());
  return folder;
}

void SetProgramFolderForTesting(const QString& folder) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_program_folder_override = folder.isEmpty() ? QString() : WithTrailingSlash(folder);
}

QString RoamingAppData() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return WithTrailingSlash(QDir::cleanPath(base));
}

QString UserDataFolder() { return RoamingAppData() + QStringLiteral("Vistra/"); }

namespace {

// Why a folder cannot hold our sockets and lock files; empty when it can.
QString Unfit(QByteArray folder, mode_t forbidden) {
  // With a trailing "/" lstat would look through a link.
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  struct stat st {};
  if (::lstat(folder.constData(), &st) != 0) return QStringLiteral("missing");
  if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("not a folder");
  if (st.st_uid != ::geteuid()) return QStringLiteral("owned by user %1").arg(st.st_uid);
  if (st.st_mode & forbidden) return QStringLiteral("mode %1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
  return {};
}

// Makes folder (mode 0700) unless it exists, then checks it is ours alone: a real folder, not a
// link, owned by us, no rights for the group or others. An existing folder is never repaired:
// whoever could write into it may already have planted sockets or lock files there.
QString MakePrivateFolder(const QString& folder) {
  const QByteArray native = QFile::encodeName(folder);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return QStringLiteral("cannot be made");
  return Unfit(native, 0077);
}

void Refuse(const QString& folder, const QString& why) {
  qWarning("Runtime folder %s refused: %s", qPrintable(folder), qPrintable(why));
}

// One folder of the process's own, when neither shared place is safe. Other processes do not find
// it: windows of this process still talk to each other, but no other instance is reached.
QString ProcessFolder() {
  // Removed at exit when the windows and locks have left it empty.
  struct Owned {
    QString path;
    ~Owned() {
      if (!path.isEmpty()) ::rmdir(QFile::encodeName(path).constData());
    }
  };
  static const Owned folder{[] {
    QByteArray pattern = QStringLiteral("/tmp/vistra-%1-XXXXXX").arg(::geteuid()).toLocal8Bit();
    if (!::mkdtemp(pattern.data())) {
      qWarning("Runtime folder: no private folder could be made; sockets and shared locks are off");
      return QString();
    }
    qWarning("Runtime folder: using %s for this process only; other instances are not reached",
             pattern.constData());
    return WithTrailingSlash(QFile::decodeName(pattern));
  }()};
  return folder.path;
}

struct RuntimeChoice {
  QString base;  // the XDG_RUNTIME_DIR it was chosen for
  QString folder;
};

std::mutex g_runtime_lock;
RuntimeChoice g_runtime;
QString g_shared_override;  // guarded by g_runtime_lock

QString ChooseRuntimeFolder(const QString& base) {
  if (!base.isEmpty() && QDir::isAbsolutePath(base)) {
    const QString clean = WithTrailingSlash(QDir::cleanPath(base));
    const QString folder = clean + QStringLiteral("vistra/");
    // The base must be ours and closed to others' writes, or a link in it could be swapped.
    QString why = Unfit(QFile::encodeName(clean.chopped(1)), 0022);
    if (why.isEmpty() && QFile::encodeName(folder).size() > kMaxRuntimeFolderLength) why = QStringLiteral("too long for socket names");
    if (why.isEmpty()) why = MakePrivateFolder(folder);
    if (why.isEmpty()) return folder;
    Refuse(folder, why);
  }
  const QString shared =
      g_shared_override.isEmpty() ? QStringLiteral("/tmp/vistra-%1/").arg(::geteuid()) : g_shared_override;
  const QString why = MakePrivateFolder(shared);
  if (why.isEmpty()) return shared;
  Refuse(shared, why);
  return ProcessFolder();
}

}  // namespace

QString RuntimeFolder() {
  const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  std::lock_guard<std::mutex> lock(g_runtime_lock);
  // The checked choice stands while the variable is the same and the folder still passes.
  if (!g_runtime.folder.isEmpty() && g_runtime.base == base &&
      Unfit(QFile::encodeName(g_runtime.folder), 0077).isEmpty())
    return g_runtime.folder;
  g_runtime = {base, ChooseRuntimeFolder(base)};
  return g_runtime.folder;
}

void SetSharedRuntimeFolderForTesting(const QString& folder) {
  std::lock_guard<std::mutex> lock(g_runtime_lock);
  g_shared_override = folder.isEmpty() ? QString() : WithTrailingSlash(folder);
  g_runtime = {};
}

QString WithTrailingSlash(const QString& folder) {
  if (folder.endsWith(QLatin1Char('/'))) return folder;
  return folder + QLatin1Char('/');
}

QString FileName(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

QString Extension(const QString& path) {
  const QString name = FileName(path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

QString Folder(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash + 1);
}

bool Exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

}  // namespace paths
