/*
 * Builds the image view's context menu from a fixed table of entries and a snapshot of what the
 * current picture allows, and places the popup on screen. Show stores the state, places the menu
 * with Place and opens it. SetupEntries builds the entries from that stored state, and CommandAt
 * maps a chosen row back to its command. Open is the factory: it hands the view a menu that has
 * opened, or null.
 */
#include "main_window/context_menu.h"

#include "app/app_config.h"
#include "basic_lib/paths.h"
#include "image/current_image.h"
#include "image/wic_image_loader.h"

#include <algorithm>
#include <iterator>

namespace {

const QString kList = QStringLiteral("list_menu");

enum class Rule { kAlways, kLoaded, kExists, kExistsAndLoaded };

struct Entry {
  const char* name;
  int command;
  Rule rule;
  int icon_x;  // the cell's left edge in the icon sheets
};

// The table's order is the row order. CommandAt indexes it directly, and kZoomToggleIndex must
// stay at the row named zoom_toggle. Icons are 20-pixel cells in one row of the sheet.
constexpr Entry kEntries[] = {
    {"open", 21000, Rule::kAlways, 0},
    {"copy", 21002, Rule::kLoaded, 20},
    {"delete", 20009, Rule::kExists, 40},
    {"show_in_folder", 21003, Rule::kExists, 60},
    {"print", 21100, Rule::kExistsAndLoaded, 80},
    {"save_as", 21001, Rule::kLoaded, 100},
    {"zoom_toggle", 20002, Rule::kLoaded, 120},
    {"full_screen", 20013, Rule::kAlways, 180},
    {"wallpaper", 21101, Rule::kExistsAndLoaded, 140},
    {"info", 20000, Rule::kExistsAndLoaded, 160},
};
constexpr int kZoomToggleIndex = 6;

bool Enabled(Rule rule, const CContextMenu::State& s) {
  switch (rule) {
    case Rule::kAlways: return true;
    case Rule::kLoaded: return s.loaded;
    case Rule::kExists: return s.exists;
    case Rule::kExistsAndLoaded: return s.exists && s.loaded;
  }
  // Reached only for a value outside the enum, which disables the entry.
  return false;
}

}  // namespace

CContextMenu::State CContextMenu::CurrentState() {
  State state;
  const CCurrentImage& holder = CCurrentImage::Instance();
  const WICImageLoaderPtr loader = holder.GetLoader();
  // A picture counts as loaded only when a loader exists and has a source.
  state.loaded = loader && loader->GetSource();
  const QString path = holder.GetPath();
  state.exists = !path.isEmpty() && paths::FileExists(path);
  state.zoom_toggle = CAppConfig::Instance().zoom_toggle != 0;
  return state;
}

CContextMenu::CContextMenu(HWND owner)
    : CMenuPopup(QStringLiteral("context_menu.xml"), QStringLiteral("CContextMenu"), owner) {}

CContextMenu::~CContextMenu() = default;

// Example: point (1800, 900) with a work area of 1920 x 1040 and an owner bottom of 1000. The
// menu's bottom, 1265, moves to 1000, so top becomes 635. Its right, 2059, moves to 1919, so left
// becomes 1660. The top and left checks run last, so they win when the menu is larger than the
// area.
QRect CContextMenu::Place(const QPoint& point, int owner_bottom, const QRect& work) {
  QRect r(point, kSize);
  // The bottom of the screen bounds it too, when the window reaches beyond it.
  const int bottom = std::min(owner_bottom, work.bottom());
  if (r.bottom() > bottom) r.moveBottom(bottom);
  if (r.right() > work.right()) r.moveRight(work.right());
  // Never off the screen's top or left, whatever the window's size.
  if (r.top() < work.top()) r.moveTop(work.top());
  if (r.left() < work.left()) r.moveLeft(work.left());
  return r;
}

bool CContextMenu::Show(QWidget* view, const QPoint& point) { return Show(view, point, CurrentState()); }

bool CContextMenu::Show(QWidget* view, const QPoint& point, const State& state) {
  state_ = state;
  const QRect work = WorkAreaAt(point);
  // The owner's bottom is the view's last row in screen coordinates. Without a view, the work
  // area's bottom is used.
  const int owner_bottom = view ? view->mapToGlobal(QPoint(0, view->height() - 1)).y() : work.bottom();
  placed_ = Place(point, owner_bottom, work);
  return Popup(view, placed_);
}

std::unique_ptr<QObject> CContextMenu::Open(QWidget* view, HWND notify, const QPoint& point) {
  auto menu = std::make_unique<CContextMenu>(notify);
  // A menu that fails to open is destroyed here, and the view keeps nothing.
  if (!menu->Show(view, point)) return nullptr;
  return menu;
}

void CContextMenu::SetupEntries() {
  std::vector<ui_toolkit::CListEntry> entries;
  const int count = int(std::size(kEntries));
  for (int i = 0; i < count; ++i) {
    const Entry& e = kEntries[i];
    ui_toolkit::CListEntry entry;
    entry.name = QString::fromLatin1(e.name);
    entry.enabled = Enabled(e.rule, state_);
    entry.caption = Caption(entry.name, i);
    if (i == kZoomToggleIndex) {
      // Set: the toggle leads to actual size; clear: back to fitting the window.
      const QString key = state_.zoom_toggle ? QStringLiteral("zoom_actual") : QStringLiteral("zoom_fit");
      const QString text = Caption(key, -1);
      // An empty language string keeps the entry's own caption.
      if (!text.isEmpty()) entry.caption = text;
    }
    const bool last = i == count - 1;
    // The last row is 4 pixels taller, and its icon sits 2 pixels lower.
    entry.height = last ? kLastEntryHeight : kEntryHeight;
    entry.icon_file = QString::fromLatin1(entry.enabled ? kIconFile : kDisabledIconFile);
    entry.icon_source = QRect(e.icon_x, 0, 20, 20);
    entry.icon_dest = last ? QRect(12, 10, 20, 20) : QRect(12, 8, 20, 20);
    entries.push_back(entry);
  }
  SetListEntries(kList, entries);
}

int CContextMenu::CommandAt(int index) const {
  // Rows outside the table give -1, which the view treats as no choice.
  return index >= 0 && index < int(std::size(kEntries)) ? kEntries[index].command : -1;
}
