/*
 * Builds the toolbar's buttons over one shared "toolbar.png" picture and turns clicks into
 * WM_COMMAND messages posted to the main window. UI events re-run the enable rules from a
 * ToolbarState snapshot and keep the zoom toggle's look in step with the view. The main window
 * calls back into ToggleInfoWindow and ToggleEffects. The effects window reports its choice to
 * OnEffectsWindowClosed through the toolbar's message-only window.
 */
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "browse/current_folder_image.h"
#include "image/current_image.h"

#include <QPainter>

namespace wnd_main_toolbar {

namespace {

// Statistics are started once per process, however many toolbars come and go.
bool g_stat_started = false;

}  // namespace

ToolbarState ToolbarState::Current(const CCurrentFolderImage* folder_list) {
  ToolbarState s;
  const CCurrentImage& holder = CCurrentImage::Instance();
  const WICImageLoaderPtr loader = holder.GetLoader();
  // Decoded needs both sides to be positive. Animated and GPS are read only from a decoded
  // picture, so a failed load leaves all three false.
  s.decoded = loader && loader->GetSize().cx > 0 && loader->GetSize().cy > 0;
  s.animated = s.decoded && loader->IsAnimated();
  s.has_gps = s.decoded && !loader->GetMetadata().gps.isEmpty();
  const QString path = holder.GetPath();
  s.file_exists = !path.isEmpty() && paths::FileExists(path);
  s.can_previous = folder_list && folder_list->CanMove(-1);
  s.can_next = folder_list && folder_list->CanMove(+1);
  return s;
}

WndMainToolbar::WndMainToolbar(QWidget* parent, HWND main_window)
    : CWidgetWindow(parent), picture_(std::make_shared<widget_window::CSkinPicture>()), main_window_(main_window) {
  picture_->Load(QStringLiteral("toolbar.png"));
  // Arguments are id, group, sprite column and tooltip key. Within each group, buttons are laid
  // out in this order.
  AddButton(kCmdZoomToggle, kGroupCenter, kZoomToggleActualSize, 3);
  AddButton(kCmdResize, kGroupCenter, 8, 12);
  AddButton(kCmdZoomIn, kGroupCenter, 1, 5);
  AddButton(kCmdZoomOut, kGroupCenter, 2, 6);
  AddButton(kCmdPrevious, kGroupCenter, 3, 7);
  AddButton(kCmdNext, kGroupCenter, 4, 8);
  AddButton(kCmdRotateLeft, kGroupCenter, 5, 9);
  AddButton(kCmdRotateRight, kGroupCenter, 6, 10);
  AddButton(kCmdDelete, kGroupCenter, 7, 11);
  AddButton(kCmdEffects, kGroupCenter, 9, 13);
  AddButton(kCmdInfo, kGroupRight, 10, 1);
  AddButton(kCmdMap, kGroupLeft, 11, 2);
  AddButton(kCmdConvert, kGroupCenter, 13, 18);
  // Effects stays disabled until a decoded picture enables it in OnUIEvent.
  Enable(kCmdEffects, false);
  SetWidgetLayout(std::make_unique<CToolbarButtonLayout>());

  handle_ = CreateMessageWindow(QStringLiteral("vistra_toolbar"), QString(), [this](UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_EFFECTS_WINDOW_CLOSED) return OnEffectsWindowClosed(wparam);
    return DefWindowProcW(handle_, message, wparam, lparam);
  });
}

WndMainToolbar::~WndMainToolbar() {
  // The message window goes first, so no close notice reaches OnEffectsWindowClosed while the
  // floating windows are being destroyed.
  if (handle_) DestroyWindow(handle_);
  effects_window_.reset();
  info_window_.reset();
}

void WndMainToolbar::SetUsageHooks(UsageHook report, std::function<void()> start_stat) {
  report_usage_ = std::move(report);
  start_stat_ = std::move(start_stat);
}

void WndMainToolbar::AddButton(int id, std::uint32_t group, int sprite, int tooltip_key) {
  auto button = std::make_unique<CToolbarButton>(id, group, sprite, picture_);
  button->SetText(GetLanguageString(QStringLiteral("TOOLBAR"), tooltip_key));
  AddItem(std::move(button));
}

void WndMainToolbar::SetButtonText(int id, int tooltip_key) {
  if (CWidgetItem* item = FindItem(id)) item->SetText(GetLanguageString(QStringLiteral("TOOLBAR"), tooltip_key));
}

void WndMainToolbar::Enable(int id, bool on) {
  if (CWidgetItem* item = FindItem(id)) item->SetEnabled(on);
}

void WndMainToolbar::DrawBackground(QPainter& painter, int left, int top, int right, int bottom) {
  painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::white);
}

void WndMainToolbar::OnItemClick(CWidgetItem* item) {
  if (!item) return;
  // The toggle's look changes at once, before the main window acts on the command.
  if (item->Id() == kCmdZoomToggle) SwitchZoomToggleLook();
  // Effects come back through the main window's command, which calls ToggleEffects.
  PostMessageW(main_window_, WM_COMMAND, WPARAM(item->Id() & 0xFFFF), 0);
}

void WndMainToolbar::SwitchZoomToggleLook() {
  CToolbarButton* button = Button(kCmdZoomToggle);
  if (!button) return;
  const int old = button->Sprite();
  // From column 0 the look moves to 12, with zoom_toggle 0 and tooltip key 4. From 12 it moves to
  // 0, with zoom_toggle 1 and key 3.
  button->SetSprite(old == kZoomToggleActualSize ? kZoomToggleFit : kZoomToggleActualSize);
  CAppConfig::Instance().zoom_toggle = old != 0 ? 1 : 0;
  SetButtonText(kCmdZoomToggle, old == kZoomToggleActualSize ? 4 : 3);
  RebuildToolTips();
  update();
}

QRect WndMainToolbar::ScreenRectOf(int id) const {
  const CWidgetItem* item = FindItem(id);
  if (!item) return QRect();
  return QRect(mapToGlobal(item->QtRect().topLeft()), item->QtRect().size());
}

void WndMainToolbar::ToggleInfoWindow() {
  CWidgetItem* button = FindItem(kCmdInfo);
  // Whether the window is open is judged by whether one is held, not by the button's checked
  // state.
  if (info_window_) {
    if (button) button->SetChecked(false);
    info_window_.reset();
  } else {
    if (button) button->SetChecked(true);
    if (floating_) info_window_ = floating_->CreateInfoWindow(this, ScreenRectOf(kCmdInfo));
  }
  update();
}

void WndMainToolbar::PlaceInfoWindow() {
  if (info_window_ && floating_) floating_->PlaceInfoWindow(info_window_.get(), ScreenRectOf(kCmdInfo));
}

void WndMainToolbar::ToggleEffects() {
  CWidgetItem* button = FindItem(kCmdEffects);
  // Checked means effects are on. Switching off clears the mode, drops any open effects window and
  // re-renders without enhancement.
  if (button && button->IsChecked()) {
    CAppConfig::Instance().enhance_mode = 0;
    button->SetChecked(false);
    // An effects window still open would offer a choice the button no longer shows.
    effects_window_.reset();
    PostMessageW(main_window_, WM_COMMAND, kCmdReRender, 0);
  } else {
    // Otherwise the effects window is opened; the choice arrives later through
    // OnEffectsWindowClosed.
    if (floating_) effects_window_ = floating_->CreateEffectsWindow(this, ScreenRectOf(kCmdEffects), handle_);
    if (button) button->SetChecked(true);
  }
  update();
  if (!g_stat_started) {
    g_stat_started = true;
    if (start_stat_) start_stat_();
  }
  // Usage is reported on every toggle, whether on or off.
  if (report_usage_) report_usage_(QStringLiteral("feature"), QStringLiteral("enhance"));
}

LRESULT WndMainToolbar::OnEffectsWindowClosed(WPARAM choice) {
  // A notice that arrives while no effects window is open is ignored.
  if (!effects_window_) return 0;
  CAppConfig::Instance().enhance_mode = int(choice);
  CWidgetItem* button = FindItem(kCmdEffects);
  // A non-zero choice keeps effects on and re-renders with it; 0 turns the button off without a
  // re-render.
  if (choice != 0) {
    if (button) button->SetChecked(true);
    PostMessageW(main_window_, WM_COMMAND, kCmdReRender, 0);
  } else if (button) {
    button->SetChecked(false);
  }
  // The window may be the one sending this: it goes out of sight now and is deleted once its own
  // handling is done.
  QWidget* window = effects_window_.release();
  window->hide();
  window->deleteLater();
  update();
  return 0;
}

void WndMainToolbar::OnUIEvent(const CUIEventParam* event) {
  if (!event) return;
  const int type = event->GetEventType();
  if (type == CUIEventViewImageChanged::TypeId()) {
    // Each new picture re-reads the state and sets every button. Map needs a GPS position and
    // rotation needs a non-animated picture. Delete needs only an existing file, and Previous and
    // Next follow the folder list. The rest need a decoded picture.
    const ToolbarState s = ReadState();
    Enable(kCmdMap, s.decoded && s.has_gps);
    // Reset to column 0 with tooltip key 3 and zoom_toggle 1, the same pairing
    // SwitchZoomToggleLook keeps.
    if (CToolbarButton* zoom = Button(kCmdZoomToggle)) zoom->SetSprite(kZoomToggleActualSize);
    SetButtonText(kCmdZoomToggle, 3);
    CAppConfig::Instance().zoom_toggle = 1;
    Enable(kCmdZoomToggle, s.decoded);
    Enable(kCmdRotateLeft, s.decoded && !s.animated);
    Enable(kCmdRotateRight, s.decoded && !s.animated);
    Enable(kCmdPrevious, s.can_previous);
    Enable(kCmdNext, s.can_next);
    Enable(kCmdZoomIn, s.decoded);
    Enable(kCmdZoomOut, s.decoded);
    Enable(kCmdDelete, s.file_exists);
    for (int id : {kCmdResize, kCmdEffects, kCmdInfo, kCmdConvert}) Enable(id, s.decoded);
    RebuildToolTips();
    update();
  } else if (type == CUIEventViewZoomChanged::TypeId()) {
    const auto* zoom = static_cast<const CUIEventViewZoomChanged*>(event);
    // Away from the fit zoom the button offers "fit" (column 12); at the fit zoom it offers "100
    // %" (column 0). It is switched only when the look differs, so repeated zoom events do not
    // flip it.
    const int wanted = zoom->zoom != zoom->fitZoom ? kZoomToggleFit : kZoomToggleActualSize;
    CToolbarButton* button = Button(kCmdZoomToggle);
    if (button && button->Sprite() != wanted) SwitchZoomToggleLook();
  } else if (type == CUIEventFolderImageCollected::TypeId()) {
    const ToolbarState s = ReadState();
    // Once the folder is collected, only Previous and Next can change.
    Enable(kCmdPrevious, s.can_previous);
    Enable(kCmdNext, s.can_next);
    update();
  }
}

}  // namespace wnd_main_toolbar
