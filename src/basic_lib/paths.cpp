#include "basic_lib/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString RuntimeFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QString folder;
  if (!base.isEmpty() && QDir::isAbsolutePath(base))
    folder = WithTrailingSlash(QDir::cleanPath(base)) + QStringLiteral("vistra/");
  else
    folder = QStringLiteral("/tmp/vistra-%1/").arg(::getuid());
  const QByteArray native = QFile::encodeName(folder);
  // Sockets and lock files of this user only: never follow or reuse another user's folder.
  if (::mkdir(native.constData(), 0700) != 0) {
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
      ::chmod(native.constData(), 0700);
  }
  return folder;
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
