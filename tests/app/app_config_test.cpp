#include "app/app_config.h"

#include "app/language.h"
#include "app/log/my_log.h"
#include "app_test_util.h"
#include "basic_lib/system_info.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using app_test::ReadFile;
using app_test::WriteFile;

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentLanguageFile("en.ini");
    system_info::SetLocaleNameForTesting("en-US");
    ASSERT_TRUE(WriteFile(tmp_.Path("lang/en.ini"), "[app]\nNAME=Vistra\n"));
    ASSERT_TRUE(WriteFile(tmp_.Path("lang/cn_simp.ini"), "[app]\nNAME=Vistra\n"));
  }
  void TearDown() override {
    system_info::SetLocaleNameForTesting(QString());
    SetCurrentLanguageFile("en.ini");
  }
  QString ConfigPath() const { return tmp_.Path("config.ini"); }
  std::unique_ptr<CAppConfig> Make() const { return std::make_unique<CAppConfig>(ConfigPath(), tmp_.Path("lang")); }
  std::unique_ptr<CAppConfig> MakeWith(const QByteArray& ini) {
    EXPECT_TRUE(WriteFile(ConfigPath(), ini));
    return Make();
  }
  app_test::TempFolder tmp_;
};

TEST_F(AppConfigTest, DefaultsWithoutFile) {
  auto c = Make();
  EXPECT_EQ(c->max_zoom_ratio, 8);
  EXPECT_EQ(c->view_margin, 24);
  EXPECT_EQ(c->canvas_back_color, RGB(255, 255, 255));
  EXPECT_EQ(c->CanvasBrush(), QColor(255, 255, 255));
  EXPECT_EQ(c->toolbar_dock, 1);
  EXPECT_EQ(c->mouse_wheel_action, 99);
  EXPECT_EQ(c->show_wheel_favorite, 1);
  EXPECT_EQ(c->save_jpeg_quality, 80);
  EXPECT_EQ(c->preload_enable, 1);
  EXPECT_EQ(c->default_viewer_start_tip, 1);
  EXPECT_EQ(c->lockscreen_enable, 0);
  EXPECT_EQ(c->lockscreen_time, 210);
  EXPECT_EQ(c->lockscreen_default_opt_time, 210);
  EXPECT_EQ(c->quick_index, 1);
  EXPECT_EQ(c->enhance_mode, 0);
  EXPECT_EQ(c->info_state_flag, 0);
  EXPECT_EQ(c->zoom_toggle, 1);
  EXPECT_EQ(c->language_id, "en.ini");
  EXPECT_TRUE(c->last_position.isEmpty());
}

struct LoadCase {
  const char* ini;
  int CAppConfig::*field;
  int expected;
};

TEST_F(AppConfigTest, NumbersFlagsAndClamps) {
  const LoadCase cases[] = {
      {"[app]\nmax_zoom_ratio=2", &CAppConfig::max_zoom_ratio, 4},
      {"[app]\nmax_zoom_ratio=100", &CAppConfig::max_zoom_ratio, 32},
      {"[app]\nmax_zoom_ratio=abc", &CAppConfig::max_zoom_ratio, 4},
      {"[app]\nmax_zoom_ratio=", &CAppConfig::max_zoom_ratio, 8},
      {"[app]\nmax_zoom_ratio=12px", &CAppConfig::max_zoom_ratio, 12},
      {"[app]\nmax_zoom_ratio=4294967312", &CAppConfig::max_zoom_ratio, 16},  // low 32 bits
      {"[APP]\nMAX_ZOOM_RATIO=20", &CAppConfig::max_zoom_ratio, 20},
      {"[app]\nview_margin=-5", &CAppConfig::view_margin, 0},
      {"[app]\nview_margin=70", &CAppConfig::view_margin, 64},
      {"[app]\nsave_jpeg_quality=250", &CAppConfig::save_jpeg_quality, 100},
      {"[app]\nsave_jpeg_quality=-1", &CAppConfig::save_jpeg_quality, 0},
      {"[app]\nhardware_zoom=7", &CAppConfig::hardware_zoom, 1},
      {"[app]\nhardware_zoom=4294967296", &CAppConfig::hardware_zoom, 1},  // non-zero as 64 bits
      {"[app]\ntoolbar_dock=0", &CAppConfig::toolbar_dock, 0},
      {"[app]\ntoolbar_dock=x", &CAppConfig::toolbar_dock, 0},
      {"[app]\nshow_wheel_favorite=0\nmouse_wheel_action=5", &CAppConfig::mouse_wheel_action, 1},
      {"[app]\nshow_wheel_favorite=0\nmouse_wheel_action=99", &CAppConfig::mouse_wheel_action, 99},
      {"[app]\nshow_wheel_favorite=0\nmouse_wheel_action=0", &CAppConfig::mouse_wheel_action, 0},
      {"[app]\nshow_wheel_favorite=3\nmouse_wheel_action=0", &CAppConfig::mouse_wheel_action, 99},
      {"[app]\nmouse_wheel_action=1", &CAppConfig::mouse_wheel_action, 99},  // favourite defaults to 1
      {"[app]\nonly_one_instance=1", &CAppConfig::only_one_instance, 1},
      {"[app]\nuser_set_default_viewer=-2", &CAppConfig::user_set_default_viewer, 1},
      {"[lockscreen]\nenable=1", &CAppConfig::lockscreen_enable, 1},
      {"[lockscreen]\nenable=2", &CAppConfig::lockscreen_enable, 0},
      {"[lockscreen]\nenable=-1", &CAppConfig::lockscreen_enable, 0},
      {"[lockscreen]\ntime=300", &CAppConfig::lockscreen_time, 300},
      {"[lockscreen]\ndefault_opt_time=-7", &CAppConfig::lockscreen_default_opt_time, -7},
      {"[lockscreen]\nuser_changed_time=9", &CAppConfig::lockscreen_user_changed_time, 1},
      {"[app]\nenable=1", &CAppConfig::lockscreen_enable, 0},  // wrong section
  };
  for (const LoadCase& c : cases) {
    auto config = MakeWith(c.ini);
    EXPECT_EQ((*config).*c.field, c.expected) << c.ini;
  }
}

TEST_F(AppConfigTest, CanvasColourText) {
  const struct {
    const char* value;
    COLORREF expected;
  } cases[] = {
      {"10,20,30", RGB(10, 20, 30)},     {"10,20", RGB(255, 255, 255)},  {"1,2,3,4", RGB(255, 255, 255)},
      {"300,0,0", RGB(44, 0, 0)},        {"-1,0,0", RGB(255, 0, 0)},     {"1,,2,,3", RGB(1, 2, 3)},
      {"a,b,c", RGB(0, 0, 0)},           {"", RGB(255, 255, 255)},
  };
  for (const auto& c : cases) {
    auto config = MakeWith(QByteArray("[app]\ncanvas_back_color=") + c.value);
    EXPECT_EQ(config->canvas_back_color, c.expected) << c.value;
  }
  auto config = MakeWith("[app]\ncanvas_back_color=1,2,3");
  EXPECT_EQ(config->CanvasBrush(), QColor(1, 2, 3));
}

TEST_F(AppConfigTest, LanguageValidation) {
  ASSERT_TRUE(WriteFile(tmp_.Path("lang/") + QString(27, 'a') + ".ini", "[app]\n"));  // 31 characters
  ASSERT_TRUE(WriteFile(tmp_.Path("lang/") + QString(28, 'b') + ".ini", "[app]\n"));  // 32 characters
  ASSERT_TRUE(WriteFile(tmp_.Path("lang/noext"), "[app]\n"));
  const struct {
    QByteArray value;
    QString expected;
  } cases[] = {
      {"cn_simp.ini", "cn_simp.ini"},
      {"fr.ini", "en.ini"},  // not in the language folder
      {"", "en.ini"},
      {"noext", "en.ini"},
      {QByteArray(27, 'a') + ".ini", QString(27, 'a') + ".ini"},
      {QByteArray(28, 'b') + ".ini", "en.ini"},
      {QByteArray(300, 'c') + ".ini", "en.ini"},
  };
  for (const auto& c : cases) {
    SetCurrentLanguageFile("en.ini");
    auto config = MakeWith("[app]\nlanguage_id=" + c.value);
    EXPECT_EQ(config->language_id, c.expected) << c.value.constData();
    EXPECT_EQ(CurrentLanguageFile(), c.expected);
  }
}

TEST_F(AppConfigTest, MissingLanguageKeyFollowsLocale) {
  system_info::SetLocaleNameForTesting("zh-CN");
  EXPECT_EQ(Make()->language_id, "cn_simp.ini");
  SetCurrentLanguageFile("en.ini");
  system_info::SetLocaleNameForTesting("fr-FR");  // fr.ini is not shipped here
  EXPECT_EQ(Make()->language_id, "en.ini");
}

TEST_F(AppConfigTest, LanguageQueries) {
  auto c = Make();
  const struct {
    const char* id;
    bool chinese;
    bool cjk;
  } cases[] = {{"cn_simp.ini", true, true}, {"cn_trad.ini", true, true}, {"ja.ini", false, true},
               {"ko.ini", false, true},     {"CN_SIMP.INI", false, false}, {"en.ini", false, false}};
  for (const auto& k : cases) {
    c->language_id = k.id;
    EXPECT_EQ(c->IsChineseLanguage(), k.chinese) << k.id;
    EXPECT_EQ(c->IsCjkLanguage(), k.cjk) << k.id;
  }
}

TEST(LocaleTableTest, FirstMatchingRowWins) {
  const struct {
    const char* locale;
    const char* file;
  } cases[] = {
      {"zh-CN", "cn_simp.ini"},       {"zh-cn", "cn_simp.ini"},      {"zh-SG", "cn_simp.ini"},
      {"zh-Hans", "cn_simp.ini"},     {"zh", "cn_simp.ini"},         {"zh-Hans-CN", "cn_trad.ini"},
      {"zh-TW", "cn_trad.ini"},       {"zh-HK", "cn_trad.ini"},      {"fr-FR", "fr.ini"},
      {"fr", "en.ini"},               {"de-DE", "de.ini"},           {"es-ES", "es.ini"},
      {"pt-BR", "pt.ini"},            {"pt", "en.ini"},              {"ru", "ru.ini"},
      {"ru-RU", "ru.ini"},            {"ar-SA", "ar.ini"},           {"it-IT", "it.ini"},
      {"ja-JP", "ja.ini"},            {"ko-KR", "ko.ini"},           {"en-US", "en.ini"},
      {"", "en.ini"},                 {"C", "en.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(CAppConfig::LanguageFileForLocale(c.locale), c.file) << c.locale;
  system_info::SetLocaleNameForTesting("de-AT");
  EXPECT_EQ(CAppConfig::DefaultLanguageFile(), "de.ini");
  system_info::SetLocaleNameForTesting(QString());
}

TEST_F(AppConfigTest, SaveWritesEveryKeyInOrderAndReadsBack) {
  auto c = Make();
  c->last_position = "1_2_3_4";
  c->max_zoom_ratio = 16;
  c->canvas_back_color = RGB(1, 2, 3);
  c->show_wheel_favorite = 0;
  c->mouse_wheel_action = 1;
  c->save_jpeg_quality = 95;
  c->only_one_instance = 1;
  ASSERT_TRUE(c->Save());

  const QStringList lines = QString::fromUtf8(ReadFile(ConfigPath())).split('\n', Qt::SkipEmptyParts);
  QStringList keys;
  for (const QString& l : lines) keys.append(l.section('=', 0, 0).trimmed());
  const QStringList expected = {"[app]", "last_position", "max_zoom_ratio", "view_margin", "canvas_back_color",
                                "hardware_zoom", "gps_map_vendor", "toolbar_dock", "language_id",
                                "show_delete_confirm", "mouse_wheel_action", "show_wheel_favorite",
                                "double_click_action", "view_folder_loop", "rotate_auto_save", "long_image_mode",
                                "save_jpeg_quality", "preload_enable", "preload_thread", "orientation_by_tag",
                                "ignore_embedded_icc", "only_one_instance", "set_default_viewer",
                                "default_viewer_start_tip", "completely_exit", "user_set_default_viewer"};
  EXPECT_EQ(keys, expected);  // and no lock-screen section: nothing there changed
  EXPECT_TRUE(lines.contains("canvas_back_color=1,2,3"));
  EXPECT_TRUE(lines.contains("preload_thread=3"));

  auto again = Make();
  EXPECT_TRUE(again->last_position.isEmpty());  // written, never read back
  EXPECT_EQ(again->max_zoom_ratio, 16);
  EXPECT_EQ(again->canvas_back_color, RGB(1, 2, 3));
  EXPECT_EQ(again->mouse_wheel_action, 1);
  EXPECT_EQ(again->save_jpeg_quality, 95);
  EXPECT_EQ(again->only_one_instance, 1);
}

TEST_F(AppConfigTest, LockscreenSectionWrittenOnlyWhenChanged) {
  const QByteArray installer = "[lockscreen]\nenable=1\ntime=100\n";
  auto c = MakeWith(installer);
  ASSERT_TRUE(c->Save());
  ASSERT_TRUE(c->Save());
  QByteArray text = ReadFile(ConfigPath());
  EXPECT_TRUE(text.startsWith(installer)) << text.constData();
  EXPECT_FALSE(text.contains("user_changed_setting"));
  EXPECT_FALSE(text.contains("default_opt_time"));

  c->lockscreen_time = 120;
  ASSERT_TRUE(c->Save());
  text = ReadFile(ConfigPath());
  EXPECT_TRUE(text.contains("time=120"));
  EXPECT_TRUE(text.contains("user_changed_setting=1"));
  EXPECT_TRUE(text.contains("default_opt_time=210"));

  // Once the user changed it, every save writes the section.
  auto d = MakeWith("[lockscreen]\nuser_changed_setting=1\n");
  d->lockscreen_default_opt_time = 77;
  ASSERT_TRUE(d->Save());
  EXPECT_TRUE(ReadFile(ConfigPath()).contains("default_opt_time=77"));

  auto e = MakeWith("[lockscreen]\nenable=0\n");
  e->lockscreen_enable = 1;
  ASSERT_TRUE(e->Save());
  EXPECT_TRUE(ReadFile(ConfigPath()).contains("enable=1"));
}

TEST_F(AppConfigTest, ReloadWheelSettingsSeesLaterSave) {
  auto view = MakeWith("[app]\nshow_wheel_favorite=1\n");
  EXPECT_EQ(view->mouse_wheel_action, 99);
  auto dialog = Make();
  dialog->show_wheel_favorite = 0;
  dialog->mouse_wheel_action = 0;
  ASSERT_TRUE(dialog->Save());
  view->ReloadWheelSettings();
  EXPECT_EQ(view->show_wheel_favorite, 0);
  EXPECT_EQ(view->mouse_wheel_action, 0);
}

TEST_F(AppConfigTest, SnipToolHotkey) {
  EXPECT_EQ(Make()->ReadSnipToolHotkey(), 0);
  EXPECT_EQ(MakeWith("[Default]\nsniptool_hotkey=\n")->ReadSnipToolHotkey(), 0);
  EXPECT_EQ(MakeWith("[Default]\nsniptool_hotkey=1601\n")->ReadSnipToolHotkey(), 1601);
}

// Whatever the file holds, loading gives the defaults and never changes the file.
TEST_F(AppConfigTest, BadFilesLoadDefaultsAndStayUntouched) {
  QByteArray binary;
  for (int i = 0; i < 4096; ++i) binary.append(char((i * 131 + 7) & 0xFF));
  binary.insert(100, "\0[app]\0max_zoom_ratio\0=\0", 24);
  const QByteArray cases[] = {QByteArray(), binary, QByteArray(10000, '\n'), "\xEF\xBB\xBF", "[app"};
  for (const QByteArray& bytes : cases) {
    auto c = MakeWith(bytes);
    EXPECT_EQ(c->max_zoom_ratio, 8);
    EXPECT_EQ(c->canvas_back_color, RGB(255, 255, 255));
    EXPECT_EQ(c->language_id, "en.ini");
    EXPECT_EQ(ReadFile(ConfigPath()), bytes);
  }
  QFile::remove(ConfigPath());
  Make();
  EXPECT_FALSE(QFile::exists(ConfigPath()));  // nothing written without Save
}

TEST_F(AppConfigTest, UnreadableFileLoadsDefaults) {
  auto writable = MakeWith("[app]\nmax_zoom_ratio=20\n");
  ASSERT_EQ(writable->max_zoom_ratio, 20);
  ASSERT_TRUE(QFile::setPermissions(ConfigPath(), QFileDevice::Permissions()));
  QFile probe(ConfigPath());
  if (probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "running privileged (root): permissions do not stop reads";
  EXPECT_EQ(Make()->max_zoom_ratio, 8);
}

TEST_F(AppConfigTest, ConfigPathIsFolder) {
  ASSERT_TRUE(QDir().mkpath(ConfigPath()));
  auto c = Make();
  EXPECT_EQ(c->max_zoom_ratio, 8);
  EXPECT_FALSE(c->Save());
}

TEST_F(AppConfigTest, SaveFailureIsLogged) {
  const QString log = tmp_.Path("main.log");
  ASSERT_TRUE(WriteFile(log + ".on", ""));
  CMyLog::Instance().Open(log);
  CAppConfig c(tmp_.Path("missing/config.ini"), tmp_.Path("lang"));
  EXPECT_FALSE(c.Save());
  CMyLog::Instance().Close();
  EXPECT_FALSE(QFile::exists(tmp_.Path("missing/config.ini")));
  const QString text = QString::fromUtf8(ReadFile(log));
  EXPECT_TRUE(text.contains("CAppConfig save failed:" + tmp_.Path("missing/config.ini"))) << text.toStdString();
  EXPECT_TRUE(text.contains("CAppConfig:" + tmp_.Path("missing/config.ini")));
}

TEST_F(AppConfigTest, LoadLogsPathAndLockscreenEnable) {
  const QString log = tmp_.Path("main.log");
  ASSERT_TRUE(WriteFile(log + ".on", ""));
  CMyLog::Instance().Open(log);
  MakeWith("[lockscreen]\nenable=7\n");
  CMyLog::Instance().Close();
  const QStringList lines = QString::fromUtf8(ReadFile(log)).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("[I]["));
  EXPECT_TRUE(lines[0].endsWith("][app_config] CAppConfig:" + ConfigPath()));
  EXPECT_TRUE(lines[1].endsWith("] CAppConfig enable:7"));
}

TEST_F(AppConfigTest, WindowPlacementWrappers) {
  const RECT work{0, 0, 1920, 1040};
  system_info::SetWorkAreaForTesting(&work);
  auto c = Make();
  QWidget window;
  c->RestoreWindowPlacement(window);
  EXPECT_EQ(c->last_position, "320_104_1600_936");
  EXPECT_EQ(window.geometry(), QRect(320, 104, 1280, 832));
  EXPECT_FALSE(window.isMaximized());
  c->CaptureWindowPlacement(window);
  EXPECT_EQ(c->last_position, "320_104_1600_936");

  c->last_position = "MAX";
  QWidget second;
  c->RestoreWindowPlacement(second);
  EXPECT_TRUE(second.isMaximized());
  c->CaptureWindowPlacement(second);
  EXPECT_EQ(c->last_position, "MAX");
  system_info::SetWorkAreaForTesting(nullptr);
}

}  // namespace
