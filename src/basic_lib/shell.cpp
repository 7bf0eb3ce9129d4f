#include "basic_lib/shell.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <vector>

namespace shell {

namespace {

std::atomic<bool> g_portal_enabled{true};

constexpr int kToolTimeoutMs = 15000;

void Log(const StepLog& log, const QString& line) {
  if (log) log(line);
}

// Runs a tool found on PATH; the result line names the step when it fails.
bool RunTool(const QString& program, const QStringList& arguments, const StepLog& log, QByteArray* output = nullptr) {
  const QString exe = QStandardPaths::findExecutable(program);
  if (exe.isEmpty()) {
    Log(log, program + QStringLiteral(" not found"));
    return false;
  }
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(exe, arguments);
  if (!process.waitForStarted(kToolTimeoutMs)) {
    Log(log, program + QStringLiteral(" failed,result:start"));
    return false;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(kToolTimeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    Log(log, program + QStringLiteral(" failed,result:timeout"));
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    Log(log, program + QStringLiteral(" failed,result:") + QString::number(process.exitCode()));
    return false;
  }
  if (output) *output = process.readAllStandardOutput();
  return true;
}

bool ViaPortal(const QString& uri, const StepLog& log) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    Log(log, QStringLiteral("SetWallpaperURI failed,result:no session bus"));
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperURI"));
  QVariantMap options;
  options.insert(QStringLiteral("show-preview"), false);
  options.insert(QStringLiteral("set-on"), QStringLiteral("background"));
  call << QString() << uri << options;
  const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kToolTimeoutMs);
  if (!reply.isValid()) {
    Log(log, QStringLiteral("SetWallpaperURI failed,result:") + reply.error().name());
    return false;
  }
  return true;
}

bool ViaGsettings(const QString& path, const QString& uri, const QString& desktop, const StepLog& log) {
  if (desktop.contains(QLatin1String("MATE"), Qt::CaseInsensitive)) {
    return RunTool(QStringLiteral("gsettings"),
                   {QStringLiteral("set"), QStringLiteral("org.mate.background"), QStringLiteral("picture-filename"), path},
                   log);
  }
  const QString schema = desktop.contains(QLatin1String("Cinnamon"), Qt::CaseInsensitive)
                             ? QStringLiteral("org.cinnamon.desktop.background")
                             : QStringLiteral("org.gnome.desktop.background");
  if (!RunTool(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-uri"), uri}, log)) {
    return false;
  }
  // Older GNOME has no dark key and the scaling mode is a nicety: neither decides the result.
  if (schema.startsWith(QLatin1String("org.gnome"))) {
    RunTool(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), uri}, log);
  }
  RunTool(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-options"), QStringLiteral("scaled")},
          log);
  return true;
}

bool ViaXfconf(const QString& path, const StepLog& log) {
  QByteArray listing;
  if (!RunTool(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")},
               log, &listing)) {
    return false;
  }
  // One property per monitor and workspace.
  int set = 0;
  for (const QByteArray& line : listing.split('\n')) {
    const QString property = QString::fromUtf8(line.trimmed());
    if (!property.endsWith(QLatin1String("/last-image"))) continue;
    if (RunTool(QStringLiteral("xfconf-query"),
                {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), property, QStringLiteral("-s"), path},
                log)) {
      ++set;
    }
  }
  if (set == 0) Log(log, QStringLiteral("xfconf-query failed,result:no wallpaper property"));
  return set > 0;
}

bool ViaPlasma(const QString& path, const StepLog& log) {
  return RunTool(QStringLiteral("plasma-apply-wallpaperimage"), {path}, log);
}

}  // namespace

void SetWallpaperPortalEnabled(bool enabled) { g_portal_enabled = enabled; }

WallpaperMethod SetWallpaper(const QString& image_path, const StepLog& log) {
  const QFileInfo info(image_path);
  if (!info.isFile()) {
    Log(log, QStringLiteral("SetWallpaper failed,result:no file ") + image_path);
    return WallpaperMethod::None;
  }
  const QString path = info.absoluteFilePath();
  const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  if (g_portal_enabled && ViaPortal(uri, log)) return WallpaperMethod::Portal;

  const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  std::vector<WallpaperMethod> order = {WallpaperMethod::Gsettings, WallpaperMethod::Xfconf, WallpaperMethod::Plasma};
  if (desktop.contains(QLatin1String("XFCE"), Qt::CaseInsensitive)) {
    order = {WallpaperMethod::Xfconf, WallpaperMethod::Gsettings, WallpaperMethod::Plasma};
  } else if (desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive)) {
    order = {WallpaperMethod::Plasma, WallpaperMethod::Gsettings, WallpaperMethod::Xfconf};
  }
  for (WallpaperMethod method : order) {
    bool ok = false;
    switch (method) {
      case WallpaperMethod::Gsettings: ok = ViaGsettings(path, uri, desktop, log); break;
      case WallpaperMethod::Xfconf: ok = ViaXfconf(path, log); break;
      case WallpaperMethod::Plasma: ok = ViaPlasma(path, log); break;
      default: break;
    }
    if (ok) return method;
  }
  return WallpaperMethod::None;
}

}  // namespace shell
