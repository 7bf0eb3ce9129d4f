/*
 * Implements the toolbar's floating-window interface by forwarding each call to the information
 * window or the effects pop-up. It keeps the main window handle for the information window's close
 * command.
 */
#include "main_window/toolbar_floating_windows.h"

#include "main_window/wnd_show_exif2.h"
#include "popup_dialog/effect_wnd.h"

namespace {

class CToolbarFloatingWindows : public wnd_main_toolbar::IToolbarFloatingWindows {
 public:
  explicit CToolbarFloatingWindows(HWND main_window) : main_window_(main_window) {}

  std::unique_ptr<QWidget> CreateInfoWindow(QWidget* owner, const QRect& anchor) override {
    return WndShowExif2::Open(owner, anchor, main_window_);
  }
  // Windows of other types are ignored by WndShowExif2::Place.
  void PlaceInfoWindow(QWidget* window, const QRect& anchor) override { WndShowExif2::Place(window, anchor); }
  std::unique_ptr<QWidget> CreateEffectsWindow(QWidget* owner, const QRect& anchor, HWND toolbar_handle) override {
    return CEffectWnd::CreateForToolbar(owner, anchor, toolbar_handle);
  }

 private:
  HWND main_window_;
};

}  // namespace

std::unique_ptr<wnd_main_toolbar::IToolbarFloatingWindows> MakeToolbarFloatingWindows(HWND main_window) {
  return std::make_unique<CToolbarFloatingWindows>(main_window);
}
