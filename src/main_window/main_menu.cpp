#include "main_window/main_menu.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"

#include <QCursor>
#include <QEvent>
#include <QListWidget>
#include <QRegion>

#include <functional>
#include <iterator>

namespace {

const QString kList = QStringLiteral("list_menu");
const QString kWheelList = QStringLiteral("list_menu2");
const QString kBody = QStringLiteral("menu_body");

struct Entry {
  const char* name;
  int command;  // -1: opens the submenu, does nothing itself
};

// By position; the order and the commands are what the main window expects.
constexpr Entry kEntries[] = {
    {"open", 21000},     {"default_viewer", 26002}, {"always_on_top", 21600}, {"wheel_menu", -1},
    {"settings", 21800}, {"feedback", 21804},       {"about", 21801},
};
constexpr Entry kWheelEntries[] = {{"wheel_page", 21700}, {"wheel_zoom", 21701}};
constexpr int kWheelIndex = 3;

// Calls a function when the pointer leaves the watched widget.
class CLeaveFilter : public QObject {
 public:
  CLeaveFilter(QObject* parent, std::function<void()> on_leave) : QObject(parent), on_leave_(std::move(on_leave)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Leave) on_leave_();
    return false;
  }

 private:
  std::function<void()> on_leave_;
};

// The widget the menu button's factory hands back: it only holds the menu.
class CMainMenuHolder : public QWidget {
 public:
  explicit CMainMenuHolder(std::unique_ptr<CMainMenu> menu) : menu_(std::move(menu)) {}

 private:
  std::unique_ptr<CMainMenu> menu_;
};

ui_toolkit::CListEntry TickEntry(const QString& name, const QString& caption, bool ticked) {
  ui_toolkit::CListEntry entry;
  entry.name = name;
  entry.caption = caption;
  entry.icon_file = QString::fromLatin1(CMainMenu::kCheckFile);
  entry.icon_source = ticked ? CMainMenu::kCheckSource : CMainMenu::kBlankSource;
  entry.icon_dest = CMainMenu::kCheckDest;
  return entry;
}

}  // namespace

CMainMenu::CMainMenu(HWND owner) : CMenuPopup(QStringLiteral("menu.xml"), QStringLiteral("CMainMenu"), owner) {
  wheel_timer_.setInterval(kWheelTimerMs);
  QObject::connect(&wheel_timer_, &QTimer::timeout, this, [this] { OnWheelTimer(); });
}

CMainMenu::~CMainMenu() = default;

QRect CMainMenu::Place(const QRect& anchor, const QRect& work) {
  QRect r(anchor.topLeft(), kSize);
  if (r.right() > work.right()) r.moveRight(work.right());
  // Near the bottom it opens upwards, ending a button's height above the work area's bottom.
  if (r.bottom() > work.bottom()) r.moveBottom(work.bottom() - anchor.height());
  if (r.left() < work.left()) r.moveLeft(work.left());
  if (r.top() < work.top()) r.moveTop(work.top());
  return r;
}

bool CMainMenu::Show(QWidget* button, const QRect& anchor) {
  main_window_ = button ? button->window() : nullptr;
  return Popup(button, Place(anchor, WorkAreaAt(anchor.center())));
}

std::unique_ptr<QWidget> CMainMenu::Open(QWidget* button, const QRect& anchor, HWND notify) {
  auto menu = std::make_unique<CMainMenu>(notify);
  if (!menu->Show(button, anchor)) return nullptr;
  return std::make_unique<CMainMenuHolder>(std::move(menu));
}

bool CMainMenu::OwnerAlive() const { return ::IsWindow(Owner()) != 0; }

void CMainMenu::SetupEntries() {
  const CAppConfig& config = CAppConfig::Instance();
  const bool on_top = main_window_ && (main_window_->windowFlags() & Qt::WindowStaysOnTopHint);
  std::vector<ui_toolkit::CListEntry> entries;
  for (int i = 0; i < int(std::size(kEntries)); ++i) {
    const QString name = QString::fromLatin1(kEntries[i].name);
    const bool ticked = (kEntries[i].command == 26002 && config.set_default_viewer == 1) ||
                        (kEntries[i].command == 21600 && on_top);
    entries.push_back(TickEntry(name, Caption(name, i), ticked));
  }
  entries[kWheelIndex].hint = QStringLiteral("\u203A");
  SetListEntries(kList, entries);
  SetListEntryHeight(kList, 36);

  std::vector<ui_toolkit::CListEntry> wheel;
  for (int i = 0; i < int(std::size(kWheelEntries)); ++i) {
    const QString name = QString::fromLatin1(kWheelEntries[i].name);
    // 99 (not chosen yet) ticks neither.
    wheel.push_back(TickEntry(name, Caption(name, -1), config.mouse_wheel_action == i));
  }
  SetListEntries(kWheelList, wheel);
  SetListEntryHeight(kWheelList, 36);
  SetVisible(kWheelList, false);

  // The submenu opens when the pointer enters the wheel entry, and closes a moment after it left
  // both the entry and the submenu.
  if (auto* list = qobject_cast<QListWidget*>(FindControl(kList))) {
    QObject::connect(list, &QListWidget::itemEntered, this, [this, list](QListWidgetItem* item) {
      if (list->row(item) == kWheelIndex) ShowSubmenu();
      else if (IsSubmenuVisible()) wheel_timer_.start();
    });
    list->viewport()->installEventFilter(new CLeaveFilter(this, [this] {
      if (IsSubmenuVisible()) wheel_timer_.start();
    }));
  }
  Arrange(false, false);
}

int CMainMenu::CommandAt(int index) const {
  return index >= 0 && index < int(std::size(kEntries)) ? kEntries[index].command : -1;
}

void CMainMenu::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kItemSelect) && sender == kWheelList) {
    const int index = NotifyIndex();
    if (index >= 0 && index < int(std::size(kWheelEntries))) Finish(kWheelEntries[index].command);
    return;
  }
  // Enter or a click on the wheel entry opens its submenu, for the keyboard too.
  if (name == QLatin1String(ui_toolkit::kItemSelect) && sender == kList && NotifyIndex() == kWheelIndex) {
    ShowSubmenu();
    if (QWidget* list = FindControl(kWheelList)) list->setFocus();
    return;
  }
  CMenuPopup::Notify(name, sender);
}

bool CMainMenu::IsSubmenuVisible() const { return IsVisible(kWheelList); }

QRect CMainMenu::SubmenuRect() const {
  QWidget* list = FindControl(kWheelList);
  if (!list || list->isHidden()) return {};
  return QRect(list->mapToGlobal(QPoint(0, 0)), list->size());
}

// The window grows by the submenu's width on the side it opens to; the mask keeps the rest of
// that band see-through, so the menu still looks like two panels.
void CMainMenu::Arrange(bool submenu, bool submenu_left) {
  QWidget* window = GetWindow();
  QWidget* body = FindControl(kBody);
  QWidget* wheel = FindControl(kWheelList);
  if (!window || !body || !wheel) return;
  const QPoint menu_origin = window->geometry().topLeft() + body->pos();
  const int body_x = submenu && submenu_left ? kSubmenuWidth : 0;
  const int wheel_x = submenu_left ? 0 : kSize.width();
  body->setGeometry(body_x, 0, kSize.width(), kSize.height());
  wheel->setGeometry(wheel_x, kSubmenuTop, kSubmenuWidth, kSubmenuBottom - kSubmenuTop);
  wheel->setVisible(submenu);
  const int width = kSize.width() + (submenu ? kSubmenuWidth : 0);
  window->setGeometry(QRect(menu_origin - QPoint(body_x, 0), QSize(width, kSize.height())));
  if (submenu) window->setMask(QRegion(body->geometry()) + QRegion(wheel->geometry()));
  else window->clearMask();
}

void CMainMenu::ShowSubmenu() {
  wheel_timer_.stop();
  if (IsSubmenuVisible() || !GetWindow()) return;
  QWidget* body = FindControl(kBody);
  const QRect menu(GetWindow()->geometry().topLeft() + (body ? body->pos() : QPoint()), kSize);
  const QRect work = WorkAreaAt(menu.center());
  // To the right where the screen has room for it, else to the left.
  Arrange(true, menu.right() + kSubmenuWidth > work.right());
}

void CMainMenu::HideSubmenu() {
  wheel_timer_.stop();
  if (IsSubmenuVisible()) Arrange(false, false);
}

void CMainMenu::OnWheelTimer() {
  const QPoint pointer = QCursor::pos();
  if (SubmenuRect().contains(pointer)) return;
  // Back on the wheel entry: it stays open.
  if (auto* list = qobject_cast<QListWidget*>(FindControl(kList))) {
    const QRect entry = list->visualItemRect(list->item(kWheelIndex));
    if (QRect(list->viewport()->mapToGlobal(entry.topLeft()), entry.size()).contains(pointer)) {
      wheel_timer_.stop();
      return;
    }
  }
  HideSubmenu();
}
