#pragma once
// The format conversion's choice box: the file's name, a drop-down of target formats (a CListWnd
// under the "dropList" option) and the convert and cancel buttons. Results: 1 convert, 2 cancel,
// 8 closed.
#include "ui_toolkit/markup_window.h"

#include <QStringList>

#include <functional>
#include <memory>

// The drop-down list window: one entry per caption, 32 pixels each.
class CListWnd : public CMarkupWindow {
 public:
  static constexpr int kEntryHeight = 32;

  explicit CListWnd(const QStringList& captions);
  // Called with the chosen entry's index, after the window has closed.
  std::function<void(int)> on_choose;
  // Called whenever the window hides (chosen or dismissed).
  std::function<void()> on_hide;

 protected:
  void Notify(const QString& name, const QString& sender) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStringList captions_;
};

class CConvertMsgBox : public CMarkupWindow {
 public:
  // path: the current picture (its name is shown); targets: the format captions, in order.
  CConvertMsgBox(const QString& path, const QStringList& targets);
  ~CConvertMsgBox() override;

  // The widest the file name is shown; longer names are elided.
  static constexpr int kNameWidth = 280;

  // The chosen target's index (0 until the user picks another).
  int ChosenIndex() const { return chosen_; }
  // The drop-down list, once it has been opened.
  CListWnd* ListWindow() const { return list_.get(); }

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  void OpenList();
  void HideList();
  void OnChosen(int index);
  void ShowChoice();

  QString path_;
  QStringList targets_;
  int chosen_ = 0;
  std::unique_ptr<CListWnd> list_;
};
