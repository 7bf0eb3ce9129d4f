/*
 * Runs the conversion choice box and its drop-down list. The box creates the CListWnd only when
 * the "dropList" option is first selected, places it under that control and shows it modeless. A
 * pick ends the list and reaches the box through on_choose, which defers OnChosen to the box's
 * event loop. Any hide unticks the option through on_hide. chosen_ holds the index whose caption
 * "dropList" shows, starting at 0.
 */
#include "popup_dialog/convert_msg_box.h"

#include "basic_lib/paths.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

CListWnd::CListWnd(const QStringList& captions)
    : CMarkupWindow(QStringLiteral("listwnd.xml"), QStringLiteral("CListWnd")), captions_(captions) {}

void CListWnd::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    std::vector<ui_toolkit::CListEntry> entries;
    for (const QString& caption : captions_) {
      ui_toolkit::CListEntry entry;
      entry.caption = caption;
      entries.push_back(entry);
    }
    SetListEntries(QStringLiteral("list"), entries);
    SetListEntryHeight(QStringLiteral("list"), kEntryHeight);
    // Tall enough for every entry and the 1-pixel frame above and below.
    QWidget* window = GetWindow();
    // For example, three captions make the window 3 × 32 + 2 = 98 pixels high.
    window->setFixedHeight(static_cast<int>(captions_.size()) * kEntryHeight + 2);
    // The filter lets every hide of the window reach on_hide, whether it comes from a pick,
    // EndModal(-1) or a click outside the popup.
    window->installEventFilter(this);
  } else if (name == QLatin1String(ui_toolkit::kItemSelect) && sender == QLatin1String("list")) {
    const int index = NotifyIndex();
    // The list ends first and only then reports the index, so the box's handler runs with the list
    // already closing.
    EndModal(index);
    if (on_choose) on_choose(index);
  }
}

bool CListWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetWindow() && event->type() == QEvent::Hide && on_hide) on_hide();
  return CMarkupWindow::eventFilter(watched, event);
}

CConvertMsgBox::CConvertMsgBox(const QString& path, const QStringList& targets)
    : CMarkupWindow(QStringLiteral("convert_box.xml"), QStringLiteral("CConvertMsgBox")),
      path_(path),
      targets_(targets) {}

CConvertMsgBox::~CConvertMsgBox() {
  // The list window is owned by the box's window; drop it first.
  list_.reset();
}

void CConvertMsgBox::ShowChoice() {
  // This guards against an empty target list, where index 0 has no caption; the text then stays as
  // the markup set it.
  if (chosen_ >= 0 && chosen_ < targets_.size()) SetText(QStringLiteral("dropList"), targets_[chosen_]);
}

void CConvertMsgBox::OpenList() {
  if (!list_) {
    list_ = std::make_unique<CListWnd>(targets_);
    QPointer<CConvertMsgBox> self(this);
    // self becomes null if the box is destroyed before the queued call runs, and the call then
    // does nothing.
    list_->on_choose = [this, self](int index) {
      // Delivered like a posted message, after the list has gone.
      QMetaObject::invokeMethod(
          this, [this, self, index] { if (self) OnChosen(index); }, Qt::QueuedConnection);
    };
    list_->on_hide = [this, self] {
      if (self && IsSelected(QStringLiteral("dropList"))) SetSelected(QStringLiteral("dropList"), false);
    };
    // If creation fails, the option is unticked so it does not look open, and the next selection
    // tries again.
    if (!list_->Create(GetWindow(), Qt::Popup)) {
      list_.reset();
      SetSelected(QStringLiteral("dropList"), false);
      return;
    }
  }
  QWidget* anchor = FindControl(QStringLiteral("dropList"));
  QWidget* window = list_->GetWindow();
  window->setFixedWidth(anchor->width());
  // The list goes 2 pixels below the option's bottom edge, in screen coordinates, as a popup
  // needs.
  window->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
  list_->ShowModeless(GetWindow());
}

void CConvertMsgBox::HideList() {
  if (list_ && list_->IsVisible()) list_->EndModal(-1);
}

void CConvertMsgBox::OnChosen(int index) {
  // This drops -1 from a dismissal and any index out of the list's range, so the previous choice
  // stays.
  if (index < 0 || index >= targets_.size()) return;
  chosen_ = index;
  ShowChoice();
}

void CConvertMsgBox::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    // A long name is shortened in the middle, where it least tells names apart; the tip has it all.
    const QString name = paths::FileName(path_);
    if (QWidget* label = FindControl(QStringLiteral("filename"))) {
      SetText(QStringLiteral("filename"), label->fontMetrics().elidedText(name, Qt::ElideMiddle, kNameWidth));
      label->setToolTip(name);
    }
    ShowChoice();
  } else if (name == QLatin1String(ui_toolkit::kSelectChanged) && sender == QLatin1String("dropList")) {
    if (IsSelected(sender)) OpenList();
    else HideList();
  } else if (name == QLatin1String(ui_toolkit::kClick)) {
    if (sender == QLatin1String("right_btn")) EndModal(1);
    else if (sender == QLatin1String("left_btn")) EndModal(2);
    else if (sender == QLatin1String("cls")) EndModal(8);
  }
}
