#pragma once
// The resize dialog: a new pixel size as pixels or percentages, optionally keeping the aspect
// ratio, or one of four proposed sizes; "ok" asks for the target file and ends with 1.
#include "ui_toolkit/markup_window.h"

#include <functional>

class DlgResizeImage2 : public CMarkupWindow {
 public:
  // Asks for the target path (the save-as dialog); false when the user cancels.
  using SaveAsPrompt = std::function<bool(QWidget* parent, QString* path)>;

  // width and height: the current picture's size (0 by 0 when nothing is loaded).
  DlgResizeImage2(int width, int height);

  // Replaces the save-as step (by default the desktop's file dialog).
  void SetSaveAsPrompt(SaveAsPrompt prompt) { save_as_ = std::move(prompt); }

  int NewWidth() const { return new_width_; }
  int NewHeight() const { return new_height_; }
  int WidthPercent() const { return width_percent_; }
  int HeightPercent() const { return height_percent_; }
  const QString& TargetPath() const { return target_path_; }

  // The proposed sizes' factors, for "item1" to "item4".
  static constexpr double kFactors[4] = {0.1, 0.25, 0.5, 0.75};
  // The number an edit holds: leading blanks, an optional sign and the leading digits, as the
  // C library reads it; no digits give 0, and values beyond the 32-bit range stop at its ends.
  static int ParseNumber(const QString& text);

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  void OnInit();
  void OnTextChanged(const QString& sender);
  void OnRecommend(int index);
  void Show(const QString& control, int value);

  int orig_width_;
  int orig_height_;
  int new_width_;
  int new_height_;
  int width_percent_ = 100;
  int height_percent_ = 100;
  QString target_path_;
  SaveAsPrompt save_as_;
};
