// The toolbar, the menu button and the logo: placement of the groups, the enable rules driven by
// UI events with real pictures, the zoom toggle's looks, the floating windows, hover repaints,
// and what is left when pictures or texts are missing.
#include "toolbar_test_util.h"

#include "app/app_config.h"
#include "browse/current_folder_image.h"
#include "image/current_image.h"
#include "widget_window/tool_tip_ctrl.h"
#include "widget_window/widget_test_util.h"
#include "wnd_main_toolbar/wnd_main_logo.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QPointer>

#include <map>

using namespace wnd_main_toolbar;
using toolbar_test::CMainWindowStandIn;
using widget_test::Mouse;
using widget_test::PixelAt;

namespace {

// The text of the tooltip at a point, empty when none.
QString TipAt(const CWidgetWindow& w, int x, int y) {
  const CToolTipCtrl* tips = w.ToolTip();
  const CToolTipCtrl::Tool* tool = tips ? tips->ToolAt(x, y) : nullptr;
  return tool ? tool->text : QString();
}

QPoint Centre(const CWidgetItem* item) { return item->QtRect().center(); }

class CRecordingToolbar : public WndMainToolbar {
 public:
  using WndMainToolbar::WndMainToolbar;
  std::vector<QRegion> paints;

 protected:
  void paintEvent(QPaintEvent* e) override {
    paints.push_back(e->region());
    WndMainToolbar::paintEvent(e);
  }
};

// Floating windows made as plain widgets, with the anchors they were given.
class CFloatingWindows : public IToolbarFloatingWindows {
 public:
  std::unique_ptr<QWidget> CreateInfoWindow(QWidget*, const QRect& anchor) override {
    info_anchors.push_back(anchor);
    auto w = std::make_unique<QWidget>();
    info = w.get();
    return w;
  }
  void PlaceInfoWindow(QWidget* window, const QRect& anchor) override {
    EXPECT_EQ(window, info.data());
    info_anchors.push_back(anchor);
  }
  std::unique_ptr<QWidget> CreateEffectsWindow(QWidget*, const QRect& anchor, HWND toolbar) override {
    effects_anchor = anchor;
    effects_target = toolbar;
    auto w = std::make_unique<QWidget>();
    effects = w.get();
    return w;
  }
  std::vector<QRect> info_anchors;
  QRect effects_anchor;
  HWND effects_target = 0;
  QPointer<QWidget> info;
  QPointer<QWidget> effects;
};

class ToolbarTest : public toolbar_test::ProgramFolderTest {
 protected:
  void TearDown() override {
    CCurrentImage::Instance().Close();
    CAppConfig::Instance().enhance_mode = 0;
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    toolbar_test::ProgramFolderTest::TearDown();
  }
  static void Broadcast(const CUIEventParam& e) { CUIEventObserver::Broadcast(e); }
};

// Eleven centre buttons take 572 pixels from x = 14 in a 600-pixel band; the information button
// sits 10 pixels from the right edge and the map button 10 pixels from the left one.
TEST_F(ToolbarTest, LayoutOfTheDefaultButtonsIn600Pixels) {
  WndMainToolbar toolbar;
  toolbar.resize(600, 60);
  toolbar.RecalcLayout();
  const std::pair<int, int> expected_left[] = {
      {kCmdZoomToggle, 14},  {kCmdResize, 66},       {kCmdZoomIn, 118},  {kCmdZoomOut, 170},
      {kCmdPrevious, 222},   {kCmdNext, 274},        {kCmdRotateLeft, 326}, {kCmdRotateRight, 378},
      {kCmdDelete, 430},     {kCmdEffects, 482},     {kCmdConvert, 534}, {kCmdInfo, 538},
      {kCmdMap, 10},
  };
  ASSERT_EQ(toolbar.Items().size(), std::size(expected_left));
  for (const auto& [id, left] : expected_left) {
    SCOPED_TRACE(id);
    ASSERT_NE(toolbar.Button(id), nullptr);
    EXPECT_EQ(toolbar.Button(id)->Rect(), (RECT{left, 13, left + 52, 47}));
  }
  // The centre group ends at 586, over the information button, which was added earlier and so
  // takes the click where they overlap (the main window is never this narrow).
  EXPECT_EQ(toolbar.HitTest(560, 30)->Id(), kCmdInfo);
  EXPECT_EQ(toolbar.HitTest(536, 30)->Id(), kCmdConvert);

  // Narrow: the centre group starts left of the window and runs under the map button.
  toolbar.resize(300, 60);
  toolbar.RecalcLayout();
  EXPECT_EQ(toolbar.Button(kCmdZoomToggle)->Rect().left, (300 - 572) / 2);
  EXPECT_EQ(toolbar.Button(kCmdInfo)->Rect().left, 238);
  EXPECT_EQ(toolbar.HitTest(40, 30)->Id(), kCmdZoomOut);
}

TEST_F(ToolbarTest, ButtonsShareOnePictureAndStartWithTheirTexts) {
  WndMainToolbar toolbar;
  ASSERT_FALSE(toolbar.Picture()->IsEmpty());
  EXPECT_EQ(toolbar.Picture()->Width(), 14 * 52);
  EXPECT_EQ(toolbar.Picture()->Height(), 3 * 34);
  EXPECT_TRUE(toolbar.Picture()->HasDoubleSize());
  EXPECT_EQ(toolbar.Button(kCmdInfo)->PictureShareCount(), 1 + 13);
  EXPECT_EQ(toolbar.Button(kCmdZoomToggle)->Text(), "Actual size (1:1)");
  EXPECT_EQ(toolbar.Button(kCmdConvert)->Text(), "Convert format");
  EXPECT_FALSE(toolbar.Button(kCmdEffects)->IsEnabled());
}

// The enable rules after a picture was opened, with real files.
TEST_F(ToolbarTest, ImageChangedEnablesButtonsByWhatIsShown) {
  const QString missing = test_env::HomeDir() + "/no such picture.jpg";
  struct Case {
    QString path;
    bool decoded, map, rotate, del;
  };
  const Case cases[] = {
      {test_env::TestData("exif/apple_iphone4_gps.jpg"), true, true, true, true},
      {test_env::TestData("exif/canon_40d.jpg"), true, false, true, true},
      {test_env::TestData("anim/gif_rotating_squares.gif"), true, false, false, true},
      {test_env::TestData("broken/jpeg/corrupt_header.jpg"), false, false, false, true},
      {missing, false, false, false, false},
  };
  WndMainToolbar toolbar;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    ASSERT_TRUE(c.path == missing || QFile::exists(c.path));
    CCurrentImage::Instance().Open(c.path);
    Broadcast(CUIEventViewImageChanged());
    EXPECT_EQ(toolbar.Button(kCmdMap)->IsEnabled(), c.map);
    EXPECT_EQ(toolbar.Button(kCmdRotateLeft)->IsEnabled(), c.rotate);
    EXPECT_EQ(toolbar.Button(kCmdRotateRight)->IsEnabled(), c.rotate);
    EXPECT_EQ(toolbar.Button(kCmdDelete)->IsEnabled(), c.del);
    for (int id : {kCmdZoomToggle, kCmdZoomIn, kCmdZoomOut, kCmdResize, kCmdEffects, kCmdInfo, kCmdConvert})
      EXPECT_EQ(toolbar.Button(id)->IsEnabled(), c.decoded) << id;
    // No folder list: no stepping.
    EXPECT_FALSE(toolbar.Button(kCmdPrevious)->IsEnabled());
    EXPECT_FALSE(toolbar.Button(kCmdNext)->IsEnabled());
  }
}

TEST_F(ToolbarTest, FolderCollectedEnablesStepping) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    ASSERT_TRUE(QFile::copy(test_env::TestData("exif/canon_40d.jpg"), dir.path() + "/" + name));
  CCurrentFolderImage folder(nullptr, nullptr);
  WndMainToolbar toolbar;
  toolbar.SetFolderList(&folder);
  const std::pair<const char*, std::pair<bool, bool>> steps[] = {
      {"a.jpg", {false, true}}, {"b.jpg", {true, true}}, {"c.jpg", {true, false}}};
  for (const auto& [name, can] : steps) {
    SCOPED_TRACE(name);
    folder.SetCurrentFile(0, dir.path() + "/" + name);
    ASSERT_TRUE(test_env::PumpUntil([&] { return !folder.IsScanning(); }));
    Broadcast(CUIEventFolderImageCollected());
    EXPECT_EQ(toolbar.Button(kCmdPrevious)->IsEnabled(), can.first);
    EXPECT_EQ(toolbar.Button(kCmdNext)->IsEnabled(), can.second);
  }
}

// The zoom toggle: a click switches the look, then the command goes out; a zoom event that
// disagrees switches it back; a new picture resets it.
TEST_F(ToolbarTest, ZoomToggleLooks) {
  CMainWindowStandIn main_window;
  WndMainToolbar toolbar(nullptr, main_window.Handle());
  CCurrentImage::Instance().Open(test_env::TestData("exif/canon_40d.jpg"));
  Broadcast(CUIEventViewImageChanged());
  ASSERT_TRUE(widget_test::ShowAt(toolbar, 600, 60));
  CToolbarButton* zoom = toolbar.Button(kCmdZoomToggle);
  const QPoint at = Centre(zoom);
  CAppConfig& config = CAppConfig::Instance();

  struct Look {
    int sprite;
    const char* tip;
    int flag;
  };
  auto expect_look = [&](const Look& look) {
    EXPECT_EQ(zoom->Sprite(), look.sprite);
    EXPECT_EQ(zoom->Text(), look.tip);
    EXPECT_EQ(TipAt(toolbar, at.x(), at.y()), look.tip);
    EXPECT_EQ(config.zoom_toggle, look.flag);
  };
  const Look actual{kZoomToggleActualSize, "Actual size (1:1)", 1};
  const Look fit{kZoomToggleFit, "Fit to window", 0};
  expect_look(actual);

  Mouse mouse(toolbar);
  mouse.Click(at.x(), at.y());
  expect_look(fit);
  main_window.Deliver();
  EXPECT_EQ(main_window.Commands(), std::vector<WPARAM>{kCmdZoomToggle});

  Broadcast(CUIEventViewZoomChanged(1.0f, 0.5f));  // agrees: zoomed past fit
  expect_look(fit);
  Broadcast(CUIEventViewZoomChanged(0.5f, 0.5f));  // back at fit
  expect_look(actual);
  Broadcast(CUIEventViewZoomChanged(2.0f, 0.5f));
  expect_look(fit);
  Broadcast(CUIEventViewImageChanged());
  expect_look(actual);
}

TEST_F(ToolbarTest, ClicksPostTheirCommandsEvenWithoutPictures) {
  for (bool pictures : {true, false}) {
    SCOPED_TRACE(pictures);
    QTemporaryDir program;
    if (!pictures) {
      // Language files but no resources/.
      ASSERT_TRUE(QDir().mkpath(program.path() + "/lang"));
      ASSERT_TRUE(QFile::copy(test_env::BinDir() + "/lang/en.ini", program.path() + "/lang/en.ini"));
      paths::SetProgramFolderForTesting(program.path() + "/");
    }
    CMainWindowStandIn main_window;
    WndMainToolbar toolbar(nullptr, main_window.Handle());
    EXPECT_EQ(toolbar.Picture()->IsEmpty(), !pictures);
    CCurrentImage::Instance().Open(test_env::TestData("exif/apple_iphone4_gps.jpg"));
    Broadcast(CUIEventViewImageChanged());
    // Wide enough that the side groups do not overlap the centre one.
    ASSERT_TRUE(widget_test::ShowAt(toolbar, 1000, 60));

    // Without pictures nothing but the white band is drawn.
    const QImage grab = widget_test::Grab(toolbar);
    int ink = 0;
    for (int y = 13; y < 47; ++y)
      for (int x = 0; x < 1000; ++x) ink += PixelAt(grab, x, y) != QColor(Qt::white);
    EXPECT_EQ(ink > 0, pictures);

    Mouse mouse(toolbar);
    const int ids[] = {kCmdZoomIn, kCmdRotateRight, kCmdMap, kCmdInfo, kCmdDelete};
    for (int id : ids) {
      const QPoint c = Centre(toolbar.Button(id));
      mouse.Click(c.x(), c.y());
      EXPECT_FALSE(TipAt(toolbar, c.x(), c.y()).isEmpty()) << id;
    }
    main_window.Deliver();
    EXPECT_EQ(main_window.Commands(), std::vector<WPARAM>(std::begin(ids), std::end(ids)));
    toolbar.hide();
    CCurrentImage::Instance().Close();
    UseProgramFolder();
  }
}

TEST_F(ToolbarTest, MissingLanguageFileLeavesNoTooltips) {
  SetCurrentLanguageFile("xx.ini");
  WndMainToolbar toolbar;
  WndMainMenubar menubar;
  toolbar.resize(600, 60);
  toolbar.RecalcLayout();
  menubar.resize(30, 30);
  menubar.RecalcLayout();
  for (const auto& item : toolbar.Items()) EXPECT_TRUE(item->Text().isEmpty()) << item->Id();
  // Every button is visible, yet none has a tool.
  ASSERT_NE(toolbar.ToolTip(), nullptr);
  EXPECT_TRUE(toolbar.ToolTip()->Tools().empty());
  ASSERT_NE(menubar.ToolTip(), nullptr);
  EXPECT_TRUE(menubar.ToolTip()->Tools().empty());
  // The pictures do not depend on the language.
  EXPECT_FALSE(toolbar.Picture()->IsEmpty());
}

// Moving from one button to the next repaints those two cells and nothing else.
TEST_F(ToolbarTest, HoverRepaintsOnlyTheTwoButtons) {
  CCurrentImage::Instance().Open(test_env::TestData("exif/canon_40d.jpg"));
  CRecordingToolbar toolbar;
  Broadcast(CUIEventViewImageChanged());
  ASSERT_TRUE(widget_test::ShowAt(toolbar, 600, 60));
  Mouse mouse(toolbar);
  const QPoint in = Centre(toolbar.Button(kCmdZoomIn));
  const QPoint out = Centre(toolbar.Button(kCmdZoomOut));
  mouse.Move(in.x(), in.y());
  widget_test::FlushPaints();
  ASSERT_TRUE(toolbar.Button(kCmdZoomIn)->IsHover());
  toolbar.paints.clear();

  mouse.Move(out.x(), out.y());
  widget_test::FlushPaints();
  QRegion painted;
  for (const QRegion& r : toolbar.paints) painted += r;
  EXPECT_EQ(painted, QRegion(toolbar.Button(kCmdZoomIn)->QtRect()) + toolbar.Button(kCmdZoomOut)->QtRect());
  // The hot row: the hover plate shows at the cell's corner area, the normal cell is white there.
  const QImage grab = widget_test::Grab(toolbar);
  const QRect hot = toolbar.Button(kCmdZoomOut)->QtRect();
  const QRect cold = toolbar.Button(kCmdZoomIn)->QtRect();
  EXPECT_EQ(PixelAt(grab, hot.left() + 10, hot.top() + 4), QColor(0xEE, 0xEE, 0xEE));
  EXPECT_EQ(PixelAt(grab, cold.left() + 10, cold.top() + 4), QColor(Qt::white));
}

TEST_F(ToolbarTest, InformationWindowOpensAtItsButton) {
  CFloatingWindows floating;
  QWidget host;
  WndMainToolbar* toolbar = new WndMainToolbar(&host);
  toolbar->SetFloatingWindows(&floating);
  toolbar->setGeometry(0, 40, 600, 60);
  ASSERT_TRUE(widget_test::ShowAt(host, 600, 100));
  CToolbarButton* info = toolbar->Button(kCmdInfo);
  const QRect screen(toolbar->mapToGlobal(info->QtRect().topLeft()), info->QtRect().size());

  toolbar->ToggleInfoWindow();
  EXPECT_TRUE(info->IsChecked());
  ASSERT_NE(toolbar->InfoWindow(), nullptr);
  ASSERT_EQ(floating.info_anchors.size(), 1u);
  EXPECT_EQ(floating.info_anchors[0], screen);

  // The main window moved the band: the window follows the button.
  toolbar->setGeometry(0, 10, 600, 60);
  toolbar->PlaceInfoWindow();
  ASSERT_EQ(floating.info_anchors.size(), 2u);
  EXPECT_EQ(floating.info_anchors[1], screen.translated(0, -30));

  toolbar->ToggleInfoWindow();
  EXPECT_FALSE(info->IsChecked());
  EXPECT_TRUE(floating.info.isNull());
  toolbar->PlaceInfoWindow();  // closed: nothing to place
  EXPECT_EQ(floating.info_anchors.size(), 2u);
}

TEST_F(ToolbarTest, EffectsWindowAndItsChoice) {
  CMainWindowStandIn main_window;
  CFloatingWindows floating;
  std::vector<std::pair<QString, QString>> usage;
  int stat_starts = 0;
  auto make = [&] {
    auto t = std::make_unique<WndMainToolbar>(nullptr, main_window.Handle());
    t->SetFloatingWindows(&floating);
    t->SetUsageHooks([&](const QString& c, const QString& n) { usage.emplace_back(c, n); }, [&] { ++stat_starts; });
    return t;
  };
  auto toolbar = make();
  CToolbarButton* effects = toolbar->Button(kCmdEffects);
  CAppConfig& config = CAppConfig::Instance();

  // A close notice without an open window changes nothing.
  EXPECT_EQ(SendMessageW(toolbar->Handle(), WM_EFFECTS_WINDOW_CLOSED, 3, 0), 0);
  EXPECT_EQ(config.enhance_mode, 0);
  EXPECT_FALSE(effects->IsChecked());

  toolbar->ToggleEffects();
  EXPECT_TRUE(effects->IsChecked());
  ASSERT_FALSE(floating.effects.isNull());
  EXPECT_EQ(floating.effects_target, toolbar->Handle());

  // A choice: kept, the button stays on, the picture is re-rendered, the window goes.
  EXPECT_EQ(SendMessageW(toolbar->Handle(), WM_EFFECTS_WINDOW_CLOSED, 2, 0), 0);
  main_window.Deliver();
  EXPECT_EQ(config.enhance_mode, 2);
  EXPECT_TRUE(effects->IsChecked());
  EXPECT_TRUE(floating.effects.isNull());
  EXPECT_EQ(main_window.Commands(), std::vector<WPARAM>{kCmdReRender});

  // Pressing it again takes the enhancement off.
  toolbar->ToggleEffects();
  main_window.Deliver();
  EXPECT_EQ(config.enhance_mode, 0);
  EXPECT_FALSE(effects->IsChecked());
  EXPECT_TRUE(floating.effects.isNull());
  EXPECT_EQ(main_window.Commands(), (std::vector<WPARAM>{kCmdReRender, kCmdReRender}));

  // Opened and closed without a choice: off, nothing to re-render.
  toolbar->ToggleEffects();
  SendMessageW(toolbar->Handle(), WM_EFFECTS_WINDOW_CLOSED, 0, 0);
  main_window.Deliver();
  EXPECT_FALSE(effects->IsChecked());
  EXPECT_EQ(main_window.Commands().size(), 2u);

  // Turned off while its window is still open: the window closes with it.
  toolbar->ToggleEffects();
  SendMessageW(toolbar->Handle(), WM_EFFECTS_WINDOW_CLOSED, 1, 0);
  main_window.Deliver();
  toolbar->ToggleEffects();
  EXPECT_TRUE(floating.effects.isNull());
  toolbar->ToggleEffects();
  ASSERT_FALSE(floating.effects.isNull());
  toolbar->ToggleEffects();  // checked with the window open
  EXPECT_FALSE(effects->IsChecked());
  EXPECT_TRUE(floating.effects.isNull());

  // Every opening reports the feature; statistics start once per process.
  const int toggles = 7;
  EXPECT_EQ(usage.size(), std::size_t(toggles));
  for (const auto& u : usage) EXPECT_EQ(u, std::make_pair(QString("feature"), QString("enhance")));
  auto second = make();
  second->ToggleEffects();
  EXPECT_EQ(stat_starts, 1);
}

TEST_F(ToolbarTest, MenuButtonFramesAndTheMenu) {
  CMainWindowStandIn main_window;
  QWidget host;
  auto* menubar = new WndMainMenubar(&host, main_window.Handle());
  menubar->setGeometry(20, 0, 30, 30);
  ASSERT_TRUE(widget_test::ShowAt(host, 100, 40));
  CToolbarButton2* button = menubar->Button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Rect(), (RECT{0, 0, 30, 30}));
  EXPECT_EQ(TipAt(*menubar, 15, 15), "Main menu");

  // Frames: 0 normal, 1 hovered, 2 pressed or checked, 3 disabled. The corner tells the plate
  // apart, the icon's middle line the ink.
  const QColor kBand(0xF8, 0xF8, 0xF8);
  auto corner = [&] { return PixelAt(widget_test::Grab(*menubar), 2, 15); };
  EXPECT_EQ(button->CurrentFrame(), 0);
  EXPECT_EQ(corner(), kBand);
  Mouse mouse(*menubar);
  mouse.Move(15, 15);
  EXPECT_EQ(button->CurrentFrame(), 1);
  EXPECT_EQ(corner(), QColor(0xEE, 0xEE, 0xEE));
  mouse.Press(15, 15);
  EXPECT_EQ(button->CurrentFrame(), 2);
  mouse.Release(15, 15);
  main_window.Deliver();
  EXPECT_EQ(main_window.Commands(), std::vector<WPARAM>{kCmdMainMenu});
  mouse.Move(60, 35);  // off the button (and off the menubar)

  // The main window opens the menu: checked while it is open.
  QPointer<QWidget> menu;
  QRect anchor;
  menubar->SetMenuFactory([&](QWidget*, const QRect& a, HWND) {
    auto w = std::make_unique<QWidget>();
    menu = w.get();
    anchor = a;
    return w;
  });
  menubar->OpenMainMenu();
  EXPECT_TRUE(button->IsChecked());
  EXPECT_EQ(button->CurrentFrame(), 2);
  EXPECT_EQ(anchor, QRect(menubar->mapToGlobal(QPoint(0, 0)), QSize(30, 30)));
  const QColor checked_ink = PixelAt(widget_test::Grab(*menubar), 15, 15);
  EXPECT_GT(checked_ink.blue(), checked_ink.red() + 60);  // the accent

  // Closed with a choice: the command goes to the main window.
  EXPECT_EQ(SendMessageW(menubar->Handle(), WM_CONTEXT_MENU_DONE, 21000, 0), 0);
  EXPECT_FALSE(!menu.isNull() && menu->isVisible());
  main_window.Deliver();
  EXPECT_FALSE(button->IsChecked());
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(main_window.Commands(), (std::vector<WPARAM>{kCmdMainMenu, 21000}));
  // Closed without one, and a stray notice with no menu open.
  menubar->OpenMainMenu();
  SendMessageW(menubar->Handle(), WM_CONTEXT_MENU_DONE, WPARAM(-1), 0);
  SendMessageW(menubar->Handle(), WM_CONTEXT_MENU_DONE, 21001, 0);
  main_window.Deliver();
  EXPECT_EQ(main_window.Commands().size(), 2u);

  button->SetEnabled(false);
  EXPECT_EQ(button->CurrentFrame(), 3);
  // Centred in a wider band.
  menubar->resize(100, 30);
  menubar->RecalcLayout();
  EXPECT_EQ(button->Rect(), (RECT{35, 0, 65, 30}));
}

TEST_F(ToolbarTest, LogoExpandsWhileNothingIsOpen) {
  QWidget host;
  auto* logo = new WndMainLogo(&host);
  ASSERT_TRUE(widget_test::ShowAt(host, 300, 40));
  struct Case {
    bool expanded;
    QRect geometry;
  };
  for (const Case& c : {Case{false, QRect(8, 3, 24, 30)}, Case{true, QRect(8, 3, 90, 30)}}) {
    SCOPED_TRACE(c.expanded);
    logo->SetExpanded(c.expanded);
    EXPECT_EQ(logo->geometry(), c.geometry);
    EXPECT_EQ(logo->IsExpanded(), c.expanded);
    EXPECT_EQ(logo->FindItem(0)->IsVisible(), c.expanded);
    EXPECT_EQ(logo->FindItem(1)->IsVisible(), !c.expanded);
    const QImage grab = widget_test::Grab(*logo);
    // The accent mark in both; the dark name only in the full logo.
    const QColor mark = PixelAt(grab, 6, 22);
    EXPECT_GT(mark.blue(), mark.red() + 80);
    int dark = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 30; x < logo->width(); ++x) dark += PixelAt(grab, x, y).lightness() < 128;
    EXPECT_EQ(dark > 0, c.expanded);
  }
}

}  // namespace

namespace {

// Windows of no size or one pixel lay out, paint and track the pointer without harm.
TEST_F(ToolbarTest, TinyWindowsStayUsable) {
  CMainWindowStandIn main_window;
  WndMainToolbar toolbar(nullptr, main_window.Handle());
  WndMainMenubar menubar(nullptr, main_window.Handle());
  for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(1, 60)}) {
    SCOPED_TRACE(size.width());
    for (CWidgetWindow* w : std::initializer_list<CWidgetWindow*>{&toolbar, &menubar}) {
      w->resize(size);
      w->RecalcLayout();
      w->UpdateHover(0, 0);
      const QImage grab = widget_test::Grab(*w);
      EXPECT_EQ(grab.isNull(), size.isEmpty());
    }
    // Every button still has its cell, somewhere left of the window.
    for (const auto& item : toolbar.Items()) EXPECT_EQ(item->Width(), 52);
  }
  main_window.Deliver();
  EXPECT_TRUE(main_window.Commands().empty());
}

}  // namespace

namespace {

// Every text the toolbar, menu button and title read, in every shipped language.
TEST_F(ToolbarTest, ShippedLanguagesHaveEveryText) {
  const std::pair<const char*, const char*> common[] = {
      {"TOOLBAR", "1"},  {"TOOLBAR", "2"},  {"TOOLBAR", "3"},  {"TOOLBAR", "4"},  {"TOOLBAR", "5"},
      {"TOOLBAR", "6"},  {"TOOLBAR", "7"},  {"TOOLBAR", "8"},  {"TOOLBAR", "9"},  {"TOOLBAR", "10"},
      {"TOOLBAR", "11"}, {"TOOLBAR", "12"}, {"TOOLBAR", "13"}, {"TOOLBAR", "17"}, {"TOOLBAR", "18"},
      {"TITLE", "10"},   {"app", "NAME"},   {"app", "NOT_EXIST_TIP"}, {"app", "SAVING_TIP"}};
  // The Chinese size words; the position's prefix and suffix.
  const std::pair<const char*, const char*> chinese[] = {{"TITLE", "11"}, {"TITLE", "12"}, {"TITLE", "40"}, {"TITLE", "41"}};
  for (const char* file : {"en.ini", "cn_simp.ini"}) {
    UseProgramFolder(file);
    for (const auto& [section, key] : common) EXPECT_FALSE(GetLanguageString(section, key).isEmpty()) << file << " " << section << " " << key;
    if (QString(file) == "cn_simp.ini") {
      for (const auto& [section, key] : chinese) EXPECT_FALSE(GetLanguageString(section, key).isEmpty()) << section << " " << key;
    }
  }
}

}  // namespace
