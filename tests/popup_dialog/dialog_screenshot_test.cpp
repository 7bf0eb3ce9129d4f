// Every dialog in both languages, written to tests/screenshots/ for a person to look at, and
// checked for controls that spill out of their window or cut their captions.
#include "popup_dialog/convert_msg_box.h"
#include "popup_dialog/dlg_about.h"
#include "popup_dialog/dlg_delete_confirm.h"
#include "popup_dialog/dlg_mouse_wheel.h"
#include "popup_dialog/dlg_resize_image.h"
#include "popup_dialog/dlg_set_default_viewer.h"

#include "dialog_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace {

using dialog_test::DialogTest;
using DialogScreenshotTest = DialogTest;

// Each dialog is shown modeless in English and then in Simplified Chinese, checked with
// CheckLayout, rendered and saved. Any failed ASSERT ends the whole test, not just that dialog.
TEST_F(DialogScreenshotTest, EveryDialogInBothLanguages) {
  const qreal ratio = qApp->devicePixelRatio();
  const QString suffix = ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
  const QStringList targets = {QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("BMP"),
                               QStringLiteral("TIFF"), QStringLiteral("GIF")};
  for (const char* lang : {"en", "cn_simp"}) {
    // The language is switched before any window of the round is built, so every caption made in
    // this round comes from this file.
    SetCurrentLanguageFile(QString::fromLatin1(lang) + QStringLiteral(".ini"));
    // Each shot holds a name for the trace and the file name, the window it owns, and an optional
    // step run once the window is shown.
    struct Shot {
      const char* name;
      std::unique_ptr<CMarkupWindow> window;
      std::function<void(CMarkupWindow&)> prepare;
    };
    std::vector<Shot> shots;
    // The 4032 by 3024 resize dialog gets the lock set and the second "recommend" item selected,
    // so its screenshot shows a chosen state rather than the default one.
    shots.push_back({"resize", std::make_unique<DlgResizeImage2>(4032, 3024), [](CMarkupWindow& w) {
                       w.SetSelected(QStringLiteral("lock"), true);
                       w.SelectItem(QStringLiteral("recommend"), 1);
                     }});
    shots.push_back({"wheel", std::make_unique<DlgMouseWheelFavorite2>(config_.get()), nullptr});
    shots.push_back({"about", std::make_unique<DlgAbout2>(), nullptr});
    shots.push_back({"delete", std::make_unique<DlgDeleteConfirm2>(config_.get()), nullptr});
    shots.push_back({"convert", std::make_unique<CConvertMsgBox>(QStringLiteral("/photos/IMG_2041 harbour at dusk.png"), targets),
                     nullptr});
    shots.push_back({"default_viewer", std::make_unique<DlgSetDefaultViewer2>(), nullptr});
    for (Shot& shot : shots) {
      SCOPED_TRACE(std::string(shot.name) + " " + lang);
      CMarkupWindow& w = *shot.window;
      ASSERT_TRUE(w.ShowModeless());
      if (shot.prepare) shot.prepare(w);
      // The first control of the tab order has the focus, as when the dialog opens.
      w.GetWindow()->activateWindow();
      // The layout is checked and rendered only once the window reports itself visible, so the
      // geometry being measured is the shown one.
      ASSERT_TRUE(test_env::PumpUntil([&] { return w.GetWindow()->isVisible(); }));
      dialog_test::CheckLayout(w.GetWindow());
      const QImage image = test_env::RenderAt(*w.GetWindow(), ratio, Qt::magenta);
      EXPECT_TRUE(test_env::SaveScreenshot(
          image, QStringLiteral("dialog_%1_%2%3").arg(QString::fromLatin1(shot.name), QString::fromLatin1(lang), suffix)));
      // Each window is ended before the next one is shown. The objects themselves are freed only
      // when shots goes out of scope at the end of the language round.
      w.EndModal(0);
    }
    // The conversion box's drop-down, open under its option.
    CConvertMsgBox box(QStringLiteral("/photos/harbour.png"), targets);
    ASSERT_TRUE(box.ShowModeless());
    // Selecting "dropList" opens the list window; ListWindow must then be non-null or the test
    // stops.
    box.SetSelected(QStringLiteral("dropList"), true);
    ASSERT_NE(box.ListWindow(), nullptr);
    QWidget* list = box.ListWindow()->GetWindow();
    ASSERT_TRUE(test_env::PumpUntil([&] { return list->isVisible(); }));
    dialog_test::CheckLayout(list);
    EXPECT_TRUE(test_env::SaveScreenshot(test_env::RenderAt(*list, ratio, Qt::magenta),
                                         QStringLiteral("dialog_convert_list_%1%2").arg(QString::fromLatin1(lang), suffix)));
    // The list is closed again before box is destroyed at the end of the iteration.
    box.SetSelected(QStringLiteral("dropList"), false);
  }
}

}  // namespace

namespace {

// The names of the controls Tab visits, from the first, once round.
QStringList TabOrder(QWidget* window, QWidget* first) {
  // The walk follows nextInFocusChain from first. It keeps only controls that take Tab focus, have
  // a name and are visible relative to window, which lets it work on a created but unshown window.
  // For example, the chain ok → (unnamed) → cancel → cls → ok gives ["ok", "cancel", "cls"].
  QStringList names;
  QWidget* w = first;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && w->isVisibleTo(window))
      names << w->objectName();
    w = w->nextInFocusChain();
  } while (w && w != first && names.size() < 50);
  return names;
}

// Each dialog is only created, not shown. The walk starts at the first expected name, so each
// expected list must begin with the control that starts the tab order, and the result must match
// the list exactly.
TEST_F(DialogScreenshotTest, TabVisitsTheControlsInReadingOrder) {
  struct Case {
    std::unique_ptr<CMarkupWindow> window;
    QStringList order;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<DlgResizeImage2>(100, 100),
                   {"recommend", "wide", "wide_percent", "height", "height_percent", "lock", "ok", "cancel", "cls"}});
  cases.push_back({std::make_unique<DlgMouseWheelFavorite2>(config_.get()), {"turnpage", "zoom", "notip", "ok", "cls"}});
  cases.push_back({std::make_unique<DlgAbout2>(), {"license", "privacy", "cls"}});
  cases.push_back({std::make_unique<DlgDeleteConfirm2>(config_.get()), {"ok", "cancel", "notip", "cls"}});
  cases.push_back({std::make_unique<CConvertMsgBox>(QStringLiteral("a.png"), QStringList{QStringLiteral("JPG")}),
                   {"dropList", "right_btn", "left_btn", "cls"}});
  cases.push_back({std::make_unique<DlgSetDefaultViewer2>(), {"ok", "cancel", "notip", "cls"}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.window->ClassName().toStdString());
    ASSERT_TRUE(c.window->Create());
    // A first name that FindControl cannot find fails this case before the walk runs.
    QWidget* first = c.window->FindControl(c.order.first());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TabOrder(c.window->GetWindow(), first), c.order);
  }
}

}  // namespace
