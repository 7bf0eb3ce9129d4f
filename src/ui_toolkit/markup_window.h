#pragma once
// The markup toolkit: windows built at run time from a named layout of the resource archive (a
// Qt Designer file), their controls found by name, and the controls' events delivered to the
// owning window as named notifications with the sender's name.
//
//   class DlgExample : public CMarkupWindow {
//    public:
//     DlgExample() : CMarkupWindow("example.xml", "DlgExample") {}
//    protected:
//     void Notify(const QString& name, const QString& sender) override {
//       if (name == ui_toolkit::kClick && sender == "ok") EndModal(1);
//     }
//   };
//   DlgExample dlg;
//   int result = dlg.DoModal(parent);   // -1 when the layout could not be built
//
// Controls and what "text" and "selected" mean for them:
// - buttons (QPushButton, QToolButton): text; "click". Checkable ones are options: selected state,
//   "selectchanged".
// - check boxes and option buttons (QCheckBox, QRadioButton): text, selected state, "selectchanged".
// - labels: text. Edits (QLineEdit): text; "textchanged" when the user edits (not on SetText).
// - drop-downs (QComboBox): text of the current entry; "itemselect" with the entry index when the
//   user picks one. Entries may be named through the dynamic string-list property "entryNames";
//   a named entry's text is then read and set by its name like a control's.
// - lists (QListWidget): entries with caption, enabled state, tick, hint text and an icon cell
//   (CListEntry); "itemselect" with the entry index on a click or Enter on an enabled entry.
// - tab widgets: "tabselect" with the page index.
// - every named control that takes focus: "setfocus" and "killfocus".
// - the window itself: "windowinit" (sender = the class name) once it is built, before it shows.
//
// Captions come from the language file: section = the window class name, key = the control's or
// named entry's name (key "title" gives the window title, key "<name>.tip" a tooltip). The
// layout's own text stays where the language file has none. The close control is the button named "cls"; closing the window by the
// system or by Escape acts as "cancel" when there is one, else as "cls". Enter presses the default
// button.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QComboBox;
class QListWidget;

namespace ui_toolkit {

inline constexpr const char* kClick = "click";
inline constexpr const char* kSelectChanged = "selectchanged";
inline constexpr const char* kTextChanged = "textchanged";
inline constexpr const char* kItemSelect = "itemselect";
inline constexpr const char* kSetFocus = "setfocus";
inline constexpr const char* kKillFocus = "killfocus";
inline constexpr const char* kTabSelect = "tabselect";
inline constexpr const char* kWindowInit = "windowinit";

// One entry of a list control.
struct CListEntry {
  QString name;            // optional, for GetListIndex
  QString caption;
  bool enabled = true;
  bool checked = false;    // a tick, in the icon cell when there is one (instead of the icon)
  bool separator = false;  // a thin rule instead of a caption; never chosen
  QString hint;            // right-aligned text, e.g. a key
  // Icon cell: the part icon_source (in the picture's 1x pixels; empty = all of it) of the picture
  // icon_file (an archive entry or a file of the resource folder) drawn into icon_dest (entry
  // coordinates). No icon when icon_file or icon_dest is empty.
  QString icon_file;
  QRect icon_source;
  QRect icon_dest;
  int height = 0;          // 0: the list's entry height (SetListEntryHeight, default 32)
};

}  // namespace ui_toolkit

class CMarkupWindow : public QObject {
  Q_OBJECT

 public:
  CMarkupWindow(const QString& layout, const QString& class_name);
  ~CMarkupWindow() override;
  CMarkupWindow(const CMarkupWindow&) = delete;
  CMarkupWindow& operator=(const CMarkupWindow&) = delete;

  // Builds the window (once) from its layout, as a top-level window owned by parent; extra_flags
  // are added to its window flags; a window type among them (e.g. Qt::Popup) replaces the dialog
  // type. false, with a log line, when the layout is missing or cannot be read.
  bool Create(QWidget* parent = nullptr, Qt::WindowFlags extra_flags = {});
  // Builds the window if needed and shows it without blocking.
  bool ShowModeless(QWidget* parent = nullptr);
  // Builds the window if needed and runs it modally: the result given to EndModal, or -1 when the
  // window could not be built.
  int DoModal(QWidget* parent = nullptr);
  // Ends the window (modal or not) with result; it is hidden, not destroyed.
  void EndModal(int result);
  // What a close request from the system (or a pop-up's dismissal by a click elsewhere) does:
  // clicks "cls" when there is one, else ends with 0. Windows that close differently override it.
  virtual void Close();

  bool IsWindow() const { return !window_.isNull(); }
  bool IsVisible() const;
  QWidget* GetWindow() const { return window_.data(); }
  const QString& ClassName() const { return class_name_; }
  const QString& LayoutName() const { return layout_; }
  int Result() const { return result_; }

  // Controls by name; null or defaults when there is no such control.
  QWidget* FindControl(const QString& name) const;
  QString GetText(const QString& name) const;
  void SetText(const QString& name, const QString& text);
  bool IsSelected(const QString& name) const;
  void SetSelected(const QString& name, bool selected);
  bool IsEnabled(const QString& name) const;
  void SetEnabled(const QString& name, bool enabled);
  bool IsVisible(const QString& name) const;
  void SetVisible(const QString& name, bool visible);
  // The user's pick of an entry of a drop-down or list, as a click or key would make it: the
  // entry becomes current and "itemselect" is delivered (not for disabled entries or separators).
  void SelectItem(const QString& name, int index);

  // List controls.
  void SetListEntries(const QString& list, const std::vector<ui_toolkit::CListEntry>& entries);
  void SetListEntry(const QString& list, int index, const ui_toolkit::CListEntry& entry);
  ui_toolkit::CListEntry GetListEntry(const QString& list, int index) const;
  int GetListCount(const QString& list) const;
  int GetListIndex(const QString& list, const QString& entry_name) const;
  void SetListEntryHeight(const QString& list, int height);

  // The entry or page index of the "itemselect" or "tabselect" being delivered; -1 otherwise.
  int NotifyIndex() const { return notify_index_; }

 protected:
  // Every notification of the window's controls ends here.
  virtual void Notify(const QString& name, const QString& sender);
  // Delivers a notification as a control would (also for derived windows' own events).
  void SendNotify(const QString& name, const QString& sender, int index = -1);

  // Watches the controls for focus changes and list keys; derived windows that filter events of
  // their own pass the rest on to this.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CMarkupHost;
  void Wire(QWidget* control);
  void ApplyLanguage();
  void OnEscape();
  bool FindEntry(const QString& name, QComboBox** combo, int* index) const;
  QListWidget* FindList(const QString& name) const;

  QString layout_;
  QString class_name_;
  QPointer<QWidget> window_;
  int result_ = 0;
  int notify_index_ = -1;
  bool ending_ = false;
};
