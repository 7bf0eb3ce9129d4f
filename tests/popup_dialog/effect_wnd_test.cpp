// The enhancement pop-up alone and with the toolbar that owns it: the choices and the modes they
// post, the dismissal, the placement by the button, the switch on and off, and the picture
// rendered with the mode chosen.
#include "popup_dialog/effect_wnd.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include "dialog_test_util.h"
#include "wnd_main_toolbar/toolbar_test_util.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace {

using dialog_test::DialogTest;
using toolbar_test::CMainWindowStandIn;
using toolbar_test::Posted;
using wnd_main_toolbar::kCmdEffects;
using wnd_main_toolbar::kCmdReRender;

constexpr UINT kChosen = CEffectWnd::WM_EFFECT_CHOSEN;
static_assert(kChosen == wnd_main_toolbar::WM_EFFECTS_WINDOW_CLOSED, "the toolbar listens for the pop-up's message");

class EffectWndTest : public DialogTest {
 protected:
  void TearDown() override {
    CAppConfig::Instance().enhance_mode = 0;
    DialogTest::TearDown();
  }
  static void Deliver(CMainWindowStandIn& owner) { owner.Deliver(); }
};

// The toolbar's floating windows, with the real pop-up for the effects.
class CEffectsOnly : public wnd_main_toolbar::IToolbarFloatingWindows {
 public:
  std::unique_ptr<QWidget> CreateInfoWindow(QWidget*, const QRect&) override { return nullptr; }
  void PlaceInfoWindow(QWidget*, const QRect&) override {}
  std::unique_ptr<QWidget> CreateEffectsWindow(QWidget* owner, const QRect& anchor, HWND toolbar) override {
    auto window = CEffectWnd::CreateForToolbar(owner, anchor, toolbar);
    last = window.get();
    return window;
  }
  QPointer<QWidget> last;
};

// A muted picture whose enhancement shows: the "colourful" mode spreads its channels.
imaging::BitmapSourcePtr MutedPicture() {
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  image.fill(qRgb(150, 110, 100));
  return std::make_shared<imaging::CMemoryBitmap>(image, 96.0, 96.0);
}

int Spread(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}); }

TEST_F(EffectWndTest, EachChoicePostsItsModeThenTheDismissal) {
  struct Case {
    const char* control;
    WPARAM mode;
  } cases[] = {{"brighter", 1}, {"colorful", 2}, {"hd", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    CMainWindowStandIn owner;
    CEffectWnd wnd(owner.Handle());
    EXPECT_FALSE(wnd.IsReady());
    ASSERT_TRUE(wnd.Show(nullptr, QRect(500, 600, 40, 40)));
    EXPECT_TRUE(wnd.IsReady());
    EXPECT_EQ(wnd.FindControl(QString::fromLatin1(c.control))->property("tag").toInt(), int(c.mode));
    Click(wnd, QString::fromLatin1(c.control));
    Deliver(owner);
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0], (Posted{kChosen, c.mode, 0}));
    // The owner lets the pop-up go; out of sight it has lost the focus, which is posted too.
    wnd.GetWindow()->hide();
    Deliver(owner);
    EXPECT_EQ(owner.messages, (std::vector<Posted>{{kChosen, c.mode, 0}, {kChosen, 0, 0}}));
  }
}

TEST_F(EffectWndTest, ShowsAboveTheButtonAtTheLayoutsSizeWithTheFocus) {
  CMainWindowStandIn owner;
  CEffectWnd wnd(owner.Handle());
  ASSERT_TRUE(wnd.Show(nullptr, QRect(700, 900, 36, 36)));
  QWidget* window = wnd.GetWindow();
  EXPECT_EQ(window->pos(), QPoint(600, 774));
  EXPECT_EQ(window->size(), QSize(248, 112));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::Popup));
  ASSERT_TRUE(test_env::PumpUntil([&] { return QApplication::focusWidget() != nullptr; }));
  EXPECT_EQ(QApplication::focusWidget(), window);
  // Nothing is posted while it stays open.
  Deliver(owner);
  EXPECT_TRUE(owner.messages.empty());
}

TEST_F(EffectWndTest, AClickElsewhereOrEscapeDismissesWithModeZero) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> dismiss;
  } cases[] = {
      {"click elsewhere", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(-30, -30)); }},
      {"escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
      {"closed by the system", [](QWidget* w) { w->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMainWindowStandIn owner;
    CEffectWnd wnd(owner.Handle());
    ASSERT_TRUE(wnd.Show(nullptr, QRect(500, 600, 40, 40)));
    c.dismiss(wnd.GetWindow());
    Deliver(owner);
    EXPECT_FALSE(wnd.GetWindow()->isVisible());
    EXPECT_EQ(owner.messages, (std::vector<Posted>{{kChosen, 0, 0}}));
  }
}

TEST_F(EffectWndTest, WithoutItsLayoutNothingShowsAndNothingIsPosted) {
  ui_toolkit::SetResourceFolder(config_dir_.path());
  CMainWindowStandIn owner;
  CEffectWnd wnd(owner.Handle());
  EXPECT_FALSE(wnd.Show(nullptr, QRect(0, 0, 10, 10)));
  EXPECT_EQ(CEffectWnd::CreateForToolbar(nullptr, QRect(0, 0, 10, 10), owner.Handle()), nullptr);
  Deliver(owner);
  EXPECT_TRUE(owner.messages.empty());
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(test_env::BinDir() + QStringLiteral("/resources")));
}

TEST_F(EffectWndTest, TheToolbarButtonSwitchesTheEnhancementThroughThePopup) {
  CMainWindowStandIn main_window;
  CEffectsOnly floating;
  wnd_main_toolbar::WndMainToolbar toolbar(nullptr, main_window.Handle());
  toolbar.SetFloatingWindows(&floating);
  CAppConfig& config = CAppConfig::Instance();
  auto* button = toolbar.Button(kCmdEffects);
  auto loader = std::make_shared<CWICImageLoader>(MutedPicture(), nullptr);
  auto shown_spread = [&] {
    QImage shown;
    EXPECT_TRUE(loader->RenderToDeviceBitmap(8, 8, shown, CWICImageLoader::RenderOptions::FromConfig()));
    return Spread(shown.pixel(4, 4));
  };
  const int plain = shown_spread();

  // Off: the button opens the pop-up; "colourful" turns the enhancement on and asks for a render.
  toolbar.ToggleEffects();
  ASSERT_FALSE(floating.last.isNull());
  EXPECT_TRUE(button->IsChecked());
  auto* colorful = floating.last->findChild<QToolButton*>(QStringLiteral("colorful"));
  ASSERT_NE(colorful, nullptr);
  colorful->click();
  main_window.Deliver();
  // The choice and then the focus loss reached the toolbar; the second changed nothing.
  EXPECT_EQ(config.enhance_mode, 2);
  EXPECT_TRUE(button->IsChecked());
  EXPECT_TRUE(floating.last.isNull());
  EXPECT_EQ(toolbar.EffectsWindow(), nullptr);
  EXPECT_EQ(main_window.Commands(), std::vector<WPARAM>{kCmdReRender});
  EXPECT_GT(shown_spread(), plain);

  // On: the button turns it off at once, without a pop-up, and asks for a render again.
  toolbar.ToggleEffects();
  main_window.Deliver();
  EXPECT_EQ(config.enhance_mode, 0);
  EXPECT_FALSE(button->IsChecked());
  EXPECT_TRUE(floating.last.isNull());
  EXPECT_EQ(main_window.Commands(), (std::vector<WPARAM>{kCmdReRender, kCmdReRender}));
  EXPECT_EQ(shown_spread(), plain);

  // Opened and dismissed by a click elsewhere: off, unmarked, nothing to render.
  toolbar.ToggleEffects();
  ASSERT_FALSE(floating.last.isNull());
  QTest::mouseClick(floating.last.data(), Qt::LeftButton, {}, QPoint(-40, -40));
  main_window.Deliver();
  EXPECT_EQ(config.enhance_mode, 0);
  EXPECT_FALSE(button->IsChecked());
  EXPECT_TRUE(floating.last.isNull());
  EXPECT_EQ(main_window.Commands().size(), 2u);

  // Opened and switched off by the button while open: the pop-up goes with it.
  toolbar.ToggleEffects();
  ASSERT_FALSE(floating.last.isNull());
  toolbar.ToggleEffects();
  main_window.Deliver();
  EXPECT_TRUE(floating.last.isNull());
  EXPECT_FALSE(button->IsChecked());
  EXPECT_EQ(config.enhance_mode, 0);
}

}  // namespace

namespace {

using EffectDialogScreenshotTest = EffectWndTest;

TEST_F(EffectDialogScreenshotTest, PopupInBothLanguages) {
  const qreal ratio = qApp->devicePixelRatio();
  const QString suffix = ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
  for (const char* lang : {"en", "cn_simp"}) {
    SCOPED_TRACE(lang);
    SetCurrentLanguageFile(QString::fromLatin1(lang) + QStringLiteral(".ini"));
    CMainWindowStandIn owner;
    CEffectWnd wnd(owner.Handle());
    ASSERT_TRUE(wnd.Show(nullptr, QRect(400, 500, 36, 36)));
    QWidget* window = wnd.GetWindow();
    ASSERT_TRUE(test_env::PumpUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->size(), QSize(248, 112));
    // Every caption comes from the language file and fits its choice.
    for (const char* name : {"brighter", "colorful", "hd"}) {
      auto* button = qobject_cast<QToolButton*>(wnd.FindControl(QString::fromLatin1(name)));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), GetLanguageString(QStringLiteral("CEffectWnd"), QString::fromLatin1(name)));
      EXPECT_GE(button->width(), button->sizeHint().width()) << name;
      EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size()))) << name;
      EXPECT_FALSE(button->icon().isNull()) << name;
    }
    const QImage image = test_env::RenderAt(*window, ratio, Qt::magenta);
    EXPECT_TRUE(test_env::SaveScreenshot(image, QStringLiteral("effect_popup_%1%2").arg(QString::fromLatin1(lang), suffix)));
    wnd.GetWindow()->hide();
  }
}

}  // namespace
