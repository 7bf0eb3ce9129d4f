// A save writes config.ini once: one temporary, one rename, whatever the number of keys, with the
// file ending exactly as the key-by-key writes left it (unknown keys, comments and other sections
// kept in place).
#include "app/app_config.h"

#include "app/language.h"
#include "app_test_util.h"
#include "basic_lib/system_info.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using app_test::ReadFile;
using app_test::WriteFile;

// Watches one folder and counts, per event kind, the names created and moved into place.
class FolderEvents {
 public:
  explicit FolderEvents(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
  }
  ~FolderEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Reads what has arrived: "moved:<name>" and "created:<name>" counts.
  std::map<std::string, int> Drain() {
    std::map<std::string, int> counts;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        const std::string name = e->len ? e->name : "";
        if (e->mask & IN_MOVED_TO) ++counts["moved:" + name];
        // Temporaries have random names; the lock file is opened, never replaced.
        if ((e->mask & IN_CREATE) && name.find(".lock") == std::string::npos) ++counts["created"];
        p += sizeof(inotify_event) + e->len;
      }
    }
    return counts;
  }

 private:
  int fd_;
};

class AppConfigSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentLanguageFile("en.ini");
    system_info::SetLocaleNameForTesting("en-US");
    ASSERT_TRUE(WriteFile(tmp_.Path("lang/en.ini"), "[app]\nNAME=Vistra\n"));
  }
  void TearDown() override { system_info::SetLocaleNameForTesting(QString()); }
  QString ConfigPath() const { return tmp_.Path("cfg/config.ini"); }
  app_test::TempFolder tmp_;
};

TEST_F(AppConfigSaveTest, OneSaveIsOneReplaceWithTheSameResult) {
  // A file another version of the program, an installer and a user have all touched.
  const QByteArray start =
      "; kept by hand\n"
      "[app]\n"
      "unknown_key=keep me\n"
      "max_zoom_ratio=4\n"
      "language_id=en.ini\n"
      "\n"
      "[other]\n"
      "x=1\n"
      "[lockscreen]\n"
      "time=100\n"
      "installer=yes\n";
  const QByteArray expected =
      "; kept by hand\n"
      "[app]\n"
      "unknown_key=keep me\n"
      "max_zoom_ratio=16\n"
      "language_id=en.ini\n"
      "last_position=1_2_3_4\n"
      "view_margin=24\n"
      "canvas_back_color=1,2,3\n"
      "hardware_zoom=0\n"
      "gps_map_vendor=0\n"
      "toolbar_dock=1\n"
      "show_delete_confirm=1\n"
      "mouse_wheel_action=99\n"
      "show_wheel_favorite=1\n"
      "double_click_action=0\n"
      "view_folder_loop=0\n"
      "rotate_auto_save=0\n"
      "long_image_mode=0\n"
      "save_jpeg_quality=80\n"
      "preload_enable=1\n"
      "preload_thread=3\n"
      "orientation_by_tag=0\n"
      "ignore_embedded_icc=0\n"
      "only_one_instance=0\n"
      "set_default_viewer=0\n"
      "default_viewer_start_tip=1\n"
      "completely_exit=0\n"
      "user_set_default_viewer=0\n"
      "\n"
      "[other]\n"
      "x=1\n"
      "[lockscreen]\n"
      "time=120\n"
      "installer=yes\n"
      "enable=0\n"
      "user_changed_time=0\n"
      "user_changed_setting=1\n"
      "default_opt_time=210\n";
  ASSERT_TRUE(WriteFile(ConfigPath(), start));
  CAppConfig config(ConfigPath(), tmp_.Path("lang"));
  config.last_position = "1_2_3_4";
  config.max_zoom_ratio = 16;
  config.canvas_back_color = RGB(1, 2, 3);
  config.lockscreen_time = 120;

  FolderEvents events(tmp_.Path("cfg"));
  ASSERT_TRUE(events.ok());
  ASSERT_TRUE(config.Save());
  const std::map<std::string, int> counts = events.Drain();
  EXPECT_EQ(ReadFile(ConfigPath()), expected);
  const std::map<std::string, int> once = {{"created", 1}, {"moved:config.ini", 1}};
  EXPECT_EQ(counts, once);

  // Saving what the file already holds replaces nothing.
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(events.Drain(), (std::map<std::string, int>{}));
  EXPECT_EQ(ReadFile(ConfigPath()), expected);
}

}  // namespace
