#pragma once
// The wheel-preference question the view asks the first time the wheel turns over a picture; the
// dialogs module answers it. Ask stores the user's choice in the configuration.
class QWidget;

namespace main_view {

class IWheelQuestion {
 public:
  virtual ~IWheelQuestion() = default;
  virtual bool IsOpen() const = 0;
  virtual void Ask(QWidget* owner) = 0;
};

}  // namespace main_view
