#pragma once
// The main window's child that shows the current picture, or what stands in for it: the welcome
// screen, the loading strip, a missing-file tip, the load-error text or the saving tip. Mouse
// input becomes panning, zooming, page turning and commands for the main window; the picture
// itself is laid out and painted by one CViewRender per shown file.
#include "basic_lib/win_types.h"
#include "main_view/main_view_items.h"
#include "main_view/wheel_question.h"
#include "view_render/view_render.h"
#include "widget_window/widget_window.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

class CCurrentFolderImage;
class CMainWindowTitle;

namespace main_view {

// Messages and keys the view posts to the main window.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_RIGHT = 0x27;
// Commands posted to the main window.
constexpr int kCmdOpenFile = 21000;
constexpr int kCmdPreviousImage = 20005;
constexpr int kCmdNextImage = 20006;
constexpr int kCmdScrollUp = 26000;
constexpr int kCmdScrollDown = 26001;
// Wheel-setting value: the user has not chosen yet.
constexpr int kWheelNotChosen = 99;

}  // namespace main_view

class WndMainImageView : public CWidgetWindow, public IViewRenderHost {
 public:
  // main_window receives the posted keys and commands; folder_list and title may be null.
  explicit WndMainImageView(QWidget* parent = nullptr, HWND main_window = 0,
                            CCurrentFolderImage* folder_list = nullptr, CMainWindowTitle* title = nullptr);
  ~WndMainImageView() override;

  void SetWheelQuestion(main_view::IWheelQuestion* question) { wheel_question_ = question; }
  // Opens the context menu at a screen point; the menu sends WM_CONTEXT_MENU_DONE to notify when
  // it closes. Without a factory no menu opens.
  using ContextMenuFactory = std::function<std::unique_ptr<QObject>(HWND notify, QPoint screen)>;
  void SetContextMenuFactory(ContextMenuFactory factory) { menu_factory_ = std::move(factory); }
  // The settings each new renderer is made with.
  void SetViewSettings(const ViewSettings& settings) { settings_ = settings; }
  void UseConfigViewSettings() { settings_.reset(); }

  // Rebuilds the view for the current picture of the holder.
  void ShowCurrentImage();
  // The client rectangle, inset by the view margin on the left, right and bottom while the toolbar
  // is not docked; renderer coordinates are relative to it.
  RECT GetImageRect() const;
  void BeginSizing() { sizing_ = 1; }
  void EndSizing();
  void OnParentResized();
  void ZoomStepCommand(bool in);
  void ToggleActualSizeCommand();
  void ScrollPage(int command);
  void RotateCurrent(bool clockwise);
  void ShowSavingTip();
  void HideSavingTip();

  // Wheel input as the system gives it: delta in 120ths of a notch, the pointer in client
  // coordinates.
  void OnMouseWheel(int delta, bool control, bool alt, int x, int y);
  // The message-only window that receives WM_FIT_VIEW_SHOWN, WM_FOLDER_IMAGES_COLLECTED and
  // WM_CONTEXT_MENU_DONE.
  HWND Handle() const { return handle_; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  CViewRender* Render() const { return render_.get(); }
  bool IsSizing() const { return sizing_ != 0; }
  bool IsPanning() const { return panning_; }
  QObject* ContextMenu() const { return menu_.get(); }

  // IViewRenderHost
  void InvalidateView() override;
  void ReportZoomRatio(float ratio) override;
  void CancelBackgroundWork() override;
  HWND GetViewWindow() const override { return handle_; }

 protected:
  void DrawBackground(QPainter& painter, int left, int top, int right, int bottom) override;
  int OnLButtonDown(int x, int y) override;
  int OnLButtonDblClk(int x, int y) override;
  void OnCaptureMove(int x, int y) override;
  void OnCaptureRelease(int x, int y) override;
  void OnCaptureLost(int x, int y) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void RemoveStateItems();
  void UpdateArrows(bool allow_hide);
  bool PressItem(CWidgetItem* item);
  void RefreshTitle();
  void Post(UINT message, WPARAM wparam);

  HWND main_window_;
  CCurrentFolderImage* folder_list_;
  CMainWindowTitle* title_;
  main_view::IWheelQuestion* wheel_question_ = nullptr;
  ContextMenuFactory menu_factory_;
  std::optional<ViewSettings> settings_;  // empty: from the configuration
  int sizing_ = 0;
  std::unique_ptr<CViewRender> render_;
  std::unique_ptr<QObject> menu_;
  HWND handle_ = 0;
  bool panning_ = false;
  QPoint last_;
};
