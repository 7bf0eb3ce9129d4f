// The window's item rules: painting order and what is repainted, hit testing, hover, press
// tracking and clicks, capture loss, tooltips, and windows with odd sizes or no items.
#include "widget_test_util.h"

#include "widget_window/tool_tip_ctrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace widget_test;

namespace {

const QColor kRed(220, 0, 0);
const QColor kBlue(0, 0, 220);
const QColor kGreen(0, 180, 0);

class WidgetWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that ended in the middle of a press must not leave the button down for the next one.
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
  }
};

// Two overlapping items, in either order of addition: the later one is drawn on top, the earlier
// one is hit (hover and click) where they overlap.
TEST_F(WidgetWindowTest, OverlappingItemsDrawLaterOnTopAndHitEarlierFirst) {
  struct Case {
    const char* name;
    bool blue_inserted_first;  // blue added with index 0, ahead of red
    QPoint point;
    QColor drawn;
    int hit;  // id, -1 for none
  };
  const Case cases[] = {
      {"overlap, red first", false, {50, 50}, kBlue, 1},
      {"overlap, blue first", true, {50, 50}, kRed, 2},
      {"red only", false, {20, 20}, kRed, 1},
      {"blue only", false, {80, 80}, kBlue, 2},
      {"neither", false, {5, 95}, kBackground, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingWindow w;
    w.Add(1, R(10, 10, 60, 60), kRed);
    auto blue = std::make_unique<CColorItem>(2, R(40, 40, 90, 90), kBlue);
    w.AddItem(std::move(blue), c.blue_inserted_first ? 0 : -1);
    ASSERT_TRUE(ShowAt(w, 100, 100));

    EXPECT_EQ(PixelAt(Grab(w), c.point.x(), c.point.y()), c.drawn);
    CWidgetItem* hit = w.HitTest(c.point.x(), c.point.y());
    EXPECT_EQ(hit ? hit->Id() : -1, c.hit);

    Mouse mouse(w);
    mouse.Move(c.point.x(), c.point.y());
    for (int id : {1, 2}) EXPECT_EQ(w.FindItem(id)->IsHover(), id == c.hit) << "item " << id;
    mouse.Click(c.point.x(), c.point.y());
    EXPECT_EQ(w.clicks, c.hit < 0 ? std::vector<int>{} : std::vector<int>{c.hit});
  }
}

// Hidden and disabled items are never hovered or clicked: where one is first in the list, the
// pointer reaches the next item. A disabled item is still drawn and keeps its tooltip; a hidden
// one has neither.
TEST_F(WidgetWindowTest, HiddenAndDisabledItemsAreNeverHoveredOrClicked) {
  struct Case {
    const char* name;
    bool visible;
    bool enabled;
    bool hit;
    bool drawn;
    bool tooltip;
  };
  const Case cases[] = {
      {"visible, enabled", true, true, true, true, true},
      {"disabled", true, false, false, true, true},
      {"hidden", false, true, false, false, false},
      {"hidden, disabled", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingWindow w;
    CColorItem* first = w.Add(1, R(20, 20, 60, 60), kRed, QStringLiteral("first"));
    first->SetVisible(c.visible);
    first->SetEnabled(c.enabled);
    CColorItem* next = w.Add(2, R(40, 40, 100, 100), kGreen, QStringLiteral("next"));
    ASSERT_TRUE(ShowAt(w, 100, 100));

    Mouse mouse(w);
    mouse.Move(45, 45);  // where both are
    EXPECT_EQ(first->IsHover(), c.hit);
    EXPECT_EQ(next->IsHover(), !c.hit);
    EXPECT_EQ(first->enters, c.hit ? 1 : 0);
    mouse.Move(30, 30);  // the first one alone
    EXPECT_EQ(first->IsHover(), c.hit);
    mouse.Click(45, 45);
    mouse.Click(30, 30);
    EXPECT_EQ(w.clicks, c.hit ? (std::vector<int>{1, 1}) : std::vector<int>{2});
    EXPECT_EQ(PixelAt(Grab(w), 30, 30), c.drawn ? kRed : kBackground);

    bool has_tool = false;
    for (const auto& tool : w.ToolTip()->Tools()) has_tool |= tool.text == QStringLiteral("first");
    EXPECT_EQ(has_tool, c.tooltip);
  }
}

// Press on an item, then move and release: a click only when the release is over the item the
// press began on, wherever the pointer went in between.
TEST_F(WidgetWindowTest, ClickOnlyWhenReleasedOverThePressedItem) {
  struct Case {
    const char* name;
    std::vector<QPoint> path;  // press at the first point, move along the rest, release at the last
    std::vector<int> clicks;
    ButtonUp up;
  };
  const QPoint on_a(20, 20), on_b(70, 20), off(50, 80);
  const Case cases[] = {
      {"press and release on the item", {on_a}, {1}, {1, true}},
      {"drag off and release", {on_a, off}, {}, {1, true}},
      {"drag off and back", {on_a, off, on_a}, {1}, {1, true}},
      {"drag onto another item", {on_a, on_b}, {}, {1, true}},
      {"press on nothing, release on an item", {off, on_a}, {}, {-1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingWindow w;
    w.Add(1, R(0, 0, 40, 40), kRed);
    w.Add(2, R(50, 0, 90, 40), kBlue);
    ASSERT_TRUE(ShowAt(w, 100, 100));
    Mouse mouse(w);
    mouse.Move(c.path.front().x(), c.path.front().y());
    mouse.Press(c.path.front().x(), c.path.front().y());
    for (std::size_t i = 1; i < c.path.size(); ++i) mouse.Move(c.path[i].x(), c.path[i].y());
    mouse.Release(c.path.back().x(), c.path.back().y());
    EXPECT_EQ(w.clicks, c.clicks);
    EXPECT_EQ(w.ups, std::vector<ButtonUp>{c.up});
    EXPECT_FALSE(w.FindItem(1)->IsPressed());
    EXPECT_FALSE(w.HasCapture());
  }
}

// While the button is held the pressed item shows pressed, its hover bit follows the pointer on
// and off it, and no other item takes the hover.
TEST_F(WidgetWindowTest, PressedItemFollowsThePointerWhileHeld) {
  CRecordingWindow w;
  CColorItem* a = w.Add(1, R(0, 0, 40, 40), kRed);
  CColorItem* b = w.Add(2, R(50, 0, 90, 40), kBlue);
  ASSERT_TRUE(ShowAt(w, 100, 100));
  Mouse mouse(w);
  mouse.Move(20, 20);
  mouse.Press(20, 20);
  EXPECT_TRUE(a->IsPressed());
  EXPECT_TRUE(a->IsHover());
  EXPECT_EQ(w.PressedItem(), a);

  mouse.Move(70, 20);
  EXPECT_TRUE(a->IsPressed());
  EXPECT_FALSE(a->IsHover());
  EXPECT_FALSE(b->IsHover());
  EXPECT_EQ(b->enters, 0);

  mouse.Move(10, 10);
  EXPECT_TRUE(a->IsHover());
  mouse.Release(10, 10);
  EXPECT_FALSE(a->IsPressed());
  EXPECT_EQ(w.clicks, std::vector<int>{1});
}

// A nonzero answer from OnItemPress consumes the press: nothing is followed, the release clicks
// nothing.
TEST_F(WidgetWindowTest, ConsumedPressIsNotFollowed) {
  CRecordingWindow w;
  CColorItem* a = w.Add(1, R(0, 0, 40, 40), kRed);
  w.press_result = 1;
  ASSERT_TRUE(ShowAt(w, 100, 100));
  Mouse mouse(w);
  mouse.Press(20, 20);
  EXPECT_FALSE(a->IsPressed());
  EXPECT_FALSE(w.HasCapture());
  mouse.Release(20, 20);
  EXPECT_EQ(w.presses, std::vector<int>{1});
  EXPECT_TRUE(w.ups.empty());
  EXPECT_TRUE(w.clicks.empty());
}

// A double click is one more press: two clicks in all.
TEST_F(WidgetWindowTest, DoubleClickCountsAsAnotherPress) {
  CRecordingWindow w;
  w.Add(1, R(0, 0, 40, 40), kRed);
  ASSERT_TRUE(ShowAt(w, 100, 100));
  Mouse mouse(w);
  mouse.DoubleClick(20, 20);
  EXPECT_EQ(w.clicks, (std::vector<int>{1, 1}));
  EXPECT_EQ(w.presses, (std::vector<int>{1, 1}));
  EXPECT_EQ(w.ups, (std::vector<ButtonUp>{{1, true}, {1, true}}));
  EXPECT_FALSE(w.FindItem(1)->IsPressed());
}

// Losing the mouse during a press ends it without a click, however it is lost; a release over
// the item afterwards clicks nothing.
TEST_F(WidgetWindowTest, CaptureLossEndsThePressWithoutAClick) {
  struct Case {
    const char* name;
    std::function<void(CRecordingWindow&, QWidget& other)> lose;
  };
  const Case cases[] = {
      {"another widget grabs the mouse", [](CRecordingWindow&, QWidget& other) { other.grabMouse(); }},
      {"the window is hidden", [](CRecordingWindow& w, QWidget&) { w.hide(); }},
      {"a modal state disables the window", [](CRecordingWindow& w, QWidget&) { w.BeginModalState(); }},
      {"a pop-up menu opens",
       [](CRecordingWindow&, QWidget& other) {
         auto* menu = new QMenu(&other);
         menu->addAction(QStringLiteral("x"));
         menu->popup(QPoint(300, 300));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget other;
    other.setGeometry(400, 400, 50, 50);
    other.show();
    CRecordingWindow w;
    CColorItem* a = w.Add(1, R(0, 0, 40, 40), kRed);
    ASSERT_TRUE(ShowAt(w, 100, 100));
    Mouse mouse(w);
    mouse.Press(20, 20);
    ASSERT_TRUE(w.HasCapture());

    c.lose(w, other);
    // The user lets go over the item; the release goes wherever the system now sends it.
    mouse.Release(20, 20);
    EXPECT_FALSE(w.HasCapture());
    EXPECT_EQ(w.ups, (std::vector<ButtonUp>{{1, false}}));
    EXPECT_FALSE(a->IsPressed());
    EXPECT_TRUE(w.clicks.empty());

    for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
      popup->close();
    if (QWidget::mouseGrabber()) QWidget::mouseGrabber()->releaseMouse();
    w.EndModalState();
    w.show();
    QCoreApplication::processEvents();
    mouse.Click(20, 20);
    EXPECT_EQ(w.clicks, std::vector<int>{1});
  }
}

// A release that never arrived (the next move has no button down) ends the press without a
// click, and a new press starts afresh.
TEST_F(WidgetWindowTest, MissedReleaseEndsThePressWithoutAClick) {
  CRecordingWindow w;
  w.Add(1, R(0, 0, 40, 40), kRed);
  ASSERT_TRUE(ShowAt(w, 100, 100));
  Mouse mouse(w);
  mouse.Press(20, 20);
  QTestPrivate::qtestMouseButtons = Qt::NoButton;
  mouse.Move(25, 25);
  EXPECT_EQ(w.ups, (std::vector<ButtonUp>{{1, false}}));
  EXPECT_FALSE(w.HasCapture());
  mouse.Click(20, 20);
  EXPECT_EQ(w.clicks, std::vector<int>{1});
}

// Items removed while a press is followed, or by the click itself, leave no dangling pointer.
TEST_F(WidgetWindowTest, ItemsDeletedDuringAPressAreNeverClicked) {
  CRecordingWindow w;
  w.Add(1, R(0, 0, 40, 40), kRed);
  ASSERT_TRUE(ShowAt(w, 100, 100));
  Mouse mouse(w);
  mouse.Press(20, 20);
  EXPECT_TRUE(w.DeleteItem(1));
  EXPECT_EQ(w.PressedItem(), nullptr);
  mouse.Release(20, 20);
  EXPECT_EQ(w.ups, (std::vector<ButtonUp>{{-1, true}}));
  EXPECT_TRUE(w.clicks.empty());

  w.Add(2, R(0, 0, 40, 40), kBlue);
  w.on_click = [&w](CWidgetItem* item) { w.DeleteItem(item); };
  mouse.Click(20, 20);
  EXPECT_EQ(w.clicks, std::vector<int>{2});
  EXPECT_EQ(w.FindItem(2), nullptr);
  EXPECT_FALSE(w.DeleteItem(2));
}

// A hover change repaints the two items concerned and nothing else; a move within the same item
// repaints nothing. Leaving the window and coming back repaint the whole window.
TEST_F(WidgetWindowTest, HoverChangeRepaintsOnlyTheTwoItemsConcerned) {
  CRecordingWindow w;
  CColorItem* a = w.Add(1, R(0, 0, 30, 30), kRed);
  CColorItem* b = w.Add(2, R(100, 0, 130, 30), kBlue);
  CColorItem* c = w.Add(3, R(0, 100, 30, 130), kGreen);
  ASSERT_TRUE(ShowAt(w, 200, 200));
  Mouse mouse(w);
  const auto reset = [&] {
    FlushPaints();
    w.paints.clear();
    a->draws = b->draws = c->draws = 0;
  };
  struct Step {
    const char* name;
    QPoint to;
    QRegion repainted;
    std::vector<int> drawn;  // draws of a, b, c
  };
  const Step steps[] = {
      {"nothing to a", {10, 10}, QRegion(Q(a->Rect())), {1, 0, 0}},
      {"within a", {20, 20}, QRegion(), {0, 0, 0}},
      {"a to b", {110, 10}, QRegion(Q(a->Rect())) + QRegion(Q(b->Rect())), {1, 1, 0}},
      {"b to nothing", {60, 60}, QRegion(Q(b->Rect())), {0, 1, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    reset();
    mouse.Move(s.to.x(), s.to.y());
    FlushPaints();
    EXPECT_EQ(Painted(w), s.repainted);
    EXPECT_EQ((std::vector<int>{a->draws, b->draws, c->draws}), s.drawn);
  }

  reset();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&w, &leave);
  FlushPaints();
  EXPECT_EQ(Painted(w), QRegion(0, 0, 200, 200));
  EXPECT_FALSE(w.IsTracking());

  reset();
  mouse.Move(70, 70);  // back in, over no item
  FlushPaints();
  EXPECT_EQ(Painted(w), QRegion(0, 0, 200, 200));
  EXPECT_TRUE(w.IsTracking());
}

// Leaving the window takes the hover from the item under the pointer.
TEST_F(WidgetWindowTest, LeavingTheWindowEndsTheHover) {
  CRecordingWindow w;
  CColorItem* a = w.Add(1, R(0, 0, 30, 30), kRed);
  ASSERT_TRUE(ShowAt(w, 100, 100));
  Mouse mouse(w);
  mouse.Move(10, 10);
  ASSERT_TRUE(a->IsHover());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&w, &leave);
  EXPECT_FALSE(a->IsHover());
  EXPECT_EQ(a->leaves, 1);
}

// A paint draws only the items that meet the update rectangle, over the background.
TEST_F(WidgetWindowTest, PaintSkipsItemsOutsideTheUpdateRectangle) {
  CRecordingWindow w;
  CColorItem* a = w.Add(1, R(0, 0, 30, 30), kRed);
  CColorItem* b = w.Add(2, R(100, 100, 130, 130), kBlue);
  ASSERT_TRUE(ShowAt(w, 200, 200));
  FlushPaints();
  a->draws = b->draws = 0;
  w.paints.clear();
  w.InvalidateItem(b);
  FlushPaints();
  EXPECT_EQ(Painted(w), QRegion(100, 100, 30, 30));
  EXPECT_EQ(a->draws, 0);
  EXPECT_EQ(b->draws, 1);
}

// Tool ids count visible items only, from 100; items without text get no tool; a window whose
// items are all hidden has no tooltip control. The window shows the tool's text when Qt asks.
TEST_F(WidgetWindowTest, TooltipsAreNumberedOverVisibleItemsWithText) {
  CRecordingWindow w;
  w.Add(1, R(0, 0, 20, 20), kRed, QStringLiteral("first"));
  w.Add(2, R(20, 0, 40, 20), kRed);  // no text: a number but no tool
  w.Add(3, R(40, 0, 60, 20), kRed, QStringLiteral("hidden"))->SetVisible(false);
  w.Add(4, R(60, 0, 80, 20), kRed, QStringLiteral("fourth"));
  w.Add(5, R(80, 0, 100, 20), kRed, QStringLiteral("disabled"))->SetEnabled(false);
  ASSERT_TRUE(ShowAt(w, 100, 100));
  w.RecalcLayout();

  ASSERT_NE(w.ToolTip(), nullptr);
  std::vector<std::pair<int, QString>> tools;
  for (const auto& tool : w.ToolTip()->Tools()) tools.emplace_back(tool.id, tool.text);
  EXPECT_EQ(tools, (std::vector<std::pair<int, QString>>{
                       {100, QStringLiteral("first")}, {102, QStringLiteral("fourth")}, {103, QStringLiteral("disabled")}}));

  // The text shown, or an empty text when the window turned the request down.
  const auto tip_at = [&w](int x, int y) {
    QHelpEvent help(QEvent::ToolTip, QPoint(x, y), w.mapToGlobal(QPoint(x, y)));
    QApplication::sendEvent(&w, &help);
    return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tip_at(70, 10), QStringLiteral("fourth"));
  EXPECT_EQ(tip_at(30, 10), QString());
  EXPECT_EQ(tip_at(50, 10), QString());
  QToolTip::hideText();

  for (int id = 1; id <= 5; ++id) w.FindItem(id)->SetVisible(false);
  w.RecalcLayout();
  EXPECT_EQ(w.ToolTip(), nullptr);
}

// Deleting an item that had a tool removes the tool too.
TEST_F(WidgetWindowTest, DeletedItemLosesItsTooltip) {
  CRecordingWindow w;
  w.Add(1, R(0, 0, 20, 20), kRed, QStringLiteral("one"));
  w.Add(2, R(20, 0, 40, 20), kRed, QStringLiteral("two"));
  w.RecalcLayout();
  ASSERT_EQ(w.ToolTip()->Tools().size(), 2u);
  w.DeleteItem(1);
  ASSERT_EQ(w.ToolTip()->Tools().size(), 1u);
  EXPECT_EQ(w.ToolTip()->Tools()[0].text, QStringLiteral("two"));
  EXPECT_EQ(w.ToolTip()->Tools()[0].id, 100);
}

// AddItem: -1 appends, 0 to the count inserts before that position, anything else deletes.
TEST_F(WidgetWindowTest, AddItemPositions) {
  struct Case {
    int index;
    std::vector<int> order;  // ids after adding item 9 to items 1, 2
  };
  const Case cases[] = {{-1, {1, 2, 9}}, {0, {9, 1, 2}}, {1, {1, 9, 2}}, {2, {1, 2, 9}}, {3, {1, 2}}, {-2, {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CRecordingWindow w;
    w.Add(1, R(0, 0, 1, 1), kRed);
    w.Add(2, R(0, 0, 1, 1), kRed);
    CWidgetItem* added = w.AddItem(std::make_unique<CColorItem>(9, R(0, 0, 1, 1), kRed), c.index);
    std::vector<int> order;
    for (const auto& item : w.Items()) order.push_back(item->Id());
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(added != nullptr, c.order.size() == 3);
  }
}

// FindItem answers the first item with the id in list order.
TEST_F(WidgetWindowTest, FindItemTakesTheFirstWithTheId) {
  CRecordingWindow w;
  CColorItem* first = w.Add(7, R(0, 0, 1, 1), kRed);
  w.Add(7, R(0, 0, 1, 1), kBlue);
  EXPECT_EQ(w.FindItem(7), first);
  EXPECT_EQ(w.FindItem(8), nullptr);
}

// A layout that notes its own deletion and its calls.
class CCountingLayout : public CWidgetLayout {
 public:
  explicit CCountingLayout(int* deleted, int* calls) : deleted_(deleted), calls_(calls) {}
  ~CCountingLayout() override { ++*deleted_; }
  void Layout(CWidgetWindow&, WidgetItemList&) override { ++*calls_; }

 private:
  int* deleted_;
  int* calls_;
};

// A resize lays the items out again; a new layout replaces (and deletes) the old one. The switch
// layout gives every visible item the whole client area and leaves hidden ones alone.
TEST_F(WidgetWindowTest, LayoutsPlaceItemsOnResize) {
  int deleted = 0, calls = 0;
  {
    CRecordingWindow w;
    w.SetWidgetLayout(std::make_unique<CCountingLayout>(&deleted, &calls));
    ASSERT_TRUE(ShowAt(w, 100, 100));
    const int before = calls;
    w.resize(120, 80);
    QCoreApplication::processEvents();
    EXPECT_GT(calls, before);

    w.SetWidgetLayout(std::make_unique<CSwitchLayout>());
    EXPECT_EQ(deleted, 1);
    CColorItem* shown = w.Add(1, R(5, 5, 6, 6), kRed);
    CColorItem* hidden = w.Add(2, R(5, 5, 6, 6), kBlue);
    hidden->SetVisible(false);
    w.resize(150, 90);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->Rect(), R(0, 0, 150, 90));
    EXPECT_EQ(hidden->Rect(), R(5, 5, 6, 6));
    EXPECT_EQ(PixelAt(Grab(w), 149, 89), kRed);
  }
}

// Odd windows: zero size, no items, items outside the window, empty or inverted rectangles.
TEST_F(WidgetWindowTest, OddWindowsAndItemsDoNotBreak) {
  {
    CRecordingWindow w;
    w.SetWidgetLayout(std::make_unique<CSwitchLayout>());
    w.Add(1, R(0, 0, 10, 10), kRed, QStringLiteral("t"));
    w.resize(0, 0);
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.FindItem(1)->Rect(), R(0, 0, 0, 0));
    EXPECT_EQ(w.HitTest(0, 0), nullptr);
    EXPECT_TRUE(w.grab().isNull() || w.grab().size().isEmpty());
    w.UpdateHover(0, 0);
    w.InvalidateItem(w.FindItem(1));
    FlushPaints();
  }
  {
    CRecordingWindow w;
    ASSERT_TRUE(ShowAt(w, 60, 60));
    Mouse mouse(w);
    mouse.Move(10, 10);
    mouse.Click(10, 10);
    EXPECT_EQ(w.presses, std::vector<int>{-1});
    EXPECT_EQ(w.ups, (std::vector<ButtonUp>{{-1, true}}));
    EXPECT_TRUE(w.clicks.empty());
    w.RecalcLayout();
    EXPECT_EQ(w.ToolTip(), nullptr);
    EXPECT_EQ(PixelAt(Grab(w), 30, 30), kBackground);
  }
  {
    CRecordingWindow w;
    CColorItem* outside = w.Add(1, R(500, 500, 600, 600), kRed);
    CColorItem* partly = w.Add(2, R(-20, -20, 10, 10), kBlue);
    CColorItem* empty = w.Add(3, R(30, 30, 30, 40), kRed);
    CColorItem* inverted = w.Add(4, R(50, 50, 40, 40), kRed);
    ASSERT_TRUE(ShowAt(w, 60, 60));
    FlushPaints();
    EXPECT_EQ(outside->draws, 0);
    EXPECT_EQ(empty->draws, 0);
    EXPECT_EQ(inverted->draws, 0);
    EXPECT_EQ(PixelAt(Grab(w), 5, 5), kBlue);
    EXPECT_EQ(w.HitTest(30, 35), nullptr);
    EXPECT_EQ(w.HitTest(45, 45), nullptr);
    EXPECT_EQ(w.HitTest(0, 0), partly);
    Mouse mouse(w);
    mouse.Click(45, 45);
    EXPECT_TRUE(w.clicks.empty());
  }
}

}  // namespace
