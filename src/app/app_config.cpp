#include "app/app_config.h"

#include "app/config_values.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "app/map_link.h"
#include "app/window_placement.h"
#include "basic_lib/paths.h"
#include "basic_lib/profile.h"
#include "basic_lib/strings.h"
#include "basic_lib/system_info.h"

#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

const QString kApp = QStringLiteral("app");
const QString kLockscreen = QStringLiteral("lockscreen");
// The private-profile default that tells a missing key from an empty one.
const QString kMissing = QStringLiteral("\n");
constexpr std::size_t kNumberBuffer = 32;
constexpr std::size_t kShortBuffer = 256;
constexpr std::size_t kLongBuffer = 4096;
constexpr qsizetype kRereadLength = 249;
constexpr int kWheelNotChosen = 99;

using config_values::Low32;
using config_values::ReadFlag;
using config_values::ReadInt;
using config_values::ReadNumber;

void ReadClamped(const QString& key, const QString& file, int lo, int hi, int& field) {
  if (auto v = ReadNumber(kApp, key, file)) field = std::clamp(Low32(*v), lo, hi);
}

// "r,g,b" with exactly three non-empty parts; anything else keeps the colour.
void ReadColour(const QString& file, COLORREF& colour) {
  const QString text = profile::GetString(kApp, QStringLiteral("canvas_back_color"), kMissing, kNumberBuffer, file);
  if (text == kMissing) return;
  const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
  if (parts.size() != 3) return;
  colour = RGB(BYTE(strings::StrToInt(parts[0]) & 0xFF), BYTE(strings::StrToInt(parts[1]) & 0xFF),
               BYTE(strings::StrToInt(parts[2]) & 0xFF));
}

void ReadWheel(const QString& file, int& show_wheel_favorite, int& mouse_wheel_action) {
  ReadFlag(kApp, QStringLiteral("show_wheel_favorite"), file, show_wheel_favorite);
  if (auto v = ReadNumber(kApp, QStringLiteral("mouse_wheel_action"), file))
    mouse_wheel_action = *v == kWheelNotChosen ? kWheelNotChosen : (*v != 0 ? 1 : 0);
  if (show_wheel_favorite == 1) mouse_wheel_action = kWheelNotChosen;
}

struct LocaleRule {
  const char* text;
  bool prefix;  // else equality
  const char* file;
};

// First match wins; the tests ignore case.
constexpr LocaleRule kLocaleRules[] = {
    {"zh-CN", true, "cn_simp.ini"}, {"zh-SG", true, "cn_simp.ini"}, {"zh-Hans", false, "cn_simp.ini"},
    {"zh", false, "cn_simp.ini"},   {"zh", true, "cn_trad.ini"},    {"fr-", true, "fr.ini"},
    {"de-", true, "de.ini"},        {"es-", true, "es.ini"},        {"pt-", true, "pt.ini"},
    {"ru", true, "ru.ini"},         {"ar", true, "ar.ini"},         {"it", true, "it.ini"},
    {"ja", true, "ja.ini"},         {"ko", true, "ko.ini"},
};

// The keys of one save, written to the file together.
class SaveBatch {
 public:
  void Add(const QString& section, const QString& key, const QString& value) {
    entries_.push_back({section, key, value});
  }
  void Add(const QString& section, const QString& key, int value) {
    Add(section, key, QString::number(static_cast<std::int64_t>(value)));
  }
  // One replace of the file; a failure is logged with the first key that was not written.
  bool Write(const QString& file) const {
    std::size_t refused = 0;
    if (profile::WriteStrings(entries_, file, &refused)) return true;
    const profile::Entry& e = entries_[std::min(refused, entries_.size() - 1)];
    VLOG() << "CAppConfig save failed:" << file << " [" << e.section << "] " << e.key;
    return false;
  }

 private:
  std::vector<profile::Entry> entries_;
};

}  // namespace

CAppConfig& CAppConfig::Instance() {
  static CAppConfig config(paths::UserDataFolder() + QStringLiteral("config.ini"), LanguageFolder());
  return config;
}

CAppConfig::CAppConfig(const QString& config_file, const QString& language_folder)
    : config_file_(config_file), language_folder_(paths::WithTrailingSlash(language_folder)) {
  language_id = DefaultLanguageFile();
  Load();
  // Only a language file that is really there may become the current one.
  if (strings::ContainsNoCase(language_id, QStringLiteral(".ini")) &&
      paths::FileExists(language_folder_ + language_id) && language_id.size() <= 31) {
    SetCurrentLanguageFile(language_id);
  }
  language_id = CurrentLanguageFile();
}

CAppConfig::~CAppConfig() = default;

void CAppConfig::Load() {
  const QString& f = config_file_;
  VLOG() << "CAppConfig:" << f;
  ReadClamped(QStringLiteral("max_zoom_ratio"), f, 4, 32, max_zoom_ratio);
  ReadClamped(QStringLiteral("view_margin"), f, 0, 64, view_margin);
  ReadColour(f, canvas_back_color);
  ReadFlag(kApp, QStringLiteral("hardware_zoom"), f, hardware_zoom);
  ReadFlag(kApp, QStringLiteral("gps_map_vendor"), f, gps_map_vendor);
  ReadFlag(kApp, QStringLiteral("toolbar_dock"), f, toolbar_dock);

  QString language = profile::GetString(kApp, QStringLiteral("language_id"), kMissing, kShortBuffer, f);
  if (language.size() >= kRereadLength)
    language = profile::GetString(kApp, QStringLiteral("language_id"), kMissing, kLongBuffer, f);
  if (language != kMissing) language_id = language;

  ReadFlag(kApp, QStringLiteral("show_delete_confirm"), f, show_delete_confirm);
  ReadWheel(f, show_wheel_favorite, mouse_wheel_action);
  ReadFlag(kApp, QStringLiteral("double_click_action"), f, double_click_action);
  ReadFlag(kApp, QStringLiteral("view_folder_loop"), f, view_folder_loop);
  ReadFlag(kApp, QStringLiteral("rotate_auto_save"), f, rotate_auto_save);
  ReadFlag(kApp, QStringLiteral("long_image_mode"), f, long_image_mode);
  ReadClamped(QStringLiteral("save_jpeg_quality"), f, 0, 100, save_jpeg_quality);
  ReadFlag(kApp, QStringLiteral("preload_enable"), f, preload_enable);
  ReadFlag(kApp, QStringLiteral("orientation_by_tag"), f, orientation_by_tag);
  ReadFlag(kApp, QStringLiteral("ignore_embedded_icc"), f, ignore_embedded_icc);
  ReadFlag(kApp, QStringLiteral("only_one_instance"), f, only_one_instance);
  ReadFlag(kApp, QStringLiteral("set_default_viewer"), f, set_default_viewer);
  ReadFlag(kApp, QStringLiteral("default_viewer_start_tip"), f, default_viewer_start_tip);
  ReadFlag(kApp, QStringLiteral("completely_exit"), f, completely_exit);
  ReadFlag(kApp, QStringLiteral("user_set_default_viewer"), f, user_set_default_viewer);

  if (auto v = ReadNumber(kLockscreen, QStringLiteral("enable"), f)) {
    VLOG() << "CAppConfig enable:" << static_cast<long long>(*v);
    lockscreen_enable = *v == 1 ? 1 : 0;
  }
  ReadInt(kLockscreen, QStringLiteral("time"), f, lockscreen_time);
  ReadInt(kLockscreen, QStringLiteral("default_opt_time"), f, lockscreen_default_opt_time);
  ReadFlag(kLockscreen, QStringLiteral("user_changed_time"), f, lockscreen_user_changed_time);

  loaded_lockscreen_enable_ = lockscreen_enable;
  loaded_lockscreen_time_ = lockscreen_time;
}

bool CAppConfig::Save() {
  SaveBatch w;
  w.Add(kApp, QStringLiteral("last_position"), last_position);
  w.Add(kApp, QStringLiteral("max_zoom_ratio"), max_zoom_ratio);
  w.Add(kApp, QStringLiteral("view_margin"), view_margin);
  w.Add(kApp, QStringLiteral("canvas_back_color"),
          QStringLiteral("%1,%2,%3")
              .arg(GetRValue(canvas_back_color))
              .arg(GetGValue(canvas_back_color))
              .arg(GetBValue(canvas_back_color)));
  w.Add(kApp, QStringLiteral("hardware_zoom"), hardware_zoom);
  w.Add(kApp, QStringLiteral("gps_map_vendor"), gps_map_vendor);
  w.Add(kApp, QStringLiteral("toolbar_dock"), toolbar_dock);
  w.Add(kApp, QStringLiteral("language_id"), language_id);
  w.Add(kApp, QStringLiteral("show_delete_confirm"), show_delete_confirm);
  w.Add(kApp, QStringLiteral("mouse_wheel_action"), mouse_wheel_action);
  w.Add(kApp, QStringLiteral("show_wheel_favorite"), show_wheel_favorite);
  w.Add(kApp, QStringLiteral("double_click_action"), double_click_action);
  w.Add(kApp, QStringLiteral("view_folder_loop"), view_folder_loop);
  w.Add(kApp, QStringLiteral("rotate_auto_save"), rotate_auto_save);
  w.Add(kApp, QStringLiteral("long_image_mode"), long_image_mode);
  w.Add(kApp, QStringLiteral("save_jpeg_quality"), save_jpeg_quality);
  w.Add(kApp, QStringLiteral("preload_enable"), preload_enable);
  w.Add(kApp, QStringLiteral("preload_thread"), 3);
  w.Add(kApp, QStringLiteral("orientation_by_tag"), orientation_by_tag);
  w.Add(kApp, QStringLiteral("ignore_embedded_icc"), ignore_embedded_icc);
  w.Add(kApp, QStringLiteral("only_one_instance"), only_one_instance);
  w.Add(kApp, QStringLiteral("set_default_viewer"), set_default_viewer);
  w.Add(kApp, QStringLiteral("default_viewer_start_tip"), default_viewer_start_tip);
  w.Add(kApp, QStringLiteral("completely_exit"), completely_exit);
  w.Add(kApp, QStringLiteral("user_set_default_viewer"), user_set_default_viewer);

  // Leave the section alone unless it really changed, so that values an installer or the tray
  // program wrote survive a save.
  const bool user_changed = ReadNumber(kLockscreen, QStringLiteral("user_changed_setting"), config_file_).value_or(0) != 0;
  if (user_changed || lockscreen_enable != loaded_lockscreen_enable_ || lockscreen_time != loaded_lockscreen_time_) {
    w.Add(kLockscreen, QStringLiteral("enable"), lockscreen_enable);
    w.Add(kLockscreen, QStringLiteral("time"), lockscreen_time);
    w.Add(kLockscreen, QStringLiteral("user_changed_time"), lockscreen_user_changed_time);
    w.Add(kLockscreen, QStringLiteral("user_changed_setting"), 1);
    w.Add(kLockscreen, QStringLiteral("default_opt_time"), lockscreen_default_opt_time);
  }
  return w.Write(config_file_);
}

void CAppConfig::ReloadWheelSettings() { ReadWheel(config_file_, show_wheel_favorite, mouse_wheel_action); }

int CAppConfig::ReadSnipToolHotkey() const {
  return Low32(ReadNumber(QStringLiteral("Default"), QStringLiteral("sniptool_hotkey"), config_file_).value_or(0));
}

bool CAppConfig::IsChineseLanguage() const {
  return language_id == QStringLiteral("cn_simp.ini") || language_id == QStringLiteral("cn_trad.ini");
}

bool CAppConfig::IsCjkLanguage() const {
  return IsChineseLanguage() || language_id == QStringLiteral("ja.ini") || language_id == QStringLiteral("ko.ini");
}

QString CAppConfig::DefaultLanguageFile() { return LanguageFileForLocale(system_info::DefaultLocaleName()); }

QString CAppConfig::LanguageFileForLocale(const QString& locale_name) {
  for (const LocaleRule& rule : kLocaleRules) {
    const QString text = QString::fromLatin1(rule.text);
    const bool match = rule.prefix ? locale_name.startsWith(text, Qt::CaseInsensitive)
                                   : locale_name.compare(text, Qt::CaseInsensitive) == 0;
    if (match) return QString::fromLatin1(rule.file);
  }
  return QStringLiteral("en.ini");
}

void CAppConfig::CaptureWindowPlacement(const QWidget& window) {
  const QRect g = window.geometry();
  last_position = window_placement::Encode(window.isMaximized(),
                                           RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

void CAppConfig::RestoreWindowPlacement(QWidget& window) {
  const RECT work_area = system_info::WorkArea();
  if (last_position.isEmpty()) last_position = window_placement::DefaultText(work_area);
  const window_placement::Placement placement = window_placement::Resolve(last_position, work_area);
  if (placement.maximised) {
    // A window not shown yet opens maximised when it is shown.
    if (window.isVisible()) window.showMaximized();
    else window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return;
  }
  const RECT& r = placement.rect;
  window.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CAppConfig::OpenMapLink(const QString& coordinates) const {
  if (coordinates.isEmpty()) return;
  QDesktopServices::openUrl(QUrl(map_link::Address(gps_map_vendor, coordinates)));
}

QColor CAppConfig::CanvasBrush() const {
  return QColor(GetRValue(canvas_back_color), GetGValue(canvas_back_color), GetBValue(canvas_back_color));
}
