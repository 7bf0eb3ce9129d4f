#pragma once
// Fixtures of the image-view tests: the real program folder (drawn skin pictures, language
// files), a stand-in main window that records what the view posts, and helpers that open a file
// in the current-image holder and wait for the view to settle.
#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "main_view/wnd_main_image_view.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace main_view_test {

struct Posted {
  UINT message;
  WPARAM wparam;
  friend bool operator==(const Posted&, const Posted&) = default;
};

class CMainWindowStandIn {
 public:
  CMainWindowStandIn() {
    handle_ = CreateMessageWindow(QStringLiteral("main_view_test_main"), QString(), [this](UINT m, WPARAM w, LPARAM) -> LRESULT {
      messages.push_back(Posted{m, w});
      return 0;
    });
  }
  ~CMainWindowStandIn() { DestroyWindow(handle_); }
  HWND Handle() const { return handle_; }
  std::vector<Posted> Deliver() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::vector<Posted> out;
    out.swap(messages);
    return out;
  }
  std::vector<Posted> messages;

 private:
  HWND handle_ = 0;
};

// A canvas colour no test picture has at its edges, so the picture's bounds can be found.
constexpr COLORREF kCanvas = RGB(255, 0, 255);

inline ViewSettings TestSettings() {
  ViewSettings s;
  s.canvas_back_color = kCanvas;
  return s;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::SetProgramFolderForTesting(test_env::BinDir() + QStringLiteral("/"));
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
    CAppConfig& config = CAppConfig::Instance();
    saved_dock_ = config.toolbar_dock;
    saved_wheel_ = config.mouse_wheel_action;
    saved_favorite_ = config.show_wheel_favorite;
    config.toolbar_dock = 1;
    view = std::make_unique<WndMainImageView>(nullptr, main.Handle());
    view->SetViewSettings(TestSettings());
  }
  void TearDown() override {
    view.reset();
    CCurrentImage::Instance().Close();
    CCurrentImage::Instance().Open(QString());
    CAppConfig& config = CAppConfig::Instance();
    config.toolbar_dock = saved_dock_;
    config.mouse_wheel_action = saved_wheel_;
    config.show_wheel_favorite = saved_favorite_;
    paths::SetProgramFolderForTesting(QString());
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
  }
  // Device pixels per view unit: the renderer's coordinates, sizes and ratios are in device pixels.
  int Dpr() const { return int(view->devicePixelRatioF()); }
  bool Show(int width, int height) {
    view->resize(width, height);
    view->move(0, 0);
    view->show();
    return QTest::qWaitForWindowExposed(view.get());
  }
  // Opens path in the holder and shows it; with a decoded picture, waits for its fit frame.
  void Open(const QString& path) {
    CCurrentImage::Instance().Open(path);
    view->ShowCurrentImage();
    if (view->Render()) {
      ASSERT_TRUE(test_env::PumpUntil([&] { return !view->FindItem(main_view::kItemLoading); }));
    }
    test_env::PumpFor(std::chrono::milliseconds(20));
  }
  // The ids of the items present, arrows left out.
  std::vector<int> StateItems() const {
    std::vector<int> ids;
    for (const auto& item : view->Items())
      if (item->Id() != main_view::kItemPrevious && item->Id() != main_view::kItemNext) ids.push_back(item->Id());
    return ids;
  }

  CMainWindowStandIn main;
  std::unique_ptr<WndMainImageView> view;
  QTemporaryDir dir;

 private:
  int saved_dock_ = 1;
  int saved_wheel_ = 99;
  int saved_favorite_ = 1;
};

// The bounds, in device pixels, of what differs from the canvas colour.
inline QRect PictureBounds(const QImage& image) {
  const QColor canvas(GetRValue(kCanvas), GetGValue(kCanvas), GetBValue(kCanvas));
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - canvas.red()) + std::abs(c.green() - canvas.green()) + std::abs(c.blue() - canvas.blue()) > 24)
        bounds |= QRect(x, y, 1, 1);
    }
  return bounds;
}

}  // namespace main_view_test
