/*
 * Builds and drives the view that shows the current picture. ShowCurrentImage is the hub: it
 * clears the state items, drops the old renderer and then, from the current-image holder's path
 * and loader, adds the welcome items, a tip, the error text or a new CViewRender, with the loading
 * strip until WM_FIT_VIEW_SHOWN arrives. Clicks on items, double-clicks and wheel turns become
 * messages posted to the main window, or pans and zooms on the renderer. Renderer coordinates are
 * always taken from GetImageRect's top-left corner and scaled by ToDevice. The message window made
 * in the constructor receives the renderer's, folder list's and menu's notices, so it must outlive
 * both the renderer and the menu.
 */
#include "main_view/wnd_main_image_view.h"

#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "browse/current_folder_image.h"
#include "browse/ui_event.h"
#include "image/current_image.h"
#include "view_render/async_task_queue.h"
#include "view_render/key_frame.h"
#include "wnd_main_toolbar/window_title.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace main_view;

// Only the two arrows are added here, and they last for the view's life: RemoveStateItems only
// touches ids 102 to 108. The layout reserves the arrow picture's width, taken from the next
// arrow.
WndMainImageView::WndMainImageView(QWidget* parent, HWND main_window, CCurrentFolderImage* folder_list,
                                   CMainWindowTitle* title)
    : CWidgetWindow(parent), main_window_(main_window), folder_list_(folder_list), title_(title) {
  // The message window's procedure forwards into HandleMessage. It exists before any renderer is
  // made, so the handle given to renderers and to the folder list is always valid.
  handle_ = CreateMessageWindow(QStringLiteral("vistra_main_view"), QString(),
                                [this](UINT m, WPARAM w, LPARAM l) { return HandleMessage(m, w, l); });
  AddItem(std::make_unique<CTurnPageItem>(kItemPrevious, this));
  // The cast holds because the item just added is a CTurnPageItem.
  auto* next = static_cast<CTurnPageItem*>(AddItem(std::make_unique<CTurnPageItem>(kItemNext, this)));
  SetWidgetLayout(std::make_unique<CMainViewLayout>(next->PictureWidth()));
}

WndMainImageView::~WndMainImageView() {
  // The renderer's pre-render may still post to the handle; both go before the items.
  render_.reset();
  menu_.reset();
  DestroyWindow(handle_);
}

RECT WndMainImageView::GetImageRect() const {
  RECT r = ClientRect();
  // Example: with a client area of 800 x 600, a margin of 10 and the toolbar not docked, the
  // result is left 10, top 0, right 790, bottom 590. The top is never inset.
  if (CAppConfig::Instance().toolbar_dock == 0) {
    const int margin = CAppConfig::Instance().view_margin;
    r.left += margin;
    r.right -= margin;
    r.bottom -= margin;
    // A window narrower than its margins shows an empty picture area, never an inverted one.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
  }
  return r;
}

// Ratios below 1 count as 1 and ratios above 8 count as 8, so device sizes never shrink below
// logical ones.
float WndMainImageView::PixelRatio() const { return std::clamp(float(devicePixelRatioF()), 1.0f, 8.0f); }

// Rounds to the nearest pixel, with halves rounded away from zero: at ratio 1.25, 101 becomes 126
// and 102 (127.5) becomes 128.
int WndMainImageView::ToDevice(int length) const { return int(std::lround(double(length) * PixelRatio())); }

SIZE WndMainImageView::DeviceImageSize() const {
  const RECT r = GetImageRect();
  return {ToDevice(r.right - r.left), ToDevice(r.bottom - r.top)};
}

void WndMainImageView::RemoveStateItems() {
  // Each id is deleted until none is left, so duplicates go too. Id 104 is unused.
  for (int id = kItemLoadError; id <= kItemSavingTip; ++id)
    while (DeleteItem(id)) {
    }
}

void WndMainImageView::ShowCurrentImage() {
  RemoveStateItems();
  // The arrows stay hidden until UpdateArrows shows them again, after the folder images are
  // collected or the saving tip is hidden.
  if (CWidgetItem* item = FindItem(kItemPrevious)) item->SetVisible(false);
  if (CWidgetItem* item = FindItem(kItemNext)) item->SetVisible(false);
  // The old renderer is destroyed before the new one is made, so there is never more than one.
  render_.reset();

  CCurrentImage& current = CCurrentImage::Instance();
  const QString path = current.GetPath();
  if (path.isEmpty()) {
    auto slogan = std::make_unique<widget_window::CWidgetItemImage>(kItemWelcomeSlogan);
    slogan->LoadImage(QStringLiteral("home_slogan.png"));
    AddItem(std::move(slogan));
    auto open = std::make_unique<CWelcomeOpenItem>(kItemWelcomeOpen,
                                                   GetLanguageString(QStringLiteral("app"), QStringLiteral("WELCOME_OPEN")));
    open->LoadImage(QStringLiteral("home_open.png"));
    AddItem(std::move(open));
  } else {
    const WICImageLoaderPtr loader = current.GetLoader();
    // Existence is checked before the loader, so a file deleted since it was loaded shows the
    // missing-file tip even while a loader is held.
    if (!QFileInfo(path).isFile()) {
      AddItem(std::make_unique<CTipItem>(kItemNotExistTip, GetLanguageString(QStringLiteral("app"), QStringLiteral("NOT_EXIST_TIP"))));
    } else if (loader) {
      const SIZE size = DeviceImageSize();
      // Explicit settings win over the configuration, but the pixel ratio always comes from the
      // screen the view is on now.
      ViewSettings settings = settings_ ? *settings_ : ViewSettings::FromConfig();
      settings.device_pixel_ratio = PixelRatio();
      bool no_fit_yet = false;
      render_ = std::make_unique<CViewRender>(this, loader, size.cx, size.cy, &no_fit_yet, settings);
      // The renderer sets the flag when it has no fitted picture yet. The loading strip stays
      // until WM_FIT_VIEW_SHOWN removes it.
      if (no_fit_yet) AddItem(std::make_unique<CLoadingGifItem>(this));
    } else {
      AddItem(std::make_unique<CLoadErrorItem>(kItemLoadError, QFileInfo(path).fileName()));
    }
    // The folder list gets the path even when the file is missing or could not be decoded, so the
    // arrows can still turn pages.
    if (folder_list_) folder_list_->SetCurrentFile(handle_, path);
  }
  RecalcLayout();
  repaint();
  RefreshTitle();
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());
}

void WndMainImageView::RefreshTitle() {
  if (title_) title_->UpdateTitle();
}

// Clearing sizing_ first lets DrawBackground and OnParentResized work at full quality again. The
// renderer is set up once for the final size. Long images are rebuilt entirely, while others only
// repaint.
void WndMainImageView::EndSizing() {
  sizing_ = 0;
  const SIZE size = DeviceImageSize();
  if (render_) render_->Setup(size.cx, size.cy);
  const WICImageLoaderPtr loader = CCurrentImage::Instance().GetLoader();
  if (loader && loader->IsLongImage())
    ShowCurrentImage();
  else
    update();
}

void WndMainImageView::OnParentResized() {
  // While sizing, setup is postponed to EndSizing.
  if (sizing_ || !render_) return;
  const SIZE size = DeviceImageSize();
  render_->Setup(size.cx, size.cy);
}

void WndMainImageView::resizeEvent(QResizeEvent* e) {
  CWidgetWindow::resizeEvent(e);
  OnParentResized();
}

void WndMainImageView::ZoomStepCommand(bool in) {
  if (!render_) return;
  const SIZE size = DeviceImageSize();
  // Zooms about the centre of the picture area in device pixels, for example (500, 300) for a 1000
  // x 600 area.
  render_->ZoomStep(in ? 1 : -1, size.cx / 2, size.cy / 2);
  repaint();
}

void WndMainImageView::ToggleActualSizeCommand() {
  if (!render_) return;
  render_->ToggleActualSize();
  repaint();
}

void WndMainImageView::ScrollPage(int command) {
  if (!render_) return;
  // Pages are 80% of the available screen height, in device pixels. Example: a height of 1040 at
  // ratio 1.5 gives 832, then 1248. Without any screen the distance is 0. Any command other than
  // kCmdScrollUp pans the other way.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const int full = screen ? screen->availableGeometry().height() : 0;
  const int d = ToDevice(int(0.8 * full));
  render_->Pan(0, command == kCmdScrollUp ? d : -d);
  update();
}

void WndMainImageView::RotateCurrent(bool clockwise) {
  CCurrentImage& current = CCurrentImage::Instance();
  const WICImageLoaderPtr loader = current.GetLoader();
  // Animated pictures and views without a renderer are left as they are.
  if (!render_ || !loader || loader->IsAnimated()) return;
  // The preview must be captured before the reset, because the pre-render belongs to the renderer.
  if (CPreRender* pre = render_->GetPreRender()) current.CapturePreview(pre->GetFitBitmap(true));
  render_.reset();
  current.Rotate(clockwise);
  ShowCurrentImage();
}

// With allow_hide false, arrows are only ever shown, never hidden. Without a folder list, neither
// arrow can move.
void WndMainImageView::UpdateArrows(bool allow_hide) {
  for (int id : {kItemPrevious, kItemNext}) {
    CWidgetItem* arrow = FindItem(id);
    if (!arrow) continue;
    const bool can = folder_list_ && folder_list_->CanMove(id == kItemPrevious ? -1 : 1);
    if (can)
      arrow->SetVisible(true);
    else if (allow_hide)
      arrow->SetVisible(false);
  }
}

void WndMainImageView::ShowSavingTip() {
  // Clears the same items as ShowCurrentImage, loading strip included, but keeps the renderer and
  // its picture.
  RemoveStateItems();
  if (CWidgetItem* item = FindItem(kItemPrevious)) item->SetVisible(false);
  if (CWidgetItem* item = FindItem(kItemNext)) item->SetVisible(false);
  AddItem(std::make_unique<CTipItem>(kItemSavingTip, GetLanguageString(QStringLiteral("app"), QStringLiteral("SAVING_TIP"))));
  RecalcLayout();
  repaint();
}

void WndMainImageView::HideSavingTip() {
  // Only one saving tip is removed, and the arrows are restored from what the folder list allows
  // now.
  DeleteItem(kItemSavingTip);
  UpdateArrows(true);
  update();
}

void WndMainImageView::InvalidateView() { update(); }

void WndMainImageView::ReportZoomRatio(float ratio) {
  if (!title_) return;
  title_->SetZoom(ratio);
  title_->UpdateTitle();
}

// Cancels every task queued for the current image, not only this renderer's.
void WndMainImageView::CancelBackgroundWork() { CCurrentImage::Instance().GetTaskQueue().CancelAll(); }

void WndMainImageView::DrawBackground(QPainter& painter, int left, int top, int right, int bottom) {
  const COLORREF back = settings_ ? settings_->canvas_back_color : CAppConfig::Instance().canvas_back_color;
  QRegion canvas(QRect(left, top, right - left, bottom - top));
  // While sizing, or before the renderer has a buffer, the whole area is filled.
  if (render_ && !sizing_ && render_->GetBuffer() && !render_->GetBuffer()->IsEmpty()) {
    // The back buffer is opaque and covers the picture area: filling under it would only double the
    // work of every repaint while dragging.
    const RECT r = GetImageRect();
    canvas -= QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  // A region is a set of rectangles, so each one is filled separately.
  for (const QRect& part : canvas) painter.fillRect(part, QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
  if (const CWidgetItem* slogan = FindItem(kItemWelcomeSlogan)) DrawWelcomeTip(painter, *slogan);
  if (!render_) return;
  // Running ShowCurrentImage here would call repaint from inside painting, so the rebuild is
  // deferred. The flag keeps later paints from queueing it again.
  if (render_->GetPixelRatio() != PixelRatio() && !ratio_rebuild_queued_) {
    // Moved to a screen of another density: lay the picture out again for its pixels.
    ratio_rebuild_queued_ = true;
    // With this as context, the callback is dropped if the view is destroyed first. The ratio is
    // checked again because the renderer may have changed meanwhile.
    QTimer::singleShot(0, this, [this] {
      ratio_rebuild_queued_ = false;
      if (render_ && render_->GetPixelRatio() != PixelRatio()) ShowCurrentImage();
    });
  }
  const RECT r = GetImageRect();
  // An empty picture area, such as a window narrower than its margins, paints nothing.
  if (r.right <= r.left || r.bottom <= r.top) return;
  const SIZE size = DeviceImageSize();
  painter.save();
  // The renderer paints relative to the picture area's corner, and its size is given in device
  // pixels.
  painter.translate(r.left, r.top);
  render_->Paint(painter, size.cx, size.cy, sizing_ != 0);
  painter.restore();
}

void WndMainImageView::DrawWelcomeTip(QPainter& painter, const CWidgetItem& slogan) {
  // One line in the space between the picture and the open button, on the picture's axis.
  const QString tip = GetLanguageString(QStringLiteral("app"), QStringLiteral("WELCOME_TIP"));
  if (tip.isEmpty()) return;
  const RECT s = slogan.Rect();
  const int centre = (s.left + s.right) / 2;
  const int width = std::max(0, int(ClientRect().right - ClientRect().left) - 32);
  painter.save();
  painter.setFont(ViewFont(15));
  painter.setPen(QColor(0x69, 0x69, 0x69));
  painter.drawText(QRect(centre - width / 2, s.bottom + 16, width, 28), Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(painter.font()).elidedText(tip, Qt::ElideRight, width));
  painter.restore();
}

void WndMainImageView::Post(UINT message, WPARAM wparam) {
  // Without a main window, nothing is posted. The lparam is always 0.
  if (main_window_) PostMessageW(main_window_, message, wparam, 0);
}

bool WndMainImageView::PressItem(CWidgetItem* item) {
  if (!item) return false;
  switch (item->Id()) {
    case kItemPrevious: Post(WM_KEYDOWN, VK_LEFT); break;
    case kItemNext: Post(WM_KEYDOWN, VK_RIGHT); break;
    case kItemWelcomeOpen: Post(WM_COMMAND, kCmdOpenFile); break;
    default: break;
  }
  // Any item hit counts as pressed, even a tip with no action, so a click on an item never starts
  // a pan.
  return true;
}

int WndMainImageView::OnLButtonDown(int x, int y) {
  if (PressItem(HitTest(x, y))) return 1;
  if (!render_) return 1;
  if (!SetCapture()) return 1;
  panning_ = true;
  // The press point is stored in device pixels, like every later move.
  last_ = QPoint(ToDevice(x), ToDevice(y));
  return 1;
}

void WndMainImageView::OnCaptureMove(int x, int y) {
  if (!panning_ || !render_) return;
  const QPoint now(ToDevice(x), ToDevice(y));
  // The pan is the difference between the last two points: at ratio 1.5, a 10-pixel drag pans by
  // 15.
  render_->Pan(now.x() - last_.x(), now.y() - last_.y());
  last_ = now;
  repaint();
}

void WndMainImageView::OnCaptureRelease(int x, int y) {
  // The release point's movement is applied before panning ends. A lost capture skips this step.
  OnCaptureMove(x, y);
  panning_ = false;
  ReleaseCapture();
  update();
}

void WndMainImageView::OnCaptureLost(int, int) {
  panning_ = false;
  update();
}

int WndMainImageView::OnLButtonDblClk(int x, int y) {
  // A double-click on an item acts as a second press. Elsewhere it toggles fitting about the
  // pointer, in picture-area coordinates.
  if (HitTest(x, y)) return OnLButtonDown(x, y);
  if (!render_) return 1;
  const RECT r = GetImageRect();
  render_->ToggleFit(ToDevice(x - r.left), ToDevice(y - r.top));
  repaint();
  return 1;
}

void WndMainImageView::OnMouseWheel(int delta, bool control, bool alt, int x, int y) {
  // The wheel does nothing on the welcome screen or while the question is open.
  if (FindItem(kItemWelcomeOpen)) return;
  if (wheel_question_ && wheel_question_->IsOpen()) return;
  CAppConfig& config = CAppConfig::Instance();
  if (config.mouse_wheel_action == kWheelNotChosen) {
    // The choice may have been saved since the configuration was read, so the settings are
    // reloaded before asking.
    config.ReloadWheelSettings();
    if (config.mouse_wheel_action == kWheelNotChosen && wheel_question_) wheel_question_->Ask(this);
  }
  if (alt) {
    Post(WM_COMMAND, delta > 0 ? kCmdScrollUp : kCmdScrollDown);
    return;
  }
  int action = config.mouse_wheel_action;
  // Ctrl swaps zoom and page turning. An unchosen setting (99) counts as page turning, so Ctrl
  // zooms.
  if (control) action = action != 1 ? 1 : 0;
  if (action == 1) {
    if (!render_) return;
    const RECT r = GetImageRect();
    // Steps are whole notches: a delta of 240 gives 2, and deltas below 120 give 0.
    render_->ZoomStep(delta / 120, ToDevice(x - r.left), ToDevice(y - r.top));
    repaint();
    return;
  }
  Post(WM_COMMAND, delta > 0 ? kCmdPreviousImage : kCmdNextImage);
}

void WndMainImageView::wheelEvent(QWheelEvent* e) {
  const QPoint p = e->position().toPoint();
  const Qt::KeyboardModifiers mods = e->modifiers();
  // Only the vertical wheel is used, and the position is in client coordinates.
  OnMouseWheel(e->angleDelta().y(), mods & Qt::ControlModifier, mods & Qt::AltModifier, p.x(), p.y());
  e->accept();
}

void WndMainImageView::contextMenuEvent(QContextMenuEvent* e) {
  // The old menu is deleted later rather than now, since it may still be handling its own events.
  // A factory may return null.
  if (menu_) menu_.release()->deleteLater();
  if (menu_factory_) menu_ = menu_factory_(handle_, e->globalPos());
  e->accept();
}

LRESULT WndMainImageView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_FIT_VIEW_SHOWN:
      // The renderer has shown its fitted picture, so the loading strip goes.
      DeleteItem(kItemLoading);
      update();
      return 0;
    case WM_FOLDER_IMAGES_COLLECTED:
      RefreshTitle();
      UpdateArrows(false);
      CUIEventObserver::Broadcast(CUIEventFolderImageCollected());
      update();
      return 0;
    case wnd_main_toolbar::WM_CONTEXT_MENU_DONE:
      // Notices that arrive with no menu held are ignored. A value of -1 means no entry was
      // chosen, and otherwise the low 16 bits are posted as a command.
      if (menu_) {
        const int id = int(wparam);
        if (id != -1) Post(WM_COMMAND, WPARAM(id & 0xFFFF));
        // The menu may be the sender, still inside its own code.
        menu_.release()->deleteLater();
      }
      return 0;
    default:
      return DefWindowProcW(handle_, message, wparam, lparam);
  }
}
