/*
 * Works out a new pixel size from what the user types, in pixels or percent, or from one of the
 * four proposals, and keeps the four edits and the size and percent fields in step. OnTextChanged
 * parses the edited text with ParseNumber and, when "lock" is ticked, carries the change over to
 * the other dimension. Percent and Scale do the arithmetic in double, and Saturate brings each
 * result back into int. "ok" ends the dialog only once the save-as prompt yields a path, which
 * TargetPath then holds.
 */
#include "popup_dialog/dlg_resize_image.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

#include <climits>
#include <cmath>

namespace {

// Results beyond the 32-bit range (huge sizes typed in) stop at its ends instead of wrapping.
int Saturate(double value) {
  // NaN cannot be compared or converted meaningfully, so it maps to 0 before the range checks.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// round(part / whole * 100); a picture of no size has no percentage.
int Percent(int part, int whole) {
  if (whole == 0) return 0;
  // E.g. 333 of 800 is 41.625 percent, rounded to 42.
  return Saturate(std::round(static_cast<double>(part) / whole * 100.0));
}

// whole * numerator / denominator, truncated.
int Scale(int whole, int numerator, int denominator) {
  if (denominator == 0) return 0;
  // E.g. Scale(600, 333, 800) is 249.75, truncated to 249; a zero denominator, as with a 0 by 0
  // picture, gives 0.
  return Saturate(std::trunc(static_cast<double>(whole) * numerator / denominator));
}

}  // namespace

DlgResizeImage2::DlgResizeImage2(int width, int height)
    : CMarkupWindow(QStringLiteral("modifysize.xml"), QStringLiteral("DlgResizeImage2")),
      orig_width_(width),
      orig_height_(height),
      new_width_(width),
      new_height_(height) {
  // The default prompt treats an empty path as the user cancelling.
  save_as_ = [](QWidget* parent, QString* path) {
    *path = QFileDialog::getSaveFileName(parent);
    return !path->isEmpty();
  };
}

int DlgResizeImage2::ParseNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    // The cap at INT_MAX + 1 keeps long digit runs from overflowing and still lets "-2147483648"
    // reach INT_MIN after negation, while a positive result at the cap is cut to INT_MAX below;
    // e.g. "  -12ab" gives -12.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void DlgResizeImage2::Show(const QString& control, int value) { SetText(control, QString::number(value)); }

void DlgResizeImage2::OnInit() {
  for (int i = 0; i < 4; ++i) {
    // Each proposal's label is the original size times its factor, truncated: 800 by 600 at 0.25
    // reads "200X150".
    SetText(QStringLiteral("item%1").arg(i + 1),
            QStringLiteral("%1X%2")
                .arg(Saturate(std::trunc(orig_width_ * kFactors[i])))
                .arg(Saturate(std::trunc(orig_height_ * kFactors[i]))));
  }
  // No proposal is chosen until the user picks one.
  if (auto* combo = qobject_cast<QComboBox*>(FindControl(QStringLiteral("recommend")))) combo->setCurrentIndex(-1);
  Show(QStringLiteral("wide"), orig_width_);
  Show(QStringLiteral("height"), orig_height_);
  Show(QStringLiteral("wide_percent"), 100);
  Show(QStringLiteral("height_percent"), 100);
}

void DlgResizeImage2::OnTextChanged(const QString& sender) {
  const bool width_edit = sender == QLatin1String("wide") || sender == QLatin1String("wide_percent");
  const bool percent_edit = sender.endsWith(QLatin1String("_percent"));
  if (!width_edit && sender != QLatin1String("height") && sender != QLatin1String("height_percent")) return;
  QString text = GetText(sender);
  // An emptied edit is shown as a selected "0" so that typing replaces it; text is still the empty
  // string here, which parses as 0.
  if (text.isEmpty()) {
    SetText(sender, QStringLiteral("0"));
    if (auto* edit = qobject_cast<QLineEdit*>(FindControl(sender))) edit->selectAll();
  }
  const int value = ParseNumber(text);
  const bool locked = IsSelected(QStringLiteral("lock"));
  if (!percent_edit) {
    if (width_edit) {
      new_width_ = value;
      width_percent_ = Percent(new_width_, orig_width_);
      Show(QStringLiteral("wide_percent"), width_percent_);
      // With the lock, the height follows the pixel ratio while its percentage copies the width's,
      // so the two can disagree: 333 of 800 gives 42 percent but a height of 249 of 600, not 252.
      if (locked) {
        height_percent_ = width_percent_;
        new_height_ = Scale(orig_height_, new_width_, orig_width_);
        Show(QStringLiteral("height_percent"), height_percent_);
        Show(QStringLiteral("height"), new_height_);
      }
    } else {
      new_height_ = value;
      height_percent_ = Percent(new_height_, orig_height_);
      Show(QStringLiteral("height_percent"), height_percent_);
      if (locked) {
        width_percent_ = height_percent_;
        new_width_ = Scale(orig_width_, new_height_, orig_height_);
        Show(QStringLiteral("wide_percent"), width_percent_);
        Show(QStringLiteral("wide"), new_width_);
      }
    }
    return;
  }
  // Percent edits: the same text goes into the other percent edit when locked.
  const QString shown = GetText(sender);
  if (width_edit) {
    width_percent_ = value;
    // E.g. 50 percent of an 800-pixel width gives 400.
    new_width_ = Scale(orig_width_, width_percent_, 100);
    Show(QStringLiteral("wide"), new_width_);
    if (locked) {
      height_percent_ = width_percent_;
      SetText(QStringLiteral("height_percent"), shown);
      new_height_ = Scale(orig_height_, height_percent_, 100);
      Show(QStringLiteral("height"), new_height_);
    }
  } else {
    height_percent_ = value;
    new_height_ = Scale(orig_height_, height_percent_, 100);
    Show(QStringLiteral("height"), new_height_);
    if (locked) {
      width_percent_ = height_percent_;
      SetText(QStringLiteral("wide_percent"), shown);
      new_width_ = Scale(orig_width_, width_percent_, 100);
      Show(QStringLiteral("wide"), new_width_);
    }
  }
}

void DlgResizeImage2::OnRecommend(int index) {
  // An index outside the four proposals, such as -1, gives factor 0 and so a size of 0 by 0 at 0
  // percent.
  const double f = index >= 0 && index < 4 ? kFactors[index] : 0.0;
  width_percent_ = height_percent_ = Saturate(std::trunc(f * 100.0));
  new_width_ = Saturate(std::trunc(orig_width_ * f));
  new_height_ = Saturate(std::trunc(orig_height_ * f));
  Show(QStringLiteral("wide"), new_width_);
  Show(QStringLiteral("height"), new_height_);
  Show(QStringLiteral("wide_percent"), width_percent_);
  Show(QStringLiteral("height_percent"), height_percent_);
}

void DlgResizeImage2::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    OnInit();
  } else if (name == QLatin1String(ui_toolkit::kTextChanged)) {
    OnTextChanged(sender);
  } else if (name == QLatin1String(ui_toolkit::kItemSelect) && sender == QLatin1String("recommend")) {
    OnRecommend(NotifyIndex());
  } else if (name == QLatin1String(ui_toolkit::kClick)) {
    if (sender == QLatin1String("ok")) {
      QString path;
      // With no prompt set, or when the prompt is cancelled or returns no path, the dialog stays
      // open and nothing changes.
      if (save_as_ && save_as_(GetWindow(), &path) && !path.isEmpty()) {
        target_path_ = path;
        EndModal(1);
      }
    } else if (sender == QLatin1String("cancel") || sender == QLatin1String("cls")) {
      // Cancel and the close button both end with 2 and leave TargetPath empty.
      EndModal(2);
    }
  }
}
