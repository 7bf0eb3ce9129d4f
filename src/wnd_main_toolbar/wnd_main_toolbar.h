#pragma once
// The toolbar band of the main window: the picture commands, enabled by what the view shows, the
// zoom toggle with its two looks, and the two floating windows it opens (image information and
// enhancement effects).
#include "basic_lib/win_types.h"
#include "browse/ui_event.h"
#include "wnd_main_toolbar/toolbar_button.h"
#include "widget_window/widget_window.h"

#include <QRect>

#include <functional>
#include <memory>

class CCurrentFolderImage;

namespace wnd_main_toolbar {

// Button ids; each is also the command posted to the main window.
enum ToolbarCommand : int {
  kCmdInfo = 20000,
  kCmdMap = 20001,
  kCmdZoomToggle = 20002,
  kCmdZoomIn = 20003,
  kCmdZoomOut = 20004,
  kCmdPrevious = 20005,
  kCmdNext = 20006,
  kCmdRotateLeft = 20007,
  kCmdRotateRight = 20008,
  kCmdDelete = 20009,
  kCmdResize = 20010,
  kCmdEffects = 20011,
  kCmdMainMenu = 20012,
  kCmdConvert = 20014,
};
// Re-render the current picture with the current enhancement choice.
constexpr int kCmdReRender = 21802;
// From the effects window when it closes: wParam = the chosen enhancement, 0 for none.
constexpr UINT WM_EFFECTS_WINDOW_CLOSED = WM_APP + 0x1FD;

// Sprite columns of the zoom toggle's two looks: "100 %" while the picture is fitted, "fit" else.
constexpr int kZoomToggleActualSize = 0;
constexpr int kZoomToggleFit = 12;

// The floating windows the toolbar opens, made by their own module; each is placed at a button's
// rectangle in screen coordinates.
class IToolbarFloatingWindows {
 public:
  virtual ~IToolbarFloatingWindows() = default;
  virtual std::unique_ptr<QWidget> CreateInfoWindow(QWidget* owner, const QRect& anchor) = 0;
  virtual void PlaceInfoWindow(QWidget* window, const QRect& anchor) = 0;
  // The window sends WM_EFFECTS_WINDOW_CLOSED to toolbar_handle when it closes.
  virtual std::unique_ptr<QWidget> CreateEffectsWindow(QWidget* owner, const QRect& anchor, HWND toolbar_handle) = 0;
};

// What the enable rules look at.
struct ToolbarState {
  bool decoded = false;    // the current file was decoded
  bool animated = false;   // ... and has more than one frame
  bool has_gps = false;    // ... and carries a GPS position
  bool file_exists = false;
  bool can_previous = false;
  bool can_next = false;
  // From the current-image holder and the folder list.
  static ToolbarState Current(const CCurrentFolderImage* folder_list);
};

class WndMainToolbar : public CWidgetWindow, public CUIEventObserver {
 public:
  // main_window receives the toolbar's commands (WM_COMMAND, posted).
  explicit WndMainToolbar(QWidget* parent = nullptr, HWND main_window = 0);
  ~WndMainToolbar() override;

  void SetMainWindow(HWND main_window) { main_window_ = main_window; }
  void SetFolderList(const CCurrentFolderImage* folder_list) { folder_list_ = folder_list; }
  void SetFloatingWindows(IToolbarFloatingWindows* factory) { floating_ = factory; }
  // The usage event reporter ("feature" category, event name) and the statistics start, called
  // the first time effects are opened. Both may be empty.
  using UsageHook = std::function<void(const QString& category, const QString& name)>;
  void SetUsageHooks(UsageHook report, std::function<void()> start_stat);

  // The toolbar's message-only window (effects window notices).
  HWND Handle() const { return handle_; }
  CToolbarButton* Button(int id) const { return static_cast<CToolbarButton*>(FindItem(id)); }
  const SharedSkinPicture& Picture() const { return picture_; }

  void ToggleInfoWindow();
  void PlaceInfoWindow();
  void ToggleEffects();
  QWidget* InfoWindow() const { return info_window_.get(); }
  QWidget* EffectsWindow() const { return effects_window_.get(); }

  void OnUIEvent(const CUIEventParam* event) override;
  // The state the enable rules read; the holder and the folder list by default.
  virtual ToolbarState ReadState() const { return ToolbarState::Current(folder_list_); }

  LRESULT OnEffectsWindowClosed(WPARAM choice);

 protected:
  void DrawBackground(QPainter& painter, int left, int top, int right, int bottom) override;
  void OnItemClick(CWidgetItem* item) override;

 private:
  void AddButton(int id, std::uint32_t group, int sprite, int tooltip_key);
  void SwitchZoomToggleLook();
  void SetButtonText(int id, int tooltip_key);
  void Enable(int id, bool on);
  QRect ScreenRectOf(int id) const;

  SharedSkinPicture picture_;
  std::unique_ptr<QWidget> info_window_;
  std::unique_ptr<QWidget> effects_window_;

  HWND handle_ = 0;
  HWND main_window_ = 0;
  const CCurrentFolderImage* folder_list_ = nullptr;
  IToolbarFloatingWindows* floating_ = nullptr;
  UsageHook report_usage_;
  std::function<void()> start_stat_;
  bool stat_started_ = false;
};

}  // namespace wnd_main_toolbar
