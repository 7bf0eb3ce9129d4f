#pragma once
// The small pop-up of the enhancement button: three choices (brighter, more colourful, sharper).
// A choice, or the pop-up's dismissal, is posted to the owner as WM_EFFECT_CHOSEN with the mode
// (0 = dismissed). The pop-up goes out of sight after a choice too, which posts a dismissal as
// well: the owner acts on the first message and ignores what follows once it has let the pop-up go.
#include "basic_lib/win_types.h"
#include "ui_toolkit/markup_window.h"

#include <QRect>

#include <memory>

class CEffectWnd : public CMarkupWindow {
 public:
  static constexpr UINT WM_EFFECT_CHOSEN = WM_APP + 0x1FD;
  // The pop-up's top-left corner, relative to the anchor's.
  static constexpr int kOffsetLeft = 100;
  static constexpr int kOffsetUp = 126;

  explicit CEffectWnd(HWND owner);
  ~CEffectWnd() override;

  // Builds the pop-up as a child window of parent, places it by the anchor (the button's
  // rectangle in screen coordinates) without resizing it, and shows it with the focus.
  bool Show(QWidget* parent, const QRect& anchor);
  bool IsReady() const { return ready_ != 0; }

  // For the toolbar: a shown pop-up whose window owns it (deleting the window deletes the
  // CEffectWnd); null when the layout cannot be built.
  static std::unique_ptr<QWidget> CreateForToolbar(QWidget* parent, const QRect& anchor, HWND toolbar);

 protected:
  void Notify(const QString& name, const QString& sender) override;
  // Dismissed by a click elsewhere or by the system.
  void Close() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Post(int mode) const;
  void DecorateChoices();

  int ready_ = 0;
  HWND owner_;
};
