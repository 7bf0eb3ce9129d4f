#pragma once
// The user's settings for the whole process, kept in "config.ini" of the per-user data folder.
// Every part that honours a setting reads the public field named after its key.
#include "basic_lib/win_types.h"

#include <QColor>
#include <QString>

class QWidget;

class CAppConfig {
 public:
  // The process-wide configuration over paths::UserDataFolder() + "config.ini", created (and
  // loaded) on the first call.
  static CAppConfig& Instance();

  // A configuration over an explicit file and language folder (tests and tools). Sets the
  // defaults, loads the file and validates the language file, exactly as Instance() does.
  CAppConfig(const QString& config_file, const QString& language_folder);
  virtual ~CAppConfig();
  CAppConfig(const CAppConfig&) = delete;
  CAppConfig& operator=(const CAppConfig&) = delete;

  // Reads every key; missing keys keep their current values.
  void Load();
  // Writes every stored key. A failed write is logged and makes the result false.
  bool Save();
  // Re-reads only the wheel keys, so that an answer saved by another window counts.
  void ReloadWheelSettings();
  // "sniptool_hotkey" of section "Default"; 0 when missing or empty.
  int ReadSnipToolHotkey() const;

  bool IsChineseLanguage() const;
  bool IsCjkLanguage() const;
  // The language file chosen from the system locale.
  static QString DefaultLanguageFile();
  // The same choice for a given locale name ("zh-CN", "pt-BR", ...).
  static QString LanguageFileForLocale(const QString& locale_name);

  // last_position from the window: "MAX" or "left_top_right_bottom".
  void CaptureWindowPlacement(const QWidget& window);
  // Places the window from last_position (the default rectangle when empty).
  void RestoreWindowPlacement(QWidget& window);
  // Opens the web map at a GPS position ("lat,lon") in the default browser.
  void OpenMapLink(const QString& coordinates) const;

  // The background painted around the image (follows canvas_back_color).
  QColor CanvasBrush() const;

  const QString& ConfigFile() const { return config_file_; }

  // Settings stored in section "app" (key = field name).
  QString last_position;
  int max_zoom_ratio = 8;
  int view_margin = 24;
  COLORREF canvas_back_color = RGB(255, 255, 255);
  int hardware_zoom = 0;
  int gps_map_vendor = 0;
  int toolbar_dock = 1;
  QString language_id;
  int show_delete_confirm = 1;
  int mouse_wheel_action = 99;
  int show_wheel_favorite = 1;
  int double_click_action = 0;
  int view_folder_loop = 0;
  int rotate_auto_save = 0;
  int long_image_mode = 0;
  int save_jpeg_quality = 80;
  int preload_enable = 1;
  int orientation_by_tag = 0;
  int ignore_embedded_icc = 0;
  int only_one_instance = 0;
  int completely_exit = 0;
  int quick_index = 1;  // kept by the companion library, never in the file
  int set_default_viewer = 0;
  int default_viewer_start_tip = 1;
  int user_set_default_viewer = 0;

  // Section "lockscreen".
  int lockscreen_enable = 0;
  int lockscreen_time = 210;
  int lockscreen_default_opt_time = 210;
  int lockscreen_user_changed_time = 0;

  // Run-time values, never loaded or saved.
  int enhance_mode = 0;
  int info_state_flag = 0;
  int zoom_toggle = 1;

 private:
  int loaded_lockscreen_enable_ = 0;
  int loaded_lockscreen_time_ = 210;
  QString config_file_;
  QString language_folder_;
};
