#include "basic_lib/system_info.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace system_info {
namespace {

std::mutex g_lock;
QString g_locale_override;
std::optional<RECT> g_work_area_override;
std::atomic<int> g_major_override{0};

// A desktop of the most common size minus a task bar, for processes without a screen.
constexpr RECT kFallbackWorkArea{0, 0, 1920, 1040};

}  // namespace

bool IsWindows8OrLater() { return true; }
bool IsWindows10OrLater() { return true; }

int MajorVersion() {
  const int pinned = g_major_override.load();
  return pinned > 0 ? pinned : 10;
}

void SetMajorVersionForTesting(int major) { g_major_override.store(major > 0 ? major : 0); }

QString LocaleNameFromPosix(const QString& posix) {
  QString name = posix;
  // Drop the code set and the modifier: "zh_CN.UTF-8", "sr_RS@latin".
  const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
  if (cut >= 0) name.truncate(cut);
  name.replace(QLatin1Char('_'), QLatin1Char('-'));
  // The portable locale has no language; the system's default then is US English.
  if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return QStringLiteral("en-US");
  return name;
}

QString DefaultLocaleName() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_locale_override.isEmpty()) return g_locale_override;
  }
  return LocaleNameFromPosix(QLocale::system().name());
}

void SetLocaleNameForTesting(const QString& name) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_locale_override = name;
}

RECT WorkArea() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_work_area_override) return *g_work_area_override;
  }
  // Only a GUI application has screens; a console tool or a test without one gets the fallback.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return kFallbackWorkArea;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return kFallbackWorkArea;
  const QRect area = screen->availableGeometry();
  if (area.isEmpty()) return kFallbackWorkArea;
  return RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

void SetWorkAreaForTesting(const RECT* area) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (area)
    g_work_area_override = *area;
  else
    g_work_area_override.reset();
}

QString FileVersion() {
  QStringList parts = QString::fromLatin1(VISTRA_VERSION).split(QLatin1Char('.'));
  while (parts.size() < 4) parts.append(QStringLiteral("0"));
  return parts.mid(0, 4).join(QLatin1Char('.'));
}

}  // namespace system_info
