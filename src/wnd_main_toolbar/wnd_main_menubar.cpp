/*
 * Holds one 30 x 30 menu button drawn from the shared "wnd_menu.png" picture, plus a message-only
 * window. A click posts command 20012 to the main window, which answers with OpenMainMenu: the
 * button is checked and a menu is made through the factory. When the menu closes, it sends
 * WM_CONTEXT_MENU_DONE to the message window. OnMenuDone then forwards any chosen command and
 * unchecks the button.
 */
#include "wnd_main_toolbar/wnd_main_menubar.h"

#include "app/language.h"
#include "basic_lib/message_window.h"

#include <QPainter>

namespace wnd_main_toolbar {

namespace {
constexpr int kMenuButtonId = 20012;
}

WndMainMenubar::WndMainMenubar(QWidget* parent, HWND main_window)
    : CWidgetWindow(parent), picture_(std::make_shared<widget_window::CSkinPicture>()), main_window_(main_window) {
  picture_->Load(QStringLiteral("wnd_menu.png"));
  auto button = std::make_unique<CToolbarButton2>(kMenuButtonId, kGroupCenter, 0, picture_);
  button->SetText(GetLanguageString(QStringLiteral("TOOLBAR"), 17));
  AddItem(std::move(button));
  SetWidgetLayout(std::make_unique<CToolbarButtonLayout2>());
  handle_ = CreateMessageWindow(QStringLiteral("vistra_menubar"), QString(), [this](UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_CONTEXT_MENU_DONE) return OnMenuDone(wparam);
    return DefWindowProcW(handle_, message, wparam, lparam);
  });
}

// The message callback captures this, so its window is destroyed together with the object.
WndMainMenubar::~WndMainMenubar() {
  if (handle_) DestroyWindow(handle_);
}

void WndMainMenubar::DrawBackground(QPainter& painter, int left, int top, int right, int bottom) {
  painter.fillRect(QRect(left, top, right - left, bottom - top), QColor(0xF8, 0xF8, 0xF8));
}

void WndMainMenubar::OnItemClick(CWidgetItem* item) {
  if (item) PostMessageW(main_window_, WM_COMMAND, kMenuButtonId, 0);
}

void WndMainMenubar::OpenMainMenu() {
  if (CWidgetItem* button = FindItem(kMenuButtonId)) button->SetChecked(true);
  // Any earlier menu is destroyed before a new one is made.
  menu_.reset();
  if (menu_factory_) menu_ = menu_factory_(this, QRect(mapToGlobal(QPoint(0, 0)), size()), handle_);
  // No menu could be made (its layout is missing): the button must not stay pressed.
  if (!menu_) {
    if (CWidgetItem* button = FindItem(kMenuButtonId)) button->SetChecked(false);
  }
  update();
}

LRESULT WndMainMenubar::OnMenuDone(WPARAM command) {
  // A notice that arrives while no menu is open is ignored.
  if (!menu_) return 0;
  // -1 means no command was chosen; otherwise the low 16 bits, the WM_COMMAND command word, are
  // posted.
  if (LPARAM(command) != -1) PostMessageW(main_window_, WM_COMMAND, command & 0xFFFF, 0);
  if (CWidgetItem* button = FindItem(kMenuButtonId)) button->SetChecked(false);
  // The menu is the sender: out of sight now, deleted once its own handling is done.
  QWidget* menu = menu_.release();
  menu->hide();
  menu->deleteLater();
  update();
  return 0;
}

}  // namespace wnd_main_toolbar
