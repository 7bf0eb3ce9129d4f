/*
 * Prepares a main window whose dialogs are CFakeDialogs and whose desktop hooks count or list
 * calls into CServiceLog, so each test drives the window and then reads what it asked for. SetUp
 * points the program folder at the build's bin folder, saves the shared CAppConfig fields,
 * overwrites them with known values and builds the window; TearDown destroys the window before
 * draining the thumbnail cache and clearing the current image, then puts the saved values back. A
 * test calls Show once per window and then uses Open, Key or SendBlock-style helpers, each
 * followed by Settle or a short pump so the queued work runs before the checks.
 */
#pragma once
// Fixtures of the main-window tests: the real program folder (skins, language files), a main
// window whose dialogs and desktop services are recorders, a folder of pictures made from the
// shared test pictures, and helpers that wait for the window to settle.
#include "app/app_config.h"
#include "app/command_line.h"
#include "app/language.h"
#include "basic_lib/paths.h"
#include "browse/current_folder_image.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "main_view/main_view_items.h"
#include "main_view/wnd_main_image_view.h"
#include "main_window/main_window_dialogs.h"
#include "view_render/system_cache.h"
#include "main_window/miravuedlg.h"
#include "main_window/png_button.h"
#include "wnd_main_toolbar/wnd_main_logo.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace main_window_test {

// Dialogs that answer as told and record that they were asked.
class CFakeDialogs : public IMainWindowDialogs {
 public:
  // One entry per request, as "kind" or "kind:detail", in the order the window asked.
  std::vector<QString> calls;
  // The answers below are returned as set; a test changes them before the action that opens the
  // dialog.
  int delete_answer = 1;
  bool resize_answer = false;
  ResizeChoice resize_choice;
  int convert_answer = 2;
  // Used only when convert_answer is 1, and only if it lies inside the offered list.
  int convert_pick = 0;  // index into the offered entries
  QStringList offered;
  QString open_answer;
  QString save_answer;
  int prompt_answer = 2;
  bool settings_reload = false;
  QString message;

  int ConfirmDelete(QWidget*, const QString& path) override {
    calls.push_back(QStringLiteral("delete:") + paths::FileName(path));
    return delete_answer;
  }
  bool ChooseResize(QWidget*, const QString&, SIZE, ResizeChoice* choice) override {
    calls.push_back(QStringLiteral("resize"));
    // The choice is written only on a true answer, so a cancel leaves the caller's value
    // untouched.
    if (resize_answer) *choice = resize_choice;
    return resize_answer;
  }
  int ChooseConversion(QWidget*, const QString& path, const QStringList& entries, QString* chosen) override {
    calls.push_back(QStringLiteral("convert:") + paths::FileName(path));
    offered = entries;
    // An out-of-range pick leaves *chosen untouched even when the answer is 1.
    if (convert_answer == 1 && convert_pick < entries.size()) *chosen = entries[convert_pick];
    return convert_answer;
  }
  QString ChooseOpenFile(QWidget*, const QString&) override {
    calls.push_back(QStringLiteral("open"));
    return open_answer;
  }
  QString ChooseSaveAsFile(QWidget*, const QString&) override {
    calls.push_back(QStringLiteral("saveas"));
    return save_answer;
  }
  int DefaultViewerPrompt(QWidget*, bool* notip) override {
    calls.push_back(QStringLiteral("prompt"));
    *notip = false;
    return prompt_answer;
  }
  void ShowAbout(QWidget*) override { calls.push_back(QStringLiteral("about")); }
  void ShowFeedback(QWidget*) override { calls.push_back(QStringLiteral("feedback")); }
  bool RunSettings(QWidget*, int page) override {
    calls.push_back(QStringLiteral("settings:") + QString::number(page));
    // The page number makes "settings:0" and "settings:4" different calls; settings_reload is
    // handed back as the result.
    return settings_reload;
  }
  // Reports no open settings window, and ShowSettingsPage records nothing, so only RunSettings
  // appears in calls.
  bool IsSettingsOpen() const override { return false; }
  void ShowSettingsPage(int) override {}
  void MessageBox(QWidget*, const QString& text, const QString&) override {
    calls.push_back(QStringLiteral("message"));
    message = text;
  }
  void CloseAll(int) override { calls.push_back(QStringLiteral("closeall")); }

  // An exact match against the recorded text, e.g. "settings:4".
  bool Asked(const QString& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// What the window asked of the desktop.
struct CServiceLog {
  // Category and name pairs from the usage hook; Reported converts its Latin-1 arguments before
  // comparing.
  std::vector<std::pair<QString, QString>> usage;
  std::vector<QString> shown_in_folder;
  std::vector<QString> opened_with;
  struct Convert {
    QString source, target;
    int quality, orientation;
  };
  std::vector<Convert> converts;
  // Counters that the hooks raise once per call.
  int end_process = 0;
  int last_window_checks = 0;
  int tray_launches = 0;
  bool Reported(const char* category, const char* name) const {
    return std::find(usage.begin(), usage.end(), std::make_pair(QString::fromLatin1(category), QString::fromLatin1(name))) !=
           usage.end();
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder is set first so that the skins and language files come from the build's
    // bin folder.
    paths::SetProgramFolderForTesting(test_env::BinDir() + QStringLiteral("/"));
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
    CAppConfig& c = CAppConfig::Instance();
    // Every field that TearDown restores is saved, including ones SetUp leaves alone, because
    // tests change them too.
    saved_ = Saved{c.toolbar_dock, c.view_folder_loop, c.rotate_auto_save, c.show_delete_confirm, c.completely_exit,
                   c.mouse_wheel_action, c.show_wheel_favorite, c.set_default_viewer, c.last_position};
    c.toolbar_dock = 1;
    c.view_folder_loop = 0;
    c.rotate_auto_save = 0;
    c.show_delete_confirm = 1;
    c.completely_exit = 0;
    // A placement that fits the offscreen screen.
    c.last_position = QStringLiteral("40_40_1320_840");
    // The ASSERT returns from SetUp early, so no window is made without a test folder.
    ASSERT_TRUE(dir.isValid());
    MakeWindow();
  }

  void TearDown() override {
    // The window goes first, so nothing starts new cache work while it is drained.
    window.reset();
    // The thumbnail warming of the pictures shown must not outlive the test: its tasks report to
    // this thread, which stops serving them once the tests end.
    CSystemCache::Instance().CancelAll();
    CSystemCache::Instance().WaitAll();
    // Closing and then opening an empty path leaves the next test with no current picture.
    CCurrentImage::Instance().Close();
    CCurrentImage::Instance().Open(QString());
    CAppConfig& c = CAppConfig::Instance();
    c.toolbar_dock = saved_.dock;
    c.view_folder_loop = saved_.loop;
    c.rotate_auto_save = saved_.auto_save;
    c.show_delete_confirm = saved_.confirm;
    c.completely_exit = saved_.completely_exit;
    c.mouse_wheel_action = saved_.wheel;
    c.show_wheel_favorite = saved_.favorite;
    c.set_default_viewer = saved_.default_viewer;
    c.last_position = saved_.position;
    // Clears the program-folder override, so only the fixture's tests see the bin folder.
    paths::SetProgramFolderForTesting(QString());
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
  }

  CMiravueDlg::Services TestServices() {
    // Starts from the real services, turns the IPC channel, the listener and the default-viewer
    // check off, and routes every desktop hook into log, answering success.
    CMiravueDlg::Services s = CMiravueDlg::DefaultServices();
    s.connect_ipc = false;
    s.listen_for_other_starts = false;
    s.start_default_viewer_check = nullptr;
    s.usage_event = [this](const QString& category, const QString& name) { log.usage.emplace_back(category, name); };
    s.launch_tray = [this] { ++log.tray_launches; };
    s.end_process = [this] { ++log.end_process; };
    s.last_window_check = [this] { ++log.last_window_checks; };
    s.show_in_folder = [this](const QString& path) {
      log.shown_in_folder.push_back(path);
      return true;
    };
    s.open_with = [this](const QString& path) {
      log.opened_with.push_back(path);
      return true;
    };
    s.convert = [this](const QString& source, const QString& target, int quality, int orientation) {
      log.converts.push_back({source, target, quality, orientation});
      return true;
    };
    return s;
  }

  void MakeWindow() {
    // Building a new window destroys the one before it.
    window = std::make_unique<CMiravueDlg>();
    auto fake = std::make_unique<CFakeDialogs>();
    // The raw pointer stays valid only while window owns the dialogs.
    dialogs = fake.get();
    window->SetDialogs(std::move(fake));
    window->SetServices(TestServices());
    // The address is passed, so arguments parsed after MakeWindow are still seen when Show starts
    // the window.
    window->SetCommandLine(&command_line);
  }

  // Creates and shows the window at its restored placement; waits for the start-up open.
  bool Show() {
    // Create comes before show, so the restored placement is in place when the window is first
    // exposed.
    window->Create();
    window->show();
    // Fails when the window is never exposed, which tests turn into an ASSERT.
    if (!QTest::qWaitForWindowExposed(window.get())) return false;
    test_env::PumpFor(std::chrono::milliseconds(30));
    return true;
  }

  // Waits until the shown picture has its fit frame and the folder list has its listing.
  bool Settle() {
    WndMainImageView* view = window->View();
    // ok is false when PumpUntil gives up before both the loading item and the folder scan are
    // gone.
    const bool ok = test_env::PumpUntil([&] {
      return !view->FindItem(main_view::kItemLoading) && !window->FolderList()->IsScanning();
    });
    // The extra pump lets work posted after the load run before the test checks.
    test_env::PumpFor(std::chrono::milliseconds(20));
    return ok;
  }
  bool Open(const QString& path) {
    window->OpenPath(path);
    return Settle();
  }

  // Each key is followed by a short pump, because the window handles part of its keys through the
  // queue.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.get(), key, modifiers);
    test_env::PumpFor(std::chrono::milliseconds(10));
  }
  void Type(char character) {
    QTest::keyClick(window.get(), character);
    test_env::PumpFor(std::chrono::milliseconds(10));
  }

  // A writable copy of a shared test picture in the test's folder.
  QString Copy(const QString& relative, const QString& name) {
    const QString target = dir.filePath(name);
    // QFile::copy won't overwrite an existing file, so the old copy is removed first.
    QFile::remove(target);
    if (!QFile::copy(test_env::TestData(relative), target)) return QString();
    // Owner read and write, so tests can change, rename or delete the copy.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
  }

  // Reads the shared current-image singleton, not the window, so it outlives a destroyed window.
  QString CurrentPath() const { return CCurrentImage::Instance().GetPath(); }
  QString CurrentName() const { return paths::FileName(CurrentPath()); }

  QTemporaryDir dir;
  CCommandLine command_line;
  std::unique_ptr<CMiravueDlg> window;
  CFakeDialogs* dialogs = nullptr;
  CServiceLog log;

 private:
  // The CAppConfig values from before SetUp; TearDown puts them back.
  struct Saved {
    int dock, loop, auto_save, confirm, completely_exit, wheel, favorite, default_viewer;
    QString position;
  } saved_{};
};

}  // namespace main_window_test
