#include "view_render/viewport.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewportTest, LayoutCentresOrOverflows) {
  struct Case {
    SIZE view, zoomed;
    RECT centred;
    int overflow_x, overflow_y;
    RECT scroll;
  };
  const Case cases[] = {
      {{1000, 700}, {933, 700}, {33, 0, 966, 700}, 0, 0, {0, 0, 933, 700}},
      {{100, 100}, {51, 1}, {24, 49, 75, 50}, 0, 0, {0, 0, 51, 1}},  // truncating division
      {{100, 100}, {300, 80}, {0, 10, 100, 90}, 200, 0, {0, 0, 100, 80}},
      {{100, 100}, {300, 301}, {0, 0, 100, 100}, 200, 201, {0, 0, 100, 100}},
      {{0, 0}, {1, 1}, {0, 0, 0, 0}, 1, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view.cx << "x" << c.view.cy << " " << c.zoomed.cx << "x" << c.zoomed.cy);
    const CViewport viewport(c.view, c.zoomed);
    EXPECT_EQ(viewport.CentredRect(), c.centred);
    EXPECT_EQ(viewport.OverflowX(), c.overflow_x);
    EXPECT_EQ(viewport.OverflowY(), c.overflow_y);
    EXPECT_EQ(viewport.ScrollRect(), c.scroll);
  }
}

TEST(ViewportTest, ScrollPutsThePointUnderTheAnchorWithinTheEdges) {
  struct Case {
    float fx, fy;
    int ax, ay;
    LONG left, top;
  };
  // 100 x 50 view over a 300 x 50 picture: horizontal overflow 200, none vertically.
  const Case cases[] = {
      {150.0f, 25.0f, 50, 25, 100, 0},
      {150.5f, 25.0f, 50, 25, 101, 0},   // half rounds away from zero
      {150.49f, 25.0f, 50, 25, 100, 0},
      {10.0f, 25.0f, 50, 25, 0, 0},      // clamped at the left edge
      {299.0f, 25.0f, 10, 25, 200, 0},   // clamped at the right edge
      {-40.0f, 999.0f, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << " " << c.ax);
    CViewport viewport({100, 50}, {300, 50});
    viewport.SetScroll(c.fx, c.fy, c.ax, c.ay);
    EXPECT_EQ(viewport.ScrollRect(), (RECT{c.left, c.top, c.left + 100, c.top + 50}));
  }
}

TEST(ViewportTest, PanStopsAtTheEdges) {
  struct Case {
    SIZE zoomed;
    int dx, dy;
    POINT moved;
    LONG left, top;
  };
  // Every case starts scrolled to (50, 50) where it can be, in a 100 x 100 view.
  const Case cases[] = {
      {{300, 300}, -10, -20, {-10, -20}, 60, 70},
      {{300, 300}, 30, 5, {30, 5}, 20, 45},
      {{300, 300}, 500, -500, {50, -150}, 0, 200},  // beyond the edges: stops there
      {{300, 80}, 7, 9, {7, 0}, 43, 0},             // no vertical overflow: never moves that way
      {{90, 80}, 7, 9, {0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoomed.cx << "x" << c.zoomed.cy << " by " << c.dx << "," << c.dy);
    CViewport viewport({100, 100}, c.zoomed);
    viewport.SetScroll(50, 50, 0, 0);
    const POINT moved = viewport.Pan(c.dx, c.dy);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(viewport.ScrollRect().left, c.left);
    EXPECT_EQ(viewport.ScrollRect().top, c.top);
    EXPECT_EQ(viewport.ImageOrigin(), (POINT{c.zoomed.cx > 100 ? -c.left : viewport.CentredRect().left,
                                             c.zoomed.cy > 100 ? -c.top : viewport.CentredRect().top}));
  }
}

}  // namespace
