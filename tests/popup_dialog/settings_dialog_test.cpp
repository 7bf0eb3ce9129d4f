// The settings dialog driven by control name as a user drives it, over a configuration file of
// its own, with the tray program's messages and the desktop's answers recorded.
#include "popup_dialog/default_apps_panel.h"
#include "popup_dialog/default_viewer.h"
#include "popup_dialog/dlg_setting.h"
#include "popup_dialog/hotkey_field.h"
#include "popup_dialog/assoc_module.h"
#include "basic_lib/message_window.h"
#include "basic_lib/profile.h"
#include "ipc/ipc_message_mgr.h"

#include "dialog_test_util.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using dialog_test::DialogTest;
using TrayMessages = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// A file in the test home folder, where the association module writes its call log, as checked
// against assoc_calls.txt.
QString HomeFile(const char* name) { return test_env::HomeDir() + "/" + name; }

// Each hook the dialog uses to reach the outside world is pointed at a recorder or a fixed answer.
// TearDown clears every hook, so no test leaves a lambda capturing a fixture that has gone.
class SettingsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Removing the log first means its contents, or its absence, reflect only this test's calls.
    QFile::remove(HomeFile("assoc_calls.txt"));
    CAssocModule::SetFolderForTesting(ASSOC_STAND_IN_DIR "/full");
    // The lambdas capture this, so the recorded messages live in the fixture and are read by each
    // test.
    DlgSetting2::SetTrayMessageSenderForTesting([this](std::uint32_t type, std::int32_t value) {
      tray_.emplace_back(type, value);
    });
    default_viewer::SetAssociationSenderForTesting([this](const QString& text, int flag) {
      associations_.emplace_back(text, flag);
    });
    // Only png and jpg count as already handled by the viewer. The association tests rely on
    // exactly these two being ticked.
    DlgSetting2::SetDefaultQueryForTesting([](const QString& ext) { return ext == "png" || ext == "jpg"; });
  }
  void TearDown() override {
    DlgSetting2::SetTrayMessageSenderForTesting({});
    DlgSetting2::SetDefaultQueryForTesting({});
    default_viewer::SetAssociationSenderForTesting({});
    settings_dialog::SetSingleWindowHook({});
    CAssocModule::SetFolderForTesting({});
    DialogTest::TearDown();
  }

  // Writes keys into the configuration file before the dialog (re)loads it.
  void Store(const char* section, const char* key, const QString& value) {
    // Writes straight to the file, so the fields of config_ in memory do not change. Only a dialog
    // or a CAppConfig that loads the file afterwards sees the value.
    profile::WriteString(section, key, value, config_->ConfigFile());
  }
  // Shown modeless, so the test can act on the dialog and read it while it stays open.
  std::unique_ptr<DlgSetting2> Open(int page = DlgSetting2::kHabitPage, HWND main = 0) {
    auto dialog = std::make_unique<DlgSetting2>(page, main, config_.get());
    EXPECT_TRUE(dialog->ShowModeless());
    return dialog;
  }
  // The configuration as the next start of the viewer reads it.
  std::unique_ptr<CAppConfig> Reloaded() {
    // A fresh CAppConfig read from the same file. Comparing against it shows what was actually
    // saved, as opposed to what was only set in memory.
    return std::make_unique<CAppConfig>(config_->ConfigFile(), test_env::BinDir() + "/lang");
  }
  static int CurrentPage(DlgSetting2& d) {
    // qobject_cast returns null if "pages" is not a QTabWidget, and the call would then crash
    // rather than fail.
    return qobject_cast<QTabWidget*>(d.FindControl("pages"))->currentIndex();
  }

  TrayMessages tray_;
  std::vector<std::pair<QString, int>> associations_;
};

TEST_F(SettingsTest, NumberFieldsStoreTheClampedNumberAndRefuseOtherInput) {
  struct Case {
    const char* field;
    const char* typed;
    int stored;
    const char* shown_after;  // once the focus has left the field
  };
  // num_multiple keeps 4..32 and edt_quality keeps 0..100. Empty or non-numeric input falls back
  // to the value held before (8 or 80). A minus sign is refused, so "-20" arrives as 20. Only
  // three characters are taken, so "99999999999" becomes 999, clamped to 32, and "12345" becomes
  // 123, clamped to 100.
  const Case cases[] = {
      {"num_multiple", "50", 32, "32"},   {"num_multiple", "2", 4, "4"},     {"num_multiple", "", 8, "8"},
      {"num_multiple", "31", 31, "31"},   {"num_multiple", "5", 5, "5"},     {"num_multiple", "4", 4, "4"},
      {"num_multiple", "abc", 8, "8"},    {"num_multiple", "-20", 20, "20"}, {"num_multiple", "99999999999", 32, "32"},
      {"edt_quality", "150", 100, "100"}, {"edt_quality", "0", 0, "0"},      {"edt_quality", "100", 100, "100"},
      {"edt_quality", "", 80, "80"},      {"edt_quality", "1", 1, "1"},      {"edt_quality", "xyz", 80, "80"},
      {"edt_quality", "-7", 7, "7"},      {"edt_quality", "12345", 100, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " typed '" + c.typed + "'");
    // Both values are reset and saved for every case, so each dialog opens from the same known
    // file.
    config_->max_zoom_ratio = 8;
    config_->save_jpeg_quality = 80;
    config_->Save();
    auto d = Open();
    // The window must be active before focus changes take effect; the wait below holds until it
    // is.
    d->GetWindow()->activateWindow();
    ASSERT_TRUE(test_env::PumpUntil([&] { return d->GetWindow()->isActiveWindow(); }));
    Type(*d, c.field, c.typed);
    auto* edit = qobject_cast<QLineEdit*>(d->FindControl(c.field));
    EXPECT_LE(edit->text().size(), 3) << "a fourth character was taken";
    const int stored = QString(c.field) == "num_multiple" ? config_->max_zoom_ratio : config_->save_jpeg_quality;
    EXPECT_EQ(stored, c.stored);
    // Moving the focus away from the field is what rewrites its text to the clamped or restored
    // value checked next.
    d->FindControl("cls")->setFocus();
    ASSERT_TRUE(test_env::PumpUntil([&] { return !edit->hasFocus(); }));
    EXPECT_EQ(edit->text(), QString(c.shown_after));
  }
}

TEST_F(SettingsTest, WheelActionNotChosenSelectsNeitherAndAChoiceSurvivesTheNextStart) {
  // 99 matches no wheel action, so neither radio button may start selected.
  Store("app", "mouse_wheel_action", "99");
  Store("app", "show_wheel_favorite", "1");
  auto d = Open();
  EXPECT_FALSE(d->IsSelected("turnpage"));
  EXPECT_FALSE(d->IsSelected("scale"));
  Click(*d, "scale");
  EXPECT_EQ(config_->mouse_wheel_action, 1);
  config_->Save();
  // The answer also settles the first-use question, else loading would forget it.
  EXPECT_EQ(Reloaded()->mouse_wheel_action, 1);
  Click(*d, "turnpage");
  EXPECT_EQ(config_->mouse_wheel_action, 0);
  // By this point the favorite flag reads 0, although the file was given 1 before the dialog
  // opened.
  EXPECT_EQ(config_->show_wheel_favorite, 0);
}

TEST_F(SettingsTest, OptionsWriteTheirSettingAndOnlyDrawingOptionsAskForARebuild) {
  struct Case {
    const char* control;
    // A pointer to member lets one table of cases check a different config field for each control.
    int CAppConfig::*field;
    int expected;
    bool redisplay;
  };
  // Each click flips the stored value. The expected value is the opposite of what the file holds
  // when the dialog opens, and the next case restores it.
  const Case cases[] = {
      {"rotate_save", &CAppConfig::rotate_auto_save, 1, false},
      {"loop", &CAppConfig::view_folder_loop, 1, true},
      {"ignore_icc", &CAppConfig::ignore_embedded_icc, 1, true},
      {"origin", &CAppConfig::double_click_action, 1, true},
      {"google", &CAppConfig::gps_map_vendor, 1, false},
      {"confirm_del", &CAppConfig::show_delete_confirm, 0, false},
      {"long_graph", &CAppConfig::long_image_mode, 1, true},
      {"hard_speed_up", &CAppConfig::hardware_zoom, 1, true},
      {"cls_exit_service", &CAppConfig::completely_exit, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto d = Open();
    EXPECT_FALSE(d->NeedsRedisplay()) << "opening alone asks for a rebuild";
    Click(*d, c.control);
    EXPECT_EQ((*config_).*c.field, c.expected);
    EXPECT_EQ(d->NeedsRedisplay(), c.redisplay);
    (*config_).*c.field = 1 - c.expected;  // the next case starts from the stored file again
    // Saves the restored value so the next case's dialog loads it from the file.
    config_->Save();
  }
  // None of these options sends anything to the tray program.
  EXPECT_TRUE(tray_.empty());
}

TEST_F(SettingsTest, TheOwnerRebuildsTheViewOnlyAfterADrawingChange) {
  struct Case {
    const char* control;
    bool rebuilt;
  };
  for (const Case& c : {Case{"rotate_save", false}, Case{"loop", true}}) {
    SCOPED_TRACE(c.control);
    int rebuilds = 0;
    // A zero-delay timer runs inside the event loop that Run enters, so the dialog already exists
    // when the clicks happen.
    QTimer::singleShot(0, [&] {
      DlgSetting2* d = DlgSetting2::Instance();
      ASSERT_NE(d, nullptr);
      Click(*d, c.control);
      Click(*d, "cls");
    });
    // Run returns whether the view must be rebuilt, and it calls the callback once in that case
    // only.
    EXPECT_EQ(settings_dialog::Run(nullptr, 0, DlgSetting2::kHabitPage, [&] { ++rebuilds; }), c.rebuilt);
    EXPECT_EQ(rebuilds, c.rebuilt ? 1 : 0);
    // Once closed, the dialog no longer counts as the open instance.
    EXPECT_EQ(DlgSetting2::Instance(), nullptr);
  }
}

TEST_F(SettingsTest, ARequestWhileTheDialogIsOpenMovesItOnlyToTheLockScreenPage) {
  std::vector<int> pages;
  QTimer::singleShot(0, [&] {
    DlgSetting2* d = DlgSetting2::Instance();
    ASSERT_NE(d, nullptr);
    d->SelectItem("page_list", DlgSetting2::kRoutinePage);
    // A second Run while the dialog is open returns false at once. A habit-page request leaves the
    // page the user chose in place.
    EXPECT_FALSE(settings_dialog::Run(nullptr, 0, DlgSetting2::kHabitPage, {}));
    pages.push_back(CurrentPage(*d));
    // A lock-screen-page request does move the open dialog, as the page recorded after it shows.
    EXPECT_FALSE(settings_dialog::Run(nullptr, 0, DlgSetting2::kLockScreenPage, {}));
    pages.push_back(CurrentPage(*d));
    EXPECT_EQ(DlgSetting2::Instance(), d);
    Click(*d, "cls");
  });
  // This outer Run opens the dialog that the timer above acts on, and it returns once "cls" closes
  // it.
  settings_dialog::Run(nullptr, 0, DlgSetting2::kHabitPage, {});
  EXPECT_EQ(pages, (std::vector<int>{DlgSetting2::kRoutinePage, DlgSetting2::kLockScreenPage}));
}

TEST_F(SettingsTest, SingleWindowAndExitOptionsAreSavedAtOnceAndTheReceiverFollows) {
  std::vector<bool> hook;
  // Records the value handed on each time single-window mode is toggled.
  settings_dialog::SetSingleWindowHook([&](bool on) { hook.push_back(on); });
  auto d = Open(DlgSetting2::kRoutinePage);
  Click(*d, "only_one_wnd");
  // Read from a reloaded configuration without calling Save, which shows the option is written to
  // the file on the click itself.
  EXPECT_EQ(Reloaded()->only_one_instance, 1);
  Click(*d, "only_one_wnd");
  EXPECT_EQ(Reloaded()->only_one_instance, 0);
  EXPECT_EQ(hook, (std::vector<bool>{true, false}));
}

TEST_F(SettingsTest, QuickIndexTellsTheMainWindow) {
  std::vector<std::pair<WPARAM, LPARAM>> posted;
  // The posted messages arrive asynchronously, so the test pumps events until both have been
  // received.
  const HWND main = CreateMessageWindow("SettingsTest", "main", [&](UINT message, WPARAM w, LPARAM l) {
    if (message == DlgSetting2::kQuickIndexMessage) posted.emplace_back(w, l);
    return LRESULT(0);
  });
  auto d = Open(DlgSetting2::kRoutinePage, main);
  EXPECT_TRUE(d->IsSelected("quick_indexes"));  // on by default
  Click(*d, "quick_indexes");
  Click(*d, "quick_indexes");
  EXPECT_TRUE(test_env::PumpUntil([&] { return posted.size() >= 2; }));
  // The option starts on, so the first click sends 0 and the second sends 1, both in the second
  // parameter.
  EXPECT_EQ(posted, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}, {0, 1}}));
  EXPECT_EQ(config_->quick_index, 1);
  DestroyWindow(main);
}

TEST_F(SettingsTest, LockScreenPageShowsTheStoredTime) {
  struct Case {
    int user_changed;
    int time;
    const char* selected;
  };
  // Times are in seconds: 900 selects 15 minutes and 60 selects 1 minute. When user_changed is 0,
  // or a time such as 120 or -60 matches no option, minutes_3 is selected instead.
  const Case cases[] = {{1, 900, "minutes_15"}, {1, 120, "minutes_3"}, {1, 60, "minutes_1"},
                        {1, 1800, "minutes_30"}, {0, 900, "minutes_3"}, {1, -60, "minutes_3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.user_changed) + " " + std::to_string(c.time));
    Store("lockscreen", "user_changed_time", QString::number(c.user_changed));
    Store("lockscreen", "time", QString::number(c.time));
    Store("lockscreen", "default_opt_time", "300");
    auto d = Open(DlgSetting2::kLockScreenPage);
    for (const char* option : {"minutes_1", "minutes_3", "minutes_10", "minutes_15", "minutes_30"})
      EXPECT_EQ(d->IsSelected(option), QString(option) == c.selected) << option;
    // With 300 stored as the default time, the minutes_3 option reads "5 minutes", not its own
    // name.
    EXPECT_EQ(d->GetText("minutes_3"), "5 minutes");
    EXPECT_TRUE(d->IsSelected("lockscreen_no"));
  }
  EXPECT_TRUE(tray_.empty()) << "showing the page told the tray program something";
}

TEST_F(SettingsTest, LockScreenChoicesAreSavedAndToldToTheTrayProgram) {
  Store("lockscreen", "default_opt_time", "180");
  auto d = Open(DlgSetting2::kLockScreenPage);
  Click(*d, "lockscreen_yes");
  Click(*d, "minutes_10");
  Click(*d, "minutes_3");
  // Each click sends its message at once: the lock switch as 1, and each time in seconds, 600 for
  // ten minutes and then 180.
  EXPECT_EQ(tray_, (TrayMessages{{kIPCLockScreen, 1}, {kIPCLockScreenTime, 600}, {kIPCLockScreenTime, 180}}));
  // Reloaded without calling Save, so these values were written when the clicks happened, and
  // choosing a time also sets user_changed.
  auto stored = Reloaded();
  EXPECT_EQ(stored->lockscreen_enable, 1);
  EXPECT_EQ(stored->lockscreen_time, 180);
  EXPECT_EQ(stored->lockscreen_user_changed_time, 1);
}

TEST_F(SettingsTest, OpensOnTheAskedPageAndMovesToAnotherWhenAskedAgain) {
  // For each page 0 to 4, the tab index and the row of the list on the left must agree.
  for (int page : {0, 1, 2, 3, 4}) {
    auto d = Open(page);
    EXPECT_EQ(CurrentPage(*d), page);
    EXPECT_EQ(qobject_cast<QListWidget*>(d->FindControl("page_list"))->currentRow(), page);
  }
  // A page number beyond the last falls back to page 0.
  auto d = Open(7);  // no such page
  EXPECT_EQ(CurrentPage(*d), 0);
  // SetInitialPage followed by ShowPage moves a dialog that is already open.
  d->SetInitialPage(DlgSetting2::kLockScreenPage);
  d->ShowPage();
  EXPECT_EQ(CurrentPage(*d), DlgSetting2::kLockScreenPage);
  d->SelectItem("page_list", DlgSetting2::kRoutinePage);
  EXPECT_EQ(CurrentPage(*d), DlgSetting2::kRoutinePage);
  // The row below the routine page is the association page.
  QTest::keyClick(d->FindControl("page_list"), Qt::Key_Down);
  EXPECT_EQ(CurrentPage(*d), DlgSetting2::kAssociationPage);
}

TEST_F(SettingsTest, HotKeyTextNamesModifiersInOrderThenTheKey) {
  struct Case {
    int value;
    const char* text;
  };
  // Modifiers always come in the order Ctrl, Shift, Alt, and a value of 0 gives empty text.
  const Case cases[] = {
      {0, ""},
      {0x0444, "Alt + D"},
      {hotkey::Make('A', hotkey::kShift | hotkey::kCtrl | hotkey::kAlt), "Ctrl + Shift + Alt + A"},
      {hotkey::Make(0x70, hotkey::kCtrl), "Ctrl + F1"},
      {hotkey::Make(0x21, hotkey::kCtrl), "Ctrl + Page Up"},  // extended by its code
      {hotkey::Make(0x2E, hotkey::kCtrl | hotkey::kExtended), "Ctrl + Delete"},
      {hotkey::Make(0x63, hotkey::kAlt), "Alt + Num 3"},
      {hotkey::Make(0xBA, hotkey::kCtrl), "Ctrl + ;"},
  };
  for (const Case& c : cases) EXPECT_EQ(hotkey::HotKeyText(c.value), c.text) << std::hex << c.value;
  // KeyName alone, without the extended flag, gives a different name for 0x21 than HotKeyText
  // gives.
  EXPECT_EQ(hotkey::KeyName(0x21, false), "Num 9");
  // A code with no name gives empty text.
  EXPECT_EQ(hotkey::KeyName(0xFF, false), "");
}

TEST_F(SettingsTest, ResetSetsAltDAndTellsTheTrayProgram) {
  // Stored under the "Default" section, then read back as a value and shown as "Ctrl + Q".
  Store("Default", "sniptool_hotkey", QString::number(hotkey::Make('Q', hotkey::kCtrl)));
  auto d = Open(DlgSetting2::kHotKeyPage);
  EXPECT_EQ(d->HotKey(), hotkey::Make('Q', hotkey::kCtrl));
  ASSERT_NE(d->HotKeyField(), nullptr);
  EXPECT_EQ(d->HotKeyField()->DisplayText(), "Ctrl + Q");
  // Reset sets 0x0444, the value whose text is "Alt + D", and sends it to the tray program with
  // kIPCHotKey.
  Click(*d, "reset");
  EXPECT_EQ(d->HotKey(), 0x0444);
  EXPECT_EQ(d->HotKeyText(), "Alt + D");
  EXPECT_EQ(d->HotKeyField()->DisplayText(), "Alt + D");
  EXPECT_EQ(tray_, (TrayMessages{{kIPCHotKey, 0x0444}}));
}

TEST_F(SettingsTest, HotKeyFieldTakesCombinationsAndIgnoresALoneModifier) {
  auto d = Open(DlgSetting2::kHotKeyPage);
  CHotKeyField* field = d->HotKeyField();
  ASSERT_NE(field, nullptr);
  d->GetWindow()->activateWindow();
  ASSERT_TRUE(test_env::PumpUntil([&] { return d->GetWindow()->isActiveWindow(); }));
  field->setFocus();
  ASSERT_TRUE(test_env::PumpUntil([&] { return field->hasFocus(); }));
  // A focused field that has not captured anything yet shows this prompt.
  EXPECT_EQ(field->DisplayText(), "Press the keys");

  // Ctrl held and let go on its own changes nothing.
  QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
  // While a modifier is held, the field shows it followed by " + ", before any key comes.
  EXPECT_EQ(field->DisplayText(), "Ctrl + ");
  // Releasing the modifier on its own stores nothing and sends nothing.
  QTest::keyRelease(field, Qt::Key_Control, Qt::NoModifier);
  EXPECT_EQ(d->HotKey(), 0);
  EXPECT_TRUE(tray_.empty());

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int value;
  };
  // A key pressed with no modifier is stored with Ctrl and Alt. Shift with '!' stores '1', the key
  // that produces it. A keypad 5 stores its own code, 0x65, not '5'.
  const Case cases[] = {
      {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, hotkey::Make('S', hotkey::kCtrl | hotkey::kShift)},
      {Qt::Key_D, Qt::NoModifier, hotkey::Make('D', hotkey::kCtrl | hotkey::kAlt)},  // a key alone
      {Qt::Key_Home, Qt::AltModifier, hotkey::Make(0x24, hotkey::kAlt | hotkey::kExtended)},
      {Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, hotkey::Make('1', hotkey::kCtrl | hotkey::kShift)},
      {Qt::Key_5, Qt::KeypadModifier | Qt::ControlModifier, hotkey::Make(0x65, hotkey::kCtrl)},
  };
  for (const Case& c : cases) {
    field->setFocus();
    ASSERT_TRUE(test_env::PumpUntil([&] { return field->hasFocus(); }));
    tray_.clear();
    // Each capture is stored and sent to the tray program at once, as the checks below show.
    QTest::keyClick(field, c.key, c.modifiers);
    EXPECT_EQ(d->HotKey(), c.value) << c.key;
    EXPECT_EQ(tray_, (TrayMessages{{kIPCHotKey, c.value}}));
    EXPECT_FALSE(field->hasFocus()) << "the focus stays in the field after a capture";
  }
  // A click elsewhere on the dialog takes the focus out of the field.
  field->setFocus();
  ASSERT_TRUE(test_env::PumpUntil([&] { return field->hasFocus(); }));
  // The click lands halfway across the window and 6 pixels above its bottom edge, away from the
  // field.
  QTest::mouseClick(d->GetWindow(), Qt::LeftButton, {}, QPoint(d->GetWindow()->width() / 2, d->GetWindow()->height() - 6));
  EXPECT_FALSE(field->hasFocus());
  // The field belongs to its page only.
  d->SelectItem("page_list", DlgSetting2::kHabitPage);
  // Switching to another page hides the field, and switching back shows it again.
  EXPECT_FALSE(field->isVisibleTo(d->GetWindow()));
  d->SelectItem("page_list", DlgSetting2::kHotKeyPage);
  EXPECT_TRUE(field->isVisibleTo(d->GetWindow()));

  // A key we cannot name leaves the hot key alone.
  field->setFocus();
  tray_.clear();
  // A key that cannot be named sends nothing and changes nothing.
  QTest::keyClick(field, Qt::Key_VolumeUp, Qt::ControlModifier);
  EXPECT_TRUE(tray_.empty());
}

TEST_F(SettingsTest, AssociationPageTicksTheDesktopsDefaultsAndRecordsOnlyTheUsersChoices) {
  auto d = Open(DlgSetting2::kAssociationPage);
  // The page is filled asynchronously, so nothing can be checked until it reports ready.
  ASSERT_TRUE(test_env::PumpUntil([&] { return d->AssociationPageReady(); }));
  // The per-type checks below assume this fixed list of 24 types.
  ASSERT_EQ(DlgSetting2::AssociationTypes().size(), 24u);
  for (const QString& ext : DlgSetting2::AssociationTypes()) {
    ASSERT_NE(d->FindControl(ext), nullptr) << ext.toStdString();
    EXPECT_EQ(d->IsSelected(ext), ext == "png" || ext == "jpg") << ext.toStdString();
  }
  EXPECT_TRUE(d->IsVisible("sys_panel"));
  // Opening the page records no choice and sends nothing.
  EXPECT_TRUE(d->AssociationChoices().pending().empty());
  EXPECT_TRUE(associations_.empty());

  // Each click is sent at once, 1 for ticked and 0 for unticked, in the order of the clicks.
  Click(*d, "gif");
  Click(*d, "png");
  EXPECT_EQ(associations_, (std::vector<std::pair<QString, int>>{{"gif", 1}, {"png", 0}}));
  d.reset();
  // Closing the dialog makes one call to the association module, which lists every choice in a
  // single line.
  EXPECT_EQ(test_env::ReadAll(HomeFile("assoc_calls.txt")), "SetAssociation |gif:1||png:0|\n");
}

TEST_F(SettingsTest, AllTicksEveryTypeAndUntouchedPageCallsNothing) {
  {
    auto d = Open(DlgSetting2::kAssociationPage);
    ASSERT_TRUE(test_env::PumpUntil([&] { return d->AssociationPageReady(); }));
  }
  // A page opened and closed without any click leaves no call log at all.
  EXPECT_FALSE(QFile::exists(HomeFile("assoc_calls.txt")));

  auto d = Open(DlgSetting2::kAssociationPage);
  ASSERT_TRUE(test_env::PumpUntil([&] { return d->AssociationPageReady(); }));
  Click(*d, "all");
  for (const QString& ext : DlgSetting2::AssociationTypes()) EXPECT_TRUE(d->IsSelected(ext)) << ext.toStdString();
  // The two already ticked do not change; the jpeg group was not touched.
  EXPECT_EQ(associations_.size(), 22u);
  // No choice is recorded under jpeg.
  EXPECT_EQ(d->AssociationChoices().pending().count(u"jpeg"), 0u);
}

TEST_F(SettingsTest, AssociationPageAsksTheDesktopWithoutHoldingTheDialog) {
  // The desktop hands PNG to the viewer and GIF to another program; nothing else is ours.
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
  const QString list = qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list";
  QDir().mkpath(apps);
  for (const char* id : {"vistra", "other"}) {
    ASSERT_TRUE(test_env::WriteAll(apps + "/" + id + ".desktop",
                                   "[Desktop Entry]\nType=Application\nName=x\nExec=true %U\n"
                                   "MimeType=image/png;image/gif;\n"));
  }
  ASSERT_TRUE(test_env::WriteAll(list, "[Default Applications]\nimage/png=vistra.desktop;\nimage/gif=other.desktop;\n"));
  // Clearing the fixed answer makes the page ask the desktop's own configuration.
  DlgSetting2::SetDefaultQueryForTesting({});
  auto d = Open(DlgSetting2::kAssociationPage);
  ASSERT_TRUE(test_env::PumpUntil([&] { return d->AssociationPageReady(); }));
  for (const QString& ext : DlgSetting2::AssociationTypes())
    EXPECT_EQ(d->IsSelected(ext), ext == "png") << ext.toStdString();
  EXPECT_TRUE(associations_.empty());
  // Removed so that later tests do not see these defaults.
  QFile::remove(list);
}

TEST_F(SettingsTest, ChoicesMadeBeforeTheDesktopAnswersAreKept) {
  // The query waits until released. Open and the clicks still complete while it waits, which shows
  // the query does not block the dialog's thread.
  std::atomic<bool> release{false};
  DlgSetting2::SetDefaultQueryForTesting([&](const QString&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  auto d = Open(DlgSetting2::kAssociationPage);
  // Both clicks happen before any answer has arrived.
  Click(*d, "bmp");  // ticked by the user
  Click(*d, "bmp");  // and unticked again
  release = true;
  ASSERT_TRUE(test_env::PumpUntil([&] { return d->AssociationPageReady(); }));
  // The user's last choice for bmp, unticked, wins over the query's true. gif, which the user
  // never touched, takes the answer.
  EXPECT_FALSE(d->IsSelected("bmp"));
  EXPECT_TRUE(d->IsSelected("gif"));
}

TEST(DefaultAppsPanelTest, TheCurrentDesktopsToolComesFirstAndEveryToolIsTried) {
  struct Case {
    const char* desktop;
    const char* first;
  };
  // XDG_CURRENT_DESKTOP may list several names separated by colons, as "ubuntu:GNOME" does. An
  // empty value starts with the GNOME tool.
  const Case cases[] = {{"ubuntu:GNOME", "gnome-control-center"}, {"KDE", "systemsettings"},
                        {"XFCE", "xfce4-mime-settings"},          {"X-Cinnamon", "cinnamon-settings"},
                        {"", "gnome-control-center"}};
  for (const Case& c : cases) {
    const auto commands = default_apps_panel::CandidateCommands(c.desktop);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().program, c.first) << c.desktop;
    // Every desktop gets a list of the same length, so only the order changes, and every tool is
    // still tried.
    EXPECT_EQ(commands.size(), default_apps_panel::CandidateCommands("").size()) << c.desktop;
  }
}

TEST(DefaultAppsPanelTest, OpensTheInstalledToolAndDoesNothingWithoutOne) {
  // PATH and the desktop name are saved here and restored at the end, since Open searches PATH for
  // each tool.
  const QByteArray saved_path = qgetenv("PATH");
  const QByteArray saved_desktop = qgetenv("XDG_CURRENT_DESKTOP");
  QTemporaryDir bin;
  // An empty folder as the whole PATH means no tool can be found, so Open returns false.
  qputenv("PATH", bin.path().toLocal8Bit());
  qputenv("XDG_CURRENT_DESKTOP", "XFCE");
  EXPECT_FALSE(default_apps_panel::Open());

  const QString marker = bin.path() + "/started";
  // Only the Cinnamon tool is installed although the desktop is XFCE, so success shows that the
  // other candidates are tried after the first.
  const QString tool = bin.path() + "/cinnamon-settings";
  // The script writes its arguments to the marker file, so the test can see that it was started
  // with "default".
  ASSERT_TRUE(test_env::WriteAll(tool, ("#!/bin/sh\necho \"$@\" > '" + marker + "'\n").toUtf8()));
  QFile::setPermissions(tool, QFile::permissions(tool) | QFile::ExeOwner);
  EXPECT_TRUE(default_apps_panel::Open());
  // The tool runs as a separate process, so the test waits up to ten seconds for the marker to
  // appear.
  EXPECT_TRUE(test_env::SpinUntil([&] { return test_env::ReadAll(marker) == "default\n"; },
                                  std::chrono::milliseconds(10000)));
  // Restored only if the test reaches this point. A failed ASSERT returns before it.
  qputenv("PATH", saved_path);
  qputenv("XDG_CURRENT_DESKTOP", saved_desktop);
}

}  // namespace
