/*
 * Tests the small popup dialogs: the mouse wheel choice, the delete confirmation, the about box,
 * the format conversion box with its drop-down list window, and the default viewer prompt. Each
 * test drives a dialog through the fixture's RunModal and Click helpers, then checks the integer
 * result and what reached config_ or the config file. The wheel and default viewer tests also
 * check that Instance() points at a dialog only while one lives, and that a second request made
 * while one is open does nothing. DefaultViewerPromptTest swaps in a test folder of association
 * modules and a recording sender, and restores both in TearDown.
 */
#include "popup_dialog/convert_msg_box.h"
#include "popup_dialog/dlg_about.h"
#include "popup_dialog/dlg_delete_confirm.h"
#include "popup_dialog/dlg_mouse_wheel.h"
#include "popup_dialog/dlg_set_default_viewer.h"

#include "basic_lib/profile.h"
#include "basic_lib/system_info.h"
#include "dialog_test_util.h"
#include "popup_dialog/assoc_module.h"
#include "popup_dialog/default_viewer.h"

#include <QListWidget>

namespace {

using dialog_test::DialogTest;
using WheelDialogTest = DialogTest;
using SmallDialogTest = DialogTest;

// The wheel keys as the file holds them, so that the test sees what was saved.
std::pair<int, int> SavedWheelKeys(const CAppConfig& config) {
  // Reads each key back from the file rather than from config_ fields, so the check proves Save
  // ran; a key that was never written comes back as -1, which no case expects.
  auto key = [&](const char* name) {
    return profile::GetString(QStringLiteral("app"), QString::fromLatin1(name), QStringLiteral("-1"), 16,
                              config.ConfigFile()).toInt();
  };
  return {key("mouse_wheel_action"), key("show_wheel_favorite")};
}

// Every way of closing returns 1, but only ok keeps the zoom choice: the close control and Escape
// store turn pages (0) even after zoom was picked.
TEST_F(WheelDialogTest, AnswerIsStoredAndSavedHoweverTheWindowCloses) {
  struct Case {
    const char* what;
    std::function<void(DlgMouseWheelFavorite2&)> act;
    int action;
    int show_favorite;
  };
  // Builds an action that clicks the named option, so the cases can pick an option before they
  // close the dialog.
  auto select = [](const char* name) {
    return [=](DlgMouseWheelFavorite2& d) { Click(d, QString::fromLatin1(name)); };
  };
  const Case cases[] = {
      {"ok with turn pages", [](DlgMouseWheelFavorite2& d) { Click(d, QStringLiteral("ok")); }, 0, 0},
      {"ok after zoom",
       [=](DlgMouseWheelFavorite2& d) { select("zoom")(d); Click(d, QStringLiteral("ok")); }, 1, 0},
      {"close control after zoom stores turn pages",
       [=](DlgMouseWheelFavorite2& d) { select("zoom")(d); Click(d, QStringLiteral("cls")); }, 0, 0},
      {"Escape after zoom acts as the close control",
       [=](DlgMouseWheelFavorite2& d) { select("zoom")(d); QTest::keyClick(d.GetWindow(), Qt::Key_Escape); }, 0, 0},
      {"notip unticked keeps show_wheel_favorite",
       [=](DlgMouseWheelFavorite2& d) {
         select("zoom")(d);
         select("notip")(d);
         Click(d, QStringLiteral("ok"));
       },
       1, 1},
      {"Enter presses ok", [=](DlgMouseWheelFavorite2& d) { select("zoom")(d); QTest::keyClick(d.FindControl("zoom"), Qt::Key_Return); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets a value that no case expects and saves it, so both the field and file checks fail
    // unless the dialog writes its own answer.
    config_->mouse_wheel_action = 99;
    config_->show_wheel_favorite = 1;
    ASSERT_TRUE(config_->Save());
    // No instance may remain from the previous case; Instance() must be set only between
    // construction and destruction.
    EXPECT_EQ(DlgMouseWheelFavorite2::Instance(), nullptr);
    {
      DlgMouseWheelFavorite2 d(config_.get());
      EXPECT_EQ(DlgMouseWheelFavorite2::Instance(), &d);
      const int result = RunModal(d, [&] {
        EXPECT_TRUE(d.IsSelected(QStringLiteral("turnpage")));
        EXPECT_TRUE(d.IsSelected(QStringLiteral("notip")));
        c.act(d);
      });
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(DlgMouseWheelFavorite2::Instance(), nullptr);
    EXPECT_EQ(config_->mouse_wheel_action, c.action);
    EXPECT_EQ(config_->show_wheel_favorite, c.show_favorite);
    EXPECT_EQ(SavedWheelKeys(*config_), std::make_pair(c.action, c.show_favorite));
  }
}

// The timer fires inside the modal loop that Ask starts, so open_inside records the state while
// the dialog is showing. The nested Ask must return at once, or a second dialog would block the
// test. Closing by Close() stores turn pages (0) in the global config, which the last line
// restores.
TEST_F(WheelDialogTest, ViewQuestionIsOpenWhileTheDialogIs) {
  CWheelQuestion question;
  EXPECT_FALSE(question.IsOpen());
  bool open_inside = false;
  QTimer::singleShot(0, [&] {
    open_inside = question.IsOpen();
    // A second question while the first is open asks nothing.
    question.Ask(nullptr);
    if (auto* d = DlgMouseWheelFavorite2::Instance()) d->Close();
  });
  const int saved = CAppConfig::Instance().mouse_wheel_action;
  question.Ask(nullptr);
  EXPECT_TRUE(open_inside);
  EXPECT_FALSE(question.IsOpen());
  EXPECT_EQ(CAppConfig::Instance().mouse_wheel_action, 0);
  CAppConfig::Instance().mouse_wheel_action = saved;
}

// show_delete_confirm drops to 0 only when ok is clicked with notip ticked; cancel and cls return
// 2 and keep it at 1 even with notip ticked, and ok without notip keeps it too.
TEST_F(SmallDialogTest, DeleteConfirmationClearsTheSettingOnlyOnOk) {
  struct Case {
    const char* closer;
    bool notip;
    int result;
    int confirm_after;
  };
  for (const Case& c : {Case{"ok", true, 1, 0}, Case{"ok", false, 1, 1}, Case{"cancel", true, 2, 1},
                        Case{"cls", true, 2, 1}, Case{"cancel", false, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.closer << " notip " << c.notip);
    config_->show_delete_confirm = 1;
    DlgDeleteConfirm2 d(config_.get());
    EXPECT_EQ(RunModal(d, [&] {
                d.SetSelected(QStringLiteral("notip"), c.notip);
                Click(d, QString::fromLatin1(c.closer));
              }),
              c.result);
    EXPECT_EQ(config_->show_delete_confirm, c.confirm_after);
  }
  // Escape is tested apart because it is a key press, not a named control; with notip ticked it
  // still returns 2 and leaves the setting at 1.
  config_->show_delete_confirm = 1;
  DlgDeleteConfirm2 escaped(config_.get());
  EXPECT_EQ(RunModal(escaped, [&] {
              escaped.SetSelected(QStringLiteral("notip"), true);
              QTest::keyClick(escaped.GetWindow(), Qt::Key_Escape);
            }),
            2);
  EXPECT_EQ(config_->show_delete_confirm, 1);
}

// For each language, version_desc must be that language's format with %s replaced by the file
// version. The two link clicks must reach the injected opener in click order, and the close
// control returns 2.
TEST_F(SmallDialogTest, AboutBoxShowsTheVersionInTheUsersLanguageAndOpensThePages) {
  for (const char* lang : {"en.ini", "cn_simp.ini"}) {
    SCOPED_TRACE(lang);
    SetCurrentLanguageFile(QString::fromLatin1(lang));
    DlgAbout2 d;
    std::vector<QUrl> opened;
    d.SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    const int result = RunModal(d, [&] {
      Click(d, QStringLiteral("license"));
      Click(d, QStringLiteral("privacy"));
      Click(d, QStringLiteral("cls"));
    });
    EXPECT_EQ(result, 2);
    const QString format = GetLanguageString(QStringLiteral("DlgAbout2"), QStringLiteral("version_desc"));
    // Without a %s in the format, the replace below would change nothing and the comparison would
    // pass without testing the version.
    ASSERT_TRUE(format.contains(QLatin1String("%s")));
    EXPECT_EQ(d.GetText(QStringLiteral("version_desc")), QString(format).replace("%s", system_info::FileVersion()));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(DlgAbout2::kLicenseUrl)));
    EXPECT_EQ(opened[1], QUrl(QString::fromLatin1(DlgAbout2::kPrivacyUrl)));
  }
  // Create alone, without a modal loop, is enough to fill version_desc; the Chinese caption must
  // begin with its literal prefix.
  SetCurrentLanguageFile(QStringLiteral("cn_simp.ini"));
  DlgAbout2 d;
  ASSERT_TRUE(d.Create());
  EXPECT_TRUE(d.GetText(QStringLiteral("version_desc")).startsWith(QStringLiteral("版本信息：")));
}

// right_btn returns 1, left_btn 2 and the close control 8. The filename field shows only the last
// part of the path.
TEST_F(SmallDialogTest, ConversionBoxResultsAndTheChosenTarget) {
  const QStringList targets = {QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("BMP"),
                               QStringLiteral("TIFF"), QStringLiteral("GIF")};
  struct Case {
    const char* closer;
    int result;
  };
  for (const Case& c : {Case{"right_btn", 1}, Case{"left_btn", 2}, Case{"cls", 8}}) {
    CConvertMsgBox box(QStringLiteral("/photos/summer/beach.png"), targets);
    EXPECT_EQ(RunModal(box, [&] { Click(box, QString::fromLatin1(c.closer)); }), c.result) << c.closer;
    EXPECT_EQ(box.GetText(QStringLiteral("filename")), QStringLiteral("beach.png"));
  }
  // A long name is shortened to fit, not the box widened.
  const QString long_name = QStringLiteral("a").repeated(400) + QStringLiteral(".png");
  // The 404-character name must be shortened in the field, kept whole in the tooltip, and must not
  // push the window to 600 pixels or more.
  CConvertMsgBox long_box(QStringLiteral("/photos/") + long_name, targets);
  ASSERT_TRUE(long_box.Create());
  EXPECT_LT(long_box.GetText(QStringLiteral("filename")).size(), long_name.size());
  EXPECT_EQ(long_box.FindControl(QStringLiteral("filename"))->toolTip(), long_name);
  EXPECT_LT(long_box.GetWindow()->width(), 600);

  // Escape closes the box as its close control does.
  CConvertMsgBox escaped(QStringLiteral("a.png"), targets);
  EXPECT_EQ(RunModal(escaped, [&] { QTest::keyClick(escaped.GetWindow(), Qt::Key_Escape); }), 8);

  CConvertMsgBox box(QStringLiteral("/photos/beach.png"), targets);
  int list_height = 0;
  int list_count = 0;
  // The drop list starts at index 0 (JPG). Selecting the dropList option opens a list window, and
  // deselecting it hides that window. Selecting it again must reuse the same window. Picking entry
  // 3 hides the list and unticks the option. The index only changes once the event loop runs, so
  // the test pumps for up to five seconds and then expects TIFF.
  const int result = RunModal(box, [&] {
    EXPECT_EQ(box.ChosenIndex(), 0);
    EXPECT_EQ(box.GetText(QStringLiteral("dropList")), QStringLiteral("JPG"));
    box.SetSelected(QStringLiteral("dropList"), true);
    CListWnd* list = box.ListWindow();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->IsVisible());
    list_height = list->GetWindow()->height();
    list_count = list->GetListCount(QStringLiteral("list"));
    // Deselecting the option hides the list; selecting it again shows the same one.
    box.SetSelected(QStringLiteral("dropList"), false);
    EXPECT_FALSE(list->IsVisible());
    box.SetSelected(QStringLiteral("dropList"), true);
    EXPECT_EQ(box.ListWindow(), list);
    EXPECT_TRUE(list->IsVisible());
    list->SelectItem(QStringLiteral("list"), 3);
    EXPECT_FALSE(list->IsVisible());
    EXPECT_FALSE(box.IsSelected(QStringLiteral("dropList")));
    // The choice arrives like a posted message.
    EXPECT_TRUE(test_env::PumpUntil([&] { return box.ChosenIndex() == 3; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(box.GetText(QStringLiteral("dropList")), QStringLiteral("TIFF"));
    Click(box, QStringLiteral("right_btn"));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(box.ChosenIndex(), 3);
  EXPECT_EQ(list_count, 5);
  // Five targets give 5 * kEntryHeight + 2, the same rule as the list window test below.
  EXPECT_EQ(list_height, 5 * CListWnd::kEntryHeight + 2);
}

// For n entries the window is n * kEntryHeight + 2 pixels tall, while the last row ends at n *
// kEntryHeight inside the view. bottom() + 1 is used because QRect::bottom is inclusive. For n = 7
// the rows end at 7 * kEntryHeight, and the window is two pixels taller.
TEST_F(SmallDialogTest, ListWindowHeightHoldsEveryEntry) {
  for (int n : {1, 2, 7}) {
    QStringList captions;
    for (int i = 0; i < n; ++i) captions << QStringLiteral("F%1").arg(i);
    CListWnd list(captions);
    ASSERT_TRUE(list.Create());
    EXPECT_EQ(list.GetWindow()->height(), n * CListWnd::kEntryHeight + 2) << n;
    auto* view = qobject_cast<QListWidget*>(list.FindControl(QStringLiteral("list")));
    ASSERT_NE(view, nullptr);
    list.GetWindow()->show();
    EXPECT_EQ(view->visualItemRect(view->item(n - 1)).bottom() + 1, n * CListWnd::kEntryHeight);
  }
}

class DefaultViewerPromptTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    CAssocModule::SetFolderForTesting(QStringLiteral(ASSOC_STAND_IN_DIR "/full"));
    // Records each text and flag pair instead of sending it, so a case can count what the prompt
    // would have sent.
    default_viewer::SetAssociationSenderForTesting([this](const QString& text, int flag) { sent_.emplace_back(text, flag); });
  }
  void TearDown() override {
    default_viewer::SetAssociationSenderForTesting({});
    CAssocModule::SetFolderForTesting({});
    DialogTest::TearDown();
  }
  std::vector<std::pair<QString, int>> sent_;
};

TEST_F(DefaultViewerPromptTest, AnswerAndNoTipAreCarriedOut) {
  struct Case {
    const char* closer;
    bool notip;
    int result;
    int tip_after;
    int default_after;
  };
  // ok returns 1, sets the default viewer and sends one message. A ticked notip clears
  // default_viewer_start_tip whichever control closes the prompt. cancel and cls return 2 and send
  // nothing.
  for (const Case& c : {Case{"ok", false, 1, 1, 1}, Case{"cancel", true, 2, 0, 0}, Case{"cls", false, 2, 1, 0},
                        Case{"ok", true, 1, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.closer << " notip " << c.notip);
    config_->default_viewer_start_tip = 1;
    config_->set_default_viewer = 0;
    sent_.clear();
    // Runs inside the prompt's modal loop, once RunDefaultViewerPrompt has made the dialog the
    // current Instance().
    QTimer::singleShot(0, [&] {
      auto* prompt = DlgSetDefaultViewer2::Instance();
      ASSERT_NE(prompt, nullptr);
      // A second prompt while this one is open is not shown.
      EXPECT_EQ(default_viewer::RunDefaultViewerPrompt(nullptr, *config_), 0);
      prompt->SetSelected(QStringLiteral("notip"), c.notip);
      Click(*prompt, QString::fromLatin1(c.closer));
    });
    EXPECT_EQ(default_viewer::RunDefaultViewerPrompt(nullptr, *config_), c.result);
    EXPECT_EQ(DlgSetDefaultViewer2::Instance(), nullptr);
    EXPECT_EQ(config_->default_viewer_start_tip, c.tip_after);
    EXPECT_EQ(config_->set_default_viewer, c.default_after);
    EXPECT_EQ(sent_.size(), c.default_after ? 1u : 0u);
  }
}

}  // namespace
