#include "app/app_init.h"
#include "basic_lib/startup_trace.h"

#include "app/app_config.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "basic_lib/paths.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace app_init {
namespace {

std::mutex g_lock;
QString g_application_name;

}  // namespace

void RunStaticInit() {
  CMyLog::Instance().Open();
  CAppConfig::Instance();
  const QString name = GetLanguageString(QStringLiteral("app"), QStringLiteral("NAME"));
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_application_name = name;
  }
  if (!EnsureUserFolders()) VLOG() << "cannot create " << paths::UserDataFolder() << "temp/crash";
  startup_trace::Mark("log, settings and language ready");
}

QString ApplicationName() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_application_name;
}

bool EnsureUserFolders() {
  const QString data = paths::UserDataFolder();
  const QString temp = data + QStringLiteral("temp/");
  const QString crash = temp + QStringLiteral("crash");
  if (QFileInfo(crash).isDir()) return true;
  QDir dir;
  for (const QString& folder : {data, temp, crash}) {
    if (!QFileInfo(folder).isDir()) dir.mkdir(folder);
  }
  return QFileInfo(crash).isDir();
}

}  // namespace app_init
