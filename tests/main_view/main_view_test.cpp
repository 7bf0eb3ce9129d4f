// The image view's states, its items and layout, and the mouse: presses on its own items, panning,
// the wheel rules and double-click.
#include "main_view_test_util.h"

#include "browse/current_folder_image.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"
#include "widget_window/widget_test_util.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QPointer>
#include <QWheelEvent>

using namespace main_view;
using main_view_test::Posted;
using main_view_test::ViewTest;

namespace {

QString Picture() { return test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg")); }

// Exactly one state holds after each ShowCurrentImage, whatever the file is.
TEST_F(ViewTest, EachFileShowsExactlyOneState) {
  ASSERT_TRUE(Show(800, 600));
  ASSERT_TRUE(dir.isValid());
  const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
  ASSERT_TRUE(test_env::WriteAll(garbage, QByteArray(4096, 'x')));
  struct Case {
    const char* name;
    QString path;
    std::vector<int> items;
    bool renderer;
  } cases[] = {
      {"nothing open", QString(), {kItemWelcomeSlogan, kItemWelcomeOpen}, false},
      {"missing file", dir.filePath(QStringLiteral("gone.jpg")), {kItemNotExistTip}, false},
      {"undecodable file", garbage, {kItemLoadError}, false},
      {"picture", Picture(), {}, true},
      {"nothing open again", QString(), {kItemWelcomeSlogan, kItemWelcomeOpen}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.path);
    EXPECT_EQ(StateItems(), c.items);
    EXPECT_EQ(view->Render() != nullptr, c.renderer);
    // The arrows stay for the window's life, hidden without a folder list.
    ASSERT_TRUE(view->FindItem(kItemPrevious) && view->FindItem(kItemNext));
    EXPECT_FALSE(view->FindItem(kItemPrevious)->IsVisible());
  }
}

// The loading strip stands until the fit frame arrives, then goes.
TEST_F(ViewTest, LoadingItemUntilFitFrame) {
  ASSERT_TRUE(Show(800, 600));
  // A picture no other test shows, so that no fit frame of it is kept yet.
  CCurrentImage::Instance().Open(test_env::TestData(QStringLiteral("orientation/Landscape_0.jpg")));
  view->ShowCurrentImage();
  ASSERT_NE(view->Render(), nullptr);
  ASSERT_NE(view->FindItem(kItemLoading), nullptr);
  EXPECT_EQ(view->FindItem(kItemLoading)->QtRect(), view->rect());
  ASSERT_TRUE(test_env::PumpUntil([&] { return !view->FindItem(kItemLoading); }));
}

TEST_F(ViewTest, LayoutPlacesItems) {
  ASSERT_TRUE(Show(1000, 700));
  Open(QString());
  CWidgetItem* slogan = view->FindItem(kItemWelcomeSlogan);
  CWidgetItem* open = view->FindItem(kItemWelcomeOpen);
  ASSERT_TRUE(slogan && open);
  const int sw = slogan->Width(), sh = slogan->Height();
  ASSERT_GT(sw, 0);
  const int g = (1000 - sw) / 2, h = (700 - sh - 52) / 2;
  EXPECT_EQ(slogan->QtRect(), QRect(g, h, sw, sh));
  EXPECT_EQ(open->Rect().left, g + 7);
  EXPECT_EQ(open->Rect().top, h + sh + 87);
  const int arrow = static_cast<CTurnPageItem*>(view->FindItem(kItemNext))->PictureWidth();
  ASSERT_GT(arrow, 0);
  EXPECT_EQ(view->FindItem(kItemPrevious)->QtRect(), QRect(0, 0, arrow, 700));
  EXPECT_EQ(view->FindItem(kItemNext)->QtRect(), QRect(1000 - arrow, 0, arrow, 700));
  Open(dir.filePath(QStringLiteral("gone.jpg")));
  EXPECT_EQ(view->FindItem(kItemNotExistTip)->QtRect(), QRect((1000 - 180) / 2, (700 - 50) / 2, 180, 50));
}

// The tips read the language files: no Chinese text in an English interface, and back.
TEST_F(ViewTest, TipTextsFollowTheLanguage) {
  ASSERT_TRUE(Show(600, 400));
  struct Case {
    const char* file;
    const char* missing;
    const char* saving;
  } cases[] = {{"en.ini", "This file no longer exists", "Saving the picture..."},
               {"cn_simp.ini", "当前文件不存在", "保存图片中"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SetCurrentLanguageFile(QString::fromUtf8(c.file));
    Open(dir.filePath(QStringLiteral("gone.jpg")));
    EXPECT_EQ(static_cast<CTipItem*>(view->FindItem(kItemNotExistTip))->Tip(), QString::fromUtf8(c.missing));
    view->ShowSavingTip();
    EXPECT_EQ(StateItems(), std::vector<int>{kItemSavingTip});
    EXPECT_EQ(static_cast<CTipItem*>(view->FindItem(kItemSavingTip))->Tip(), QString::fromUtf8(c.saving));
    view->HideSavingTip();
    EXPECT_TRUE(StateItems().empty());
  }
}

TEST_F(ViewTest, ImageRectInsetWhenToolbarUndocked) {
  ASSERT_TRUE(Show(800, 600));
  CAppConfig::Instance().view_margin = 24;
  CAppConfig::Instance().toolbar_dock = 1;
  EXPECT_EQ(widget_test::Q(view->GetImageRect()), QRect(0, 0, 800, 600));
  CAppConfig::Instance().toolbar_dock = 0;
  EXPECT_EQ(widget_test::Q(view->GetImageRect()), QRect(24, 0, 752, 576));
  // Narrower than the margins: empty, never inverted.
  view->resize(30, 20);
  const RECT r = view->GetImageRect();
  EXPECT_LE(r.left, r.right);
  EXPECT_LE(r.top, r.bottom);
}

// The welcome button and the arrows act on the press itself; elsewhere nothing is posted.
TEST_F(ViewTest, OwnItemsActOnThePress) {
  ASSERT_TRUE(Show(800, 600));
  Open(QString());
  widget_test::Mouse mouse(*view);
  const QPoint open = view->FindItem(kItemWelcomeOpen)->QtRect().center();
  mouse.Press(open.x(), open.y());
  EXPECT_EQ(main.Deliver(), (std::vector<Posted>{{WM_COMMAND, kCmdOpenFile}}));
  mouse.Release(open.x() + 300, open.y() + 200);  // released far away: still exactly one command
  mouse.Press(5, 5);
  mouse.Release(5, 5);
  EXPECT_TRUE(main.Deliver().empty());

  Open(Picture());
  view->FindItem(kItemPrevious)->SetVisible(true);
  view->FindItem(kItemNext)->SetVisible(true);
  mouse.Press(3, 300);
  mouse.Release(3, 300);
  mouse.Press(797, 300);
  mouse.Release(797, 300);
  EXPECT_EQ(main.Deliver(), (std::vector<Posted>{{WM_KEYDOWN, VK_LEFT}, {WM_KEYDOWN, VK_RIGHT}}));
}

// Dragging zoomed in moves the picture with the pointer; the drag ends with the button.
TEST_F(ViewTest, DragPansThePicture) {
  ASSERT_TRUE(Show(800, 600));
  Open(Picture());
  ASSERT_NE(view->Render(), nullptr);
  view->Render()->ZoomTo(1.0f * Dpr(), 400 * Dpr(), 300 * Dpr());
  const POINT before = view->Render()->GetViewport().ImageOrigin();
  widget_test::Mouse mouse(*view);
  mouse.Press(400, 300);
  EXPECT_TRUE(view->IsPanning());
  mouse.Move(380, 290);
  mouse.Move(350, 280);
  mouse.Release(350, 280);
  EXPECT_FALSE(view->IsPanning());
  const POINT after = view->Render()->GetViewport().ImageOrigin();
  EXPECT_EQ(after.x - before.x, -50 * Dpr());
  EXPECT_EQ(after.y - before.y, -20 * Dpr());
  // Without a picture a press on the canvas does nothing.
  Open(dir.filePath(QStringLiteral("gone.jpg")));
  mouse.Press(400, 100);
  EXPECT_FALSE(view->IsPanning());
  mouse.Release(400, 100);
}

TEST_F(ViewTest, DoubleClickTogglesFit) {
  ASSERT_TRUE(Show(800, 600));
  Open(Picture());
  ASSERT_NE(view->Render(), nullptr);
  const float fit = view->Render()->GetFitRatio();
  ASSERT_LT(fit, 1.0f * Dpr());
  widget_test::Mouse mouse(*view);
  mouse.DoubleClick(400, 300);
  EXPECT_FLOAT_EQ(view->Render()->GetZoomRatio(), view->Render()->GetToggleRatio());
  mouse.DoubleClick(400, 300);
  EXPECT_FLOAT_EQ(view->Render()->GetZoomRatio(), fit);
}

// The wheel: zoom or page turn by the setting, Ctrl swapping them, Alt scrolling, nothing on the
// welcome screen, less than a notch of zoom doing nothing.
TEST_F(ViewTest, WheelRules) {
  ASSERT_TRUE(Show(800, 600));
  CAppConfig& config = CAppConfig::Instance();
  config.show_wheel_favorite = 0;
  Open(Picture());
  ASSERT_NE(view->Render(), nullptr);
  const float fit = view->Render()->GetFitRatio();
  struct Case {
    const char* name;
    int setting, delta;
    bool control, alt;
    std::vector<Posted> posted;
    bool zoomed;
  } cases[] = {
      {"zoom selected, one notch in", 1, 120, false, false, {}, true},
      {"zoom selected, half a notch", 1, 60, false, false, {}, false},
      {"page turn selected, back", 0, 120, false, false, {{WM_COMMAND, kCmdPreviousImage}}, false},
      {"page turn selected, half a notch forward", 0, -60, false, false, {{WM_COMMAND, kCmdNextImage}}, false},
      {"page turn selected, Ctrl zooms", 0, 120, true, false, {}, true},
      {"zoom selected, Ctrl turns the page", 1, -120, true, false, {{WM_COMMAND, kCmdNextImage}}, false},
      {"Alt scrolls up", 1, 120, false, true, {{WM_COMMAND, kCmdScrollUp}}, false},
      {"Alt scrolls down", 0, -120, false, true, {{WM_COMMAND, kCmdScrollDown}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.mouse_wheel_action = c.setting;
    view->Render()->ZoomTo(fit, 400, 300);
    view->OnMouseWheel(c.delta, c.control, c.alt, 400, 300);
    EXPECT_EQ(main.Deliver(), c.posted);
    EXPECT_EQ(view->Render()->GetZoomRatio() != fit, c.zoomed);
  }
  // The same through a real wheel event with Ctrl held.
  config.mouse_wheel_action = 0;
  view->Render()->ZoomTo(fit, 400, 300);
  QWheelEvent wheel(QPointF(400, 300), view->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.get(), &wheel);
  EXPECT_GT(view->Render()->GetZoomRatio(), fit);

  // Welcome screen: ignored.
  Open(QString());
  config.mouse_wheel_action = 0;
  view->OnMouseWheel(-120, false, false, 400, 300);
  EXPECT_TRUE(main.Deliver().empty());
}

// Not chosen yet and no question to ask: the answer stays 99 and the wheel turns pages.
class QuestionStub : public IWheelQuestion {
 public:
  bool IsOpen() const override { return open; }
  void Ask(QWidget*) override {
    ++asked;
    CAppConfig::Instance().mouse_wheel_action = answer;
  }
  bool open = false;
  int asked = 0;
  int answer = 1;
};

TEST_F(ViewTest, WheelQuestion) {
  ASSERT_TRUE(Show(800, 600));
  CAppConfig& config = CAppConfig::Instance();
  Open(Picture());
  config.show_wheel_favorite = 1;
  config.mouse_wheel_action = kWheelNotChosen;
  view->OnMouseWheel(-120, false, false, 400, 300);
  EXPECT_EQ(config.mouse_wheel_action, kWheelNotChosen);
  EXPECT_EQ(main.Deliver(), (std::vector<Posted>{{WM_COMMAND, kCmdNextImage}}));

  QuestionStub question;
  view->SetWheelQuestion(&question);
  const float fit = view->Render()->GetFitRatio();
  config.mouse_wheel_action = kWheelNotChosen;
  view->OnMouseWheel(120, false, false, 400, 300);
  EXPECT_EQ(question.asked, 1);
  EXPECT_GT(view->Render()->GetZoomRatio(), fit);  // the answer given counts at once
  EXPECT_TRUE(main.Deliver().empty());
  question.open = true;
  config.mouse_wheel_action = 0;
  view->OnMouseWheel(120, false, false, 400, 300);
  EXPECT_TRUE(main.Deliver().empty());
  view->SetWheelQuestion(nullptr);
}

// The context menu is replaced by a new one; its choice goes to the main window and it is deleted.
TEST_F(ViewTest, ContextMenuHook) {
  ASSERT_TRUE(Show(800, 600));
  int made = 0;
  QPointer<QObject> first;
  view->SetContextMenuFactory([&](HWND notify, QPoint) {
    EXPECT_EQ(notify, view->Handle());
    ++made;
    return std::make_unique<QObject>();
  });
  QContextMenuEvent e1(QContextMenuEvent::Mouse, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
  QCoreApplication::sendEvent(view.get(), &e1);
  first = view->ContextMenu();
  QContextMenuEvent e2(QContextMenuEvent::Mouse, QPoint(20, 20), view->mapToGlobal(QPoint(20, 20)));
  QCoreApplication::sendEvent(view.get(), &e2);
  EXPECT_EQ(made, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  SendMessageW(view->Handle(), wnd_main_toolbar::WM_CONTEXT_MENU_DONE, WPARAM(0x10000 + 20009), 0);
  EXPECT_EQ(view->ContextMenu(), nullptr);
  EXPECT_EQ(main.Deliver(), (std::vector<Posted>{{WM_COMMAND, 20009}}));
  // Nothing open: the message does nothing.
  SendMessageW(view->Handle(), wnd_main_toolbar::WM_CONTEXT_MENU_DONE, WPARAM(5), 0);
  EXPECT_TRUE(main.Deliver().empty());
}

}  // namespace

namespace {

// The main window's commands act on the renderer and do nothing without one.
TEST_F(ViewTest, CommandsOfTheMainWindow) {
  ASSERT_TRUE(Show(800, 600));
  Open(dir.filePath(QStringLiteral("gone.jpg")));
  view->ZoomStepCommand(true);
  view->ToggleActualSizeCommand();
  view->ScrollPage(kCmdScrollDown);
  view->RotateCurrent(true);
  EXPECT_EQ(view->Render(), nullptr);

  Open(test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg")));
  ASSERT_NE(view->Render(), nullptr);
  const float fit = view->Render()->GetFitRatio();
  view->ZoomStepCommand(true);
  EXPECT_GT(view->Render()->GetZoomRatio(), fit);
  const float in = view->Render()->GetZoomRatio();
  view->ZoomStepCommand(false);
  EXPECT_LT(view->Render()->GetZoomRatio(), in);
  view->Render()->ZoomTo(fit, 400, 300);
  view->ToggleActualSizeCommand();
  EXPECT_FLOAT_EQ(view->Render()->GetZoomRatio(), 1.0f * Dpr());
  const POINT top = view->Render()->GetViewport().ImageOrigin();
  view->ScrollPage(kCmdScrollDown);
  const int down = view->Render()->GetViewport().ImageOrigin().y;
  EXPECT_LT(down, top.y);
  view->ScrollPage(kCmdScrollUp);
  EXPECT_GT(view->Render()->GetViewport().ImageOrigin().y, down);
}

// A quarter turn lays the turned picture out anew; an animation is never turned.
TEST_F(ViewTest, RotateTurnsStillPicturesOnly) {
  ASSERT_TRUE(Show(800, 600));
  ASSERT_TRUE(dir.isValid());
  CAppConfig::Instance().rotate_auto_save = 0;
  const QString still = dir.filePath(QStringLiteral("photo.jpg"));
  const QString animation = dir.filePath(QStringLiteral("cogs.gif"));
  ASSERT_TRUE(QFile::copy(test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg")), still));
  ASSERT_TRUE(QFile::copy(test_env::TestData(QStringLiteral("anim/gif_cogs_vips.gif")), animation));
  Open(still);
  ASSERT_NE(view->Render(), nullptr);
  view->RotateCurrent(true);
  ASSERT_NE(view->Render(), nullptr);
  EXPECT_EQ(view->Render()->GetImageSize().cx, 768);
  EXPECT_EQ(view->Render()->GetImageSize().cy, 1152);
  Open(animation);
  ASSERT_NE(view->Render(), nullptr);
  const SIZE size = view->Render()->GetImageSize();
  view->RotateCurrent(true);
  ASSERT_NE(view->Render(), nullptr);
  EXPECT_EQ(view->Render()->GetImageSize().cx, size.cx);
  EXPECT_EQ(view->Render()->GetImageSize().cy, size.cy);
  test_env::PumpUntil([&] { return !view->FindItem(kItemLoading); });
}

}  // namespace
