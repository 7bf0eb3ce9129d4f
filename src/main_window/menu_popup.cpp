/*
 * Gives the viewer's menus one pop-up lifecycle. Popup builds and shows the markup window. The
 * kWindowInit notification records the layout's captions and then calls the subclass's
 * SetupEntries. A list selection is mapped through CommandAt, and Finish posts a single result to
 * the owner. A watcher turns any hide without a choice into Finish(-1), and turns a deactivation
 * into a hide. finished_ makes sure the owner hears at most once.
 */
#include "main_window/menu_popup.h"

#include "app/language.h"
#include "basic_lib/message_window.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

namespace {
// Empty unless a test sets it. While it is non-empty it replaces the work area of every screen.
QRect g_work_area_override;
}

// Watches the pop-up window: hidden by any road while no choice was made means dismissed, and
// losing the activation to another window closes it.
class CMenuPopup::CWatcher : public QObject {
 public:
  explicit CWatcher(CMenuPopup* menu) : menu_(menu) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Hide:
        // shown_ stops a hide before the first show from counting. finished_ stops the hide that
        // Finish itself causes from sending -1 after the real choice.
        if (menu_->shown_ && !menu_->finished_) menu_->Finish(-1);
        break;
      case QEvent::WindowDeactivate:
        // This hide fires the Hide case above, so losing activation ends as a dismissal with -1.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isVisible()) w->hide();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  CMenuPopup* menu_;
};

CMenuPopup::CMenuPopup(const QString& layout, const QString& class_name, HWND owner)
    : CMarkupWindow(layout, class_name), owner_(owner) {}

CMenuPopup::~CMenuPopup() {
  // A menu deleted while open closes silently: the owner is the one deleting it.
  finished_ = true;
  if (QWidget* window = GetWindow(); window && watcher_) window->removeEventFilter(watcher_);
}

QRect CMenuPopup::WorkAreaAt(const QPoint& point) {
  if (!g_work_area_override.isEmpty()) return g_work_area_override;
  const QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // The fixed rectangle is used only when no screen exists at all.
  return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1040);
}

void CMenuPopup::SetWorkAreaForTesting(const QRect& area) { g_work_area_override = area; }

bool CMenuPopup::Popup(QWidget* parent, const QRect& geometry) {
  QWidget* top = parent ? parent->window() : nullptr;
  // A real pop-up: it takes the pointer and keyboard, and a press outside closes it.
  if (!Create(top, Qt::Popup)) return false;
  QWidget* window = GetWindow();
  window->setGeometry(geometry);
  // Installed once. A later Popup reuses the same watcher, which is this menu's QObject child and
  // is deleted with it.
  if (!watcher_) {
    watcher_ = new CWatcher(this);
    watcher_->setParent(this);
    window->installEventFilter(watcher_);
  }
  window->show();
  // Arrows and Enter work at once.
  if (QWidget* list = FindControl(QStringLiteral("list_menu"))) list->setFocus();
  shown_ = true;
  return true;
}

void CMenuPopup::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    // The layout's captions are recorded before SetupEntries replaces the entries, so Caption can
    // fall back to them by position.
    for (int i = 0; i < GetListCount(QStringLiteral("list_menu")); ++i)
      layout_captions_ << GetListEntry(QStringLiteral("list_menu"), i).caption;
    SetupEntries();
    return;
  }
  if (name == QLatin1String(ui_toolkit::kItemSelect) && sender == QLatin1String("list_menu")) {
    const int command = CommandAt(NotifyIndex());
    // A negative command, such as the wheel entry's -1, leaves the menu open.
    if (command >= 0) Finish(command);
  }
}

void CMenuPopup::Finish(int command) {
  if (finished_) return;
  finished_ = true;
  // Posted rather than sent. The owner's handling, which deletes the menu, therefore runs only
  // after this call has returned and the window is hidden.
  if (OwnerAlive())
    PostMessageW(owner_, wnd_main_toolbar::WM_CONTEXT_MENU_DONE, WPARAM(LPARAM(command)), 0);
  if (QWidget* window = GetWindow(); window && window->isVisible()) window->hide();
}

bool CMenuPopup::OwnerAlive() const { return owner_ != 0; }

QString CMenuPopup::Caption(const QString& entry_name, int index) const {
  const QString text = GetLanguageString(ClassName(), entry_name);
  if (!text.isEmpty()) return text;
  // A negative index, which CMainMenu passes for submenu entries, gives an empty caption when the
  // language file has none.
  return index >= 0 && index < layout_captions_.size() ? layout_captions_[index] : QString();
}
