// The turn-page arrows (shown by the folder list, invisible until the pointer enters their strip,
// fading in and out over ten ticks), the fade's pixel arithmetic, and sizing.
#include "common/test_env.h"
#include "main_view_test_util.h"

#include "browse/current_folder_image.h"
#include "browse/ui_event.h"
#include "widget_window/widget_test_util.h"

#include <QDir>
#include <QFile>

using namespace main_view;
using main_view_test::ViewTest;

namespace {

TEST(FillCurrentAlpha, ScalesAlphaThenPremultiplies) {
  struct Case {
    BYTE b, g, r, a;
    int percent;
    BYTE eb, eg, er, ea;
  } cases[] = {
      {200, 100, 50, 255, 100, 200, 100, 50, 255},
      {200, 100, 50, 255, 50, 99, 49, 24, 127},  // 255 * 50 / 100 = 127; 200 * 127 / 255 = 99
      {200, 100, 50, 128, 0, 0, 0, 0, 0},
      {255, 255, 255, 200, 30, 60, 60, 60, 60},
  };
  for (const Case& c : cases) {
    FCObjImage image;
    ASSERT_TRUE(image.Create(1, 1, 32));
    BYTE* p = image.GetBits(0, 0);
    p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    CEffectFillCurrentAlpha effect(c.percent);
    RunEffect(image, effect);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{c.eb, c.eg, c.er, c.ea})) << c.percent;
  }
  FCObjImage rgb;
  ASSERT_TRUE(rgb.Create(1, 1, 24));
  EXPECT_FALSE(CEffectFillCurrentAlpha(50).CanApply(rgb));
}

// Ten ticks in, ten out; the timer stops at either end, and a leave half-way turns back from there.
TEST_F(ViewTest, ArrowFadeTakesTenTicks) {
  auto* arrow = static_cast<CTurnPageItem*>(view->FindItem(kItemPrevious));
  ASSERT_EQ(arrow->Opacity(), 0);
  arrow->OnMouseEnter();
  std::vector<int> seen;
  for (int i = 0; i < 12 && arrow->TimerId(); ++i) {
    arrow->OnTimer();
    seen.push_back(arrow->Opacity());
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(arrow->TimerId(), 0u);
  arrow->OnMouseLeave();
  for (int i = 0; i < 3; ++i) arrow->OnTimer();
  EXPECT_EQ(arrow->Opacity(), 70);
  arrow->OnMouseEnter();
  arrow->OnTimer();
  EXPECT_EQ(arrow->Opacity(), 80);
  arrow->StopTimer();
}

// A folder of three pictures: in the middle both arrows are there, yet nothing shows until the
// pointer enters a strip; then that arrow alone fades in, within about ten 10 ms ticks.
TEST_F(ViewTest, ArrowsInvisibleUntilPointerEntersTheirStrip) {
  ASSERT_TRUE(dir.isValid());
  const QString source = test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg"));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) ASSERT_TRUE(QFile::copy(source, dir.filePath(QString::fromLatin1(name))));
  CCurrentFolderImage folder(nullptr, nullptr);
  view = std::make_unique<WndMainImageView>(nullptr, main.Handle(), &folder);
  view->SetViewSettings(main_view_test::TestSettings());
  ASSERT_TRUE(Show(800, 600));
  Open(dir.filePath(QStringLiteral("b.jpg")));
  CWidgetItem* previous = view->FindItem(kItemPrevious);
  CWidgetItem* next = view->FindItem(kItemNext);
  ASSERT_TRUE(test_env::PumpUntil([&] { return previous->IsVisible() && next->IsVisible(); }));
  widget_test::Mouse mouse(*view);
  mouse.Move(400, 300);
  widget_test::FlushPaints();
  const QImage before = widget_test::Grab(*view);
  const int strip = previous->Width();
  const QColor left_rest = widget_test::PixelAt(before, strip / 2, 300);
  const QColor right_rest = widget_test::PixelAt(before, 800 - strip / 2, 300);

  mouse.Move(strip / 2, 300);
  ASSERT_TRUE(test_env::PumpUntil([&] { return static_cast<CTurnPageItem*>(previous)->Opacity() == 100; },
                                  std::chrono::milliseconds(5000)));
  widget_test::FlushPaints();
  const QImage after = widget_test::Grab(*view);
  // For a person to look at: the arrow at full strength over the picture.
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(VISTRA_TESTS_DIR "/screenshots")));
  EXPECT_TRUE(test_env::SaveScreenshot(after, QStringLiteral("main_view_arrow@%1x.png").arg(int(after.devicePixelRatio()))));
  EXPECT_NE(widget_test::PixelAt(after, strip / 2, 300), left_rest);
  EXPECT_EQ(widget_test::PixelAt(after, 800 - strip / 2, 300), right_rest);
  EXPECT_EQ(static_cast<CTurnPageItem*>(next)->Opacity(), 0);

  mouse.Move(400, 300);
  ASSERT_TRUE(test_env::PumpUntil([&] { return static_cast<CTurnPageItem*>(previous)->Opacity() == 0; },
                                  std::chrono::milliseconds(5000)));
  widget_test::FlushPaints();
  EXPECT_EQ(widget_test::PixelAt(widget_test::Grab(*view), strip / 2, 300), left_rest);
  view.reset();
  folder.StopScan();
}

class ViewChangeCounter : public CUIEventObserver {
 public:
  void OnUIEvent(const CUIEventParam* event) override {
    if (event->GetEventType() == CUIEventViewImageChanged::TypeId()) ++changes;
  }
  int changes = 0;
};

// While sizing the renderer keeps its layout; the end lays out for the new size, and a long image
// is rebuilt from scratch.
TEST_F(ViewTest, SizingEndsWithANewLayout) {
  ASSERT_TRUE(Show(800, 600));
  ASSERT_TRUE(dir.isValid());
  const QString tall = dir.filePath(QStringLiteral("tall.png"));
  QImage strip(100, 1000, QImage::Format_RGB32);
  strip.fill(QColor(30, 90, 160));
  ASSERT_TRUE(strip.save(tall));
  struct Case {
    const char* name;
    QString path;
    bool rebuilt;
  } cases[] = {{"photo", test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg")), false},
               {"long image", tall, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->resize(800, 600);
    Open(c.path);
    const CViewRender* render = view->Render();
    ASSERT_NE(render, nullptr);
    view->BeginSizing();
    view->resize(500, 400);
    EXPECT_EQ(render->GetViewport().ViewSize().cx, 800 * Dpr());
    ViewChangeCounter counter;
    view->EndSizing();
    EXPECT_EQ(counter.changes, c.rebuilt ? 1 : 0);
    ASSERT_NE(view->Render(), nullptr);
    EXPECT_EQ(view->Render()->GetViewport().ViewSize().cx, 500 * Dpr());
    EXPECT_EQ(view->Render()->GetViewport().ViewSize().cy, 400 * Dpr());
    EXPECT_FALSE(view->IsSizing());
  }
}

}  // namespace
