#pragma once
// The main-menu button in the title strip: one 30 x 30 button that asks the main window to open
// the main menu, and shows checked while the menu is open.
#include "basic_lib/win_types.h"
#include "browse/ui_event.h"
#include "wnd_main_toolbar/toolbar_button.h"
#include "widget_window/widget_window.h"

#include <functional>
#include <memory>

namespace wnd_main_toolbar {

// From the main menu when it closes: wParam = the chosen command id, or -1 for none.
constexpr UINT WM_CONTEXT_MENU_DONE = WM_APP + 0x203;

class WndMainMenubar : public CWidgetWindow, public CUIEventObserver {
 public:
  explicit WndMainMenubar(QWidget* parent = nullptr, HWND main_window = 0);
  ~WndMainMenubar() override;

  void SetMainWindow(HWND main_window) { main_window_ = main_window; }
  // Makes the main menu, shown at a screen rectangle; the menu sends WM_CONTEXT_MENU_DONE to
  // menubar_handle when it closes.
  using MenuFactory = std::function<std::unique_ptr<QWidget>(QWidget* owner, const QRect& anchor, HWND menubar_handle)>;
  void SetMenuFactory(MenuFactory factory) { menu_factory_ = std::move(factory); }

  HWND Handle() const { return handle_; }
  CToolbarButton2* Button() const { return static_cast<CToolbarButton2*>(FindItem(20012)); }
  QWidget* Menu() const { return menu_.get(); }

  // The main window's answer to command 20012.
  void OpenMainMenu();
  LRESULT OnMenuDone(WPARAM command);

  void OnUIEvent(const CUIEventParam*) override {}

 protected:
  void DrawBackground(QPainter& painter, int left, int top, int right, int bottom) override;
  void OnItemClick(CWidgetItem* item) override;

 private:
  SharedSkinPicture picture_;
  std::unique_ptr<QWidget> menu_;
  MenuFactory menu_factory_;
  HWND handle_ = 0;
  HWND main_window_ = 0;
};

}  // namespace wnd_main_toolbar
