// Screenshots of the title strip and the toolbar band in a 1280-pixel window, English and Chinese,
// at pixel ratios 1 and 2, written into the build folder (tests/screenshots/) for a person to
// look at; the pixel checks hold every icon centred in its cell at both ratios.
#include "common/test_env.h"
#include "toolbar_test_util.h"

#include "image/current_image.h"
#include "widget_window/widget_item_image.h"
#include "widget_window/widget_test_util.h"
#include "wnd_main_toolbar/window_title.h"
#include "wnd_main_toolbar/wnd_main_logo.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QDir>
#include <QLabel>

using namespace wnd_main_toolbar;
using toolbar_test::CMainWindowStandIn;

namespace {

constexpr int kWidth = 1280;

// The caption buttons the main window shows, three frames each, right to left.
class CCaptionButtons : public CWidgetWindow {
 public:
  CCaptionButtons() {
    const char* names[] = {"caption_fullscreen.png", "caption_min.png", "caption_max.png", "caption_close.png"};
    int x = 0;
    for (const char* name : names) {
      auto* b = static_cast<widget_window::CWidgetItemBitmapButton*>(AddItem(std::make_unique<widget_window::CWidgetItemBitmapButton>(x)));
      b->SetRect(RECT{x, 0, x + 30, 30});
      b->LoadImage(name);
      x += 30;
    }
  }

 protected:
  void DrawBackground(QPainter& painter, int left, int top, int right, int bottom) override {
    painter.fillRect(QRect(left, top, right - left, bottom - top), QColor(0xF8, 0xF8, 0xF8));
  }
};

// The main window's top: the title strip and, with the toolbar not docked, the band under it.
class CWindowTop : public QWidget {
 public:
  explicit CWindowTop(HWND main_window) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    strip = new QWidget(this);
    strip->setAutoFillBackground(true);
    p.setColor(QPalette::Window, QColor(0xF8, 0xF8, 0xF8));
    strip->setPalette(p);
    strip->setGeometry(0, 0, kWidth, 31);
    logo = new WndMainLogo(this);
    label = new QLabel(this);
    label->setGeometry(105, 1, 10, 29);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, QColor(0x47, 0x41, 0x40));
    label->setPalette(lp);
    captions = new CCaptionButtons;
    captions->setParent(this);
    captions->setGeometry(kWidth - 120, 1, 120, 30);
    menubar = new WndMainMenubar(this, main_window);
    menubar->setGeometry(kWidth - 150, 1, 30, 30);
    toolbar = new WndMainToolbar(this, main_window);
    toolbar->setGeometry(0, 33, kWidth, 60);
    resize(kWidth, 93);
  }
  QWidget* strip;
  WndMainLogo* logo;
  QLabel* label;
  CCaptionButtons* captions;
  WndMainMenubar* menubar;
  WndMainToolbar* toolbar;
};

QImage Render(QWidget& w, qreal ratio) { return test_env::RenderAt(w, ratio, Qt::magenta); }

void SaveShot(const QImage& image, const QString& name) { ASSERT_TRUE(test_env::SaveScreenshot(image, name)); }

// The bounding box, in logical pixels, of the ink (anything darker than the plates, except the
// accent of a checked button) in rect.
QRectF InkBox(const QImage& image, const QRect& rect) {
  const qreal r = image.devicePixelRatio();
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = int(rect.top() * r); y < int((rect.bottom() + 1) * r); ++y)
    for (int x = int(rect.left() * r); x < int((rect.right() + 1) * r); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.lightness() >= 0xD0 || c.blue() > c.red() + 60) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return QRectF();
  return QRectF(left / r, top / r, (right - left + 1) / r, (bottom - top + 1) / r);
}

class ToolbarScreenshotTest : public toolbar_test::ProgramFolderTest {
 protected:
  void TearDown() override {
    CCurrentImage::Instance().Close();
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    toolbar_test::ProgramFolderTest::TearDown();
  }
};

TEST_F(ToolbarScreenshotTest, TitleStripAndToolbarIn1280Pixels) {
  for (const char* language : {"en", "cn_simp"}) {
    SCOPED_TRACE(language);
    UseProgramFolder(QString(language) + ".ini");
    CMainWindowStandIn main_window;
    CWindowTop top(main_window.Handle());

    CMainWindowTitle title;
    title.SetTarget(main_window.Handle(), top.label, &top);
    title.SetFileName(QStringLiteral("averylongfilename.jpeg"));
    title.SetPosition(2, 10);
    title.SetZoom(0.25);
    title.SetImageSize(4000, 3000);
    ASSERT_FALSE(main_window.messages.empty());
    EXPECT_EQ(main_window.messages.back().message, WM_TITLE_WIDTH_CHANGED);
    top.label->resize(int(main_window.messages.back().wparam), 29);

    CCurrentImage::Instance().Open(test_env::TestData("exif/apple_iphone4_gps.jpg"));
    CUIEventObserver::Broadcast(CUIEventViewImageChanged());
    top.logo->SetExpanded(false);
    // One button in each state: the information window open (checked), the pointer over zoom in,
    // delete disabled.
    top.toolbar->ToggleInfoWindow();
    top.toolbar->Button(kCmdDelete)->SetEnabled(false);
    ASSERT_TRUE(widget_test::ShowAt(top, kWidth, 93));
    widget_test::Mouse mouse(*top.toolbar);
    const QPoint over = top.toolbar->Button(kCmdZoomIn)->QtRect().center();
    mouse.Move(over.x(), over.y());
    ASSERT_TRUE(top.toolbar->Button(kCmdZoomIn)->IsHover());

    for (int ratio : {1, 2}) {
      SCOPED_TRACE(ratio);
      const QImage shot = Render(top, ratio);
      SaveShot(shot, QStringLiteral("toolbar_%1@%2x.png").arg(language).arg(ratio));
      // Every button's icon sits in the middle of its cell.
      for (const auto& item : top.toolbar->Items()) {
        SCOPED_TRACE(item->Id());
        const QRect cell = item->QtRect().translated(top.toolbar->pos());
        const QRectF ink = InkBox(shot, cell);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR(ink.center().x(), cell.left() + 26.0, 1.5);
        EXPECT_NEAR(ink.center().y(), cell.top() + 17.0, 1.5);
        EXPECT_LE(ink.width(), 24.0);
        EXPECT_LE(ink.height(), 24.0);
      }
      // The menu button's icon in the middle of its 30 x 30 cell; the title text in its label.
      const QRectF menu_ink = InkBox(shot, top.menubar->geometry());
      EXPECT_NEAR(menu_ink.center().x(), top.menubar->geometry().center().x() + 0.5, 1.0);
      EXPECT_NEAR(menu_ink.center().y(), top.menubar->geometry().center().y() + 0.5, 1.0);
      EXPECT_FALSE(InkBox(shot, top.label->geometry()).isEmpty());
    }
    top.toolbar->ToggleInfoWindow();

    // Nothing open: the full logo, no title, the caption is the application's name and every
    // button is disabled.
    CCurrentImage::Instance().Open(QString());
    CUIEventObserver::Broadcast(CUIEventViewImageChanged());
    title.SetFileName(QString());
    title.UpdateTitle();
    top.logo->SetExpanded(true);
    mouse.Move(2, 2);
    EXPECT_EQ(top.windowTitle(), title.AppName());
    EXPECT_TRUE(top.label->text().isEmpty());
    for (int ratio : {1, 2}) {
      const QImage shot = Render(top, ratio);
      SaveShot(shot, QStringLiteral("toolbar_%1_nothing_open@%2x.png").arg(language).arg(ratio));
      // The name beside the mark is drawn; disabled icons are faint, never dark.
      EXPECT_FALSE(InkBox(shot, QRect(38, 3, 60, 30)).isEmpty());
      for (const auto& item : top.toolbar->Items()) {
        const QRect cell = item->QtRect().translated(top.toolbar->pos());
        int darkest = 255;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
          for (int x = cell.left(); x <= cell.right(); ++x) darkest = std::min(darkest, widget_test::PixelAt(shot, x, y).lightness());
        EXPECT_GT(darkest, 0x90) << item->Id();
        EXPECT_LT(darkest, 0xF0) << item->Id();
      }
    }
    CCurrentImage::Instance().Close();
  }
}

}  // namespace
