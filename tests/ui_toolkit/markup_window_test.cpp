/*
 * Tests CMarkupWindow, which builds a window from a layout file in the resource archive, finds
 * controls by name, takes captions from the current language file, and reports user actions
 * through Notify(name, sender). The fixture writes a language file under a temporary program
 * folder and points the resource folder at a zip holding a full layout, an icon picture and a
 * truncated layout; TearDown restores both. RecordingWindow logs every notification with the index
 * current at delivery, and its on_notify hook lets a test react, for example by ending a modal
 * loop. The tests cover lookup and state, notifications, list entries, modal results and failed
 * builds.
 */
#include "ui_toolkit/markup_window.h"

#include "app/language.h"
#include "app/log/my_log.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "toolkit_test_util.h"
#include "ui_toolkit/res_archive.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using toolkit_test::Layout;
using toolkit_test::MakeZip;
using ui_toolkit::CListEntry;

namespace {

// Holds one of each control kind the tests touch. The combo's entryNames property names its
// entries e1 and e2, and those names work with GetText and as language file keys. ok is the
// default button, so Enter presses it, and cls has no caption.
const char kControls[] = R"(
<layout class="QVBoxLayout" name="v">
 <item><widget class="QLabel" name="caption"><property name="text"><string>Hello</string></property></widget></item>
 <item><widget class="QLineEdit" name="edit"/></item>
 <item><widget class="QCheckBox" name="check"><property name="text"><string>Check</string></property></widget></item>
 <item><widget class="QRadioButton" name="opt_a"><property name="text"><string>A</string></property>
   <property name="checked"><bool>true</bool></property></widget></item>
 <item><widget class="QRadioButton" name="opt_b"><property name="text"><string>B</string></property></widget></item>
 <item><widget class="QComboBox" name="combo">
   <property name="entryNames" stdset="0"><stringlist><string>e1</string><string>e2</string></stringlist></property>
   <item><property name="text"><string>one</string></property></item>
   <item><property name="text"><string>two</string></property></item></widget></item>
 <item><widget class="QListWidget" name="list"/></item>
 <item><widget class="QTabWidget" name="tabs">
   <widget class="QWidget" name="page_a"><attribute name="title"><string>A</string></attribute></widget>
   <widget class="QWidget" name="page_b"><attribute name="title"><string>B</string></attribute></widget></widget></item>
 <item><widget class="QPushButton" name="ok"><property name="text"><string>OK</string></property>
   <property name="default"><bool>true</bool></property></widget></item>
 <item><widget class="QPushButton" name="cancel"><property name="text"><string>Cancel</string></property></widget></item>
 <item><widget class="QPushButton" name="cls"/></item>
</layout>)";

// Encodes a w by h picture of one colour as PNG bytes in memory for the zip. The test uses 32 by
// 16 green, so the cell from x 16 to 31 is green.
QByteArray SolidPng(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Records every notification; on_notify may act on it (end the window, ...).
class RecordingWindow : public CMarkupWindow {
 public:
  struct Note {
    QString name;
    QString sender;
    int index;
  };
  // The section TestWnd matches the section of the language file that the fixture writes, so its
  // keys override this window's captions.
  RecordingWindow(const QString& layout = QStringLiteral("controls.xml"))
      : CMarkupWindow(layout, QStringLiteral("TestWnd")) {}
  std::vector<Note> notes;
  std::function<void(const QString&, const QString&)> on_notify;

  // Each match adds 1, since the bool converts to 0 or 1.
  int Count(const QString& name, const QString& sender) const {
    int n = 0;
    for (const Note& note : notes) n += note.name == name && note.sender == sender;
    return n;
  }

 protected:
  // Stores NotifyIndex() while the notification is being delivered; after delivery it reads -1, as
  // the notification test checks.
  void Notify(const QString& name, const QString& sender) override {
    notes.push_back({name, sender, NotifyIndex()});
    if (on_notify) on_notify(name, sender);
  }
};

class MarkupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(program_.path() + QStringLiteral("/lang"));
    // Only title, ok, e2, page_b and cancel.tip are given, so every other caption must fall back
    // to the layout's text.
    test_env::WriteAll(program_.path() + QStringLiteral("/lang/en.ini"),
                       "[TestWnd]\ntitle=Test window\nok=Proceed\ne2=Second\npage_b=Second page\ncancel.tip=Leave\n");
    // The program folder is set before the language is chosen, since the language file is written
    // under it.
    paths::SetProgramFolderForTesting(program_.path());
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
    res_ = std::make_unique<toolkit_test::ResourceFolder>(
        MakeZip({{QStringLiteral("controls.xml"), Layout(QString::fromUtf8(kControls))},
                 {QStringLiteral("cells.png"), SolidPng(32, 16, QColor(0, 160, 0))},
                 {QStringLiteral("broken.xml"), QByteArray("<ui version=\"4.0\"><widget class=")}}));
    // If the archive cannot be used, the rest of the fixture and the test would only test the real
    // resources, so the setup stops here.
    ASSERT_TRUE(ui_toolkit::SetResourceFolder(res_->Path()));
  }
  void TearDown() override {
    paths::SetProgramFolderForTesting(QString());
    // Puts back the default folder, so later tests load the real resources and not this zip.
    ui_toolkit::SetResourceFolder(ui_toolkit::DefaultResourceFolder());
  }

  QTemporaryDir program_;
  std::unique_ptr<toolkit_test::ResourceFolder> res_;
};

TEST_F(MarkupWindowTest, ControlsAreFoundByNameAndKeepTheirState) {
  RecordingWindow w;
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(w.Count(QStringLiteral("windowinit"), QStringLiteral("TestWnd")), 1);
  // An unknown name gives a null control and an empty text, and no error.
  EXPECT_EQ(w.FindControl(QStringLiteral("missing")), nullptr);
  EXPECT_EQ(w.GetText(QStringLiteral("missing")), QString());

  // Captions: the language file's where it has one, the layout's otherwise.
  EXPECT_EQ(w.GetWindow()->windowTitle(), QStringLiteral("Test window"));
  EXPECT_EQ(w.GetText(QStringLiteral("ok")), QStringLiteral("Proceed"));
  EXPECT_EQ(w.GetText(QStringLiteral("cancel")), QStringLiteral("Cancel"));
  // e1 has no language entry, so it keeps the layout's "one", while e2 takes "Second" from the
  // language file.
  EXPECT_EQ(w.GetText(QStringLiteral("e1")), QStringLiteral("one"));
  EXPECT_EQ(w.GetText(QStringLiteral("e2")), QStringLiteral("Second"));
  auto* tabs = static_cast<QTabWidget*>(w.FindControl(QStringLiteral("tabs")));
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("A"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Second page"));
  // A key of the form name.tip becomes the control's tooltip.
  EXPECT_EQ(w.FindControl(QStringLiteral("cancel"))->toolTip(), QStringLiteral("Leave"));

  for (const QString& name : {QStringLiteral("caption"), QStringLiteral("edit"), QStringLiteral("check"),
                             QStringLiteral("ok"), QStringLiteral("e1")}) {
    SCOPED_TRACE(name.toStdString());
    // The text round-trips through a label, an edit, a check box, a button and a combo entry name,
    // with non-ASCII text included.
    w.SetText(name, QStringLiteral("新 text"));
    EXPECT_EQ(w.GetText(name), QStringLiteral("新 text"));
  }
  EXPECT_FALSE(w.IsSelected(QStringLiteral("check")));
  w.SetSelected(QStringLiteral("check"), true);
  EXPECT_TRUE(w.IsSelected(QStringLiteral("check")));
  // Selecting the radio button opt_b clears opt_a, its group partner.
  w.SetSelected(QStringLiteral("opt_b"), true);
  EXPECT_FALSE(w.IsSelected(QStringLiteral("opt_a")));
  // A plain button has no selected state.
  w.SetSelected(QStringLiteral("ok"), true);
  EXPECT_FALSE(w.IsSelected(QStringLiteral("ok")));

  w.SetEnabled(QStringLiteral("ok"), false);
  EXPECT_FALSE(w.IsEnabled(QStringLiteral("ok")));
  EXPECT_TRUE(w.IsEnabled(QStringLiteral("cancel")));
  w.SetVisible(QStringLiteral("cancel"), false);
  EXPECT_FALSE(w.IsVisible(QStringLiteral("cancel")));
  EXPECT_TRUE(w.IsVisible(QStringLiteral("ok")));
  // Missing controls report as disabled and hidden.
  EXPECT_FALSE(w.IsEnabled(QStringLiteral("missing")));
  EXPECT_FALSE(w.IsVisible(QStringLiteral("missing")));
}

TEST_F(MarkupWindowTest, UserActionsArriveAsNamedNotifications) {
  RecordingWindow w;
  ASSERT_TRUE(w.ShowModeless());
  // Drops what creating and showing produced, such as windowinit, so the counts below start at
  // zero.
  w.notes.clear();

  QTest::mouseClick(static_cast<QPushButton*>(w.FindControl(QStringLiteral("cancel"))), Qt::LeftButton);
  EXPECT_EQ(w.Count(QStringLiteral("click"), QStringLiteral("cancel")), 1);

  static_cast<QCheckBox*>(w.FindControl(QStringLiteral("check")))->click();
  EXPECT_EQ(w.Count(QStringLiteral("selectchanged"), QStringLiteral("check")), 1);

  // Typing notifies; setting the text from code does not (a handler may set texts itself).
  auto* edit = static_cast<QLineEdit*>(w.FindControl(QStringLiteral("edit")));
  // One textchanged arrives per keystroke: "12" gives two, and the SetText from code below adds
  // none.
  QTest::keyClicks(edit, QStringLiteral("12"));
  EXPECT_EQ(w.Count(QStringLiteral("textchanged"), QStringLiteral("edit")), 2);
  w.SetText(QStringLiteral("edit"), QStringLiteral("7"));
  EXPECT_EQ(w.Count(QStringLiteral("textchanged"), QStringLiteral("edit")), 2);

  // Unlike SetText, SelectItem from code does notify, with index 1. The combo's text is then
  // "Second", the language file's caption for e2.
  w.SelectItem(QStringLiteral("combo"), 1);
  ASSERT_EQ(w.Count(QStringLiteral("itemselect"), QStringLiteral("combo")), 1);
  EXPECT_EQ(w.notes.back().index, 1);
  EXPECT_EQ(w.GetText(QStringLiteral("combo")), QStringLiteral("Second"));
  // An out-of-range index is ignored and sends no itemselect.
  w.SelectItem(QStringLiteral("combo"), 5);  // no such entry
  EXPECT_EQ(w.Count(QStringLiteral("itemselect"), QStringLiteral("combo")), 1);
  static_cast<QTabWidget*>(w.FindControl(QStringLiteral("tabs")))->setCurrentIndex(1);
  ASSERT_EQ(w.Count(QStringLiteral("tabselect"), QStringLiteral("tabs")), 1);
  EXPECT_EQ(w.notes.back().index, 1);
  // The index belongs to the notification being delivered only.
  EXPECT_EQ(w.NotifyIndex(), -1);

  // The window is made active so that setFocus really moves focus. Moving focus from edit to ok
  // gives setfocus and killfocus for edit, then setfocus for ok.
  QApplication::setActiveWindow(w.GetWindow());
  w.FindControl(QStringLiteral("edit"))->setFocus();
  w.FindControl(QStringLiteral("ok"))->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.FindControl(QStringLiteral("ok")));
  EXPECT_EQ(w.Count(QStringLiteral("setfocus"), QStringLiteral("edit")), 1);
  EXPECT_EQ(w.Count(QStringLiteral("killfocus"), QStringLiteral("edit")), 1);
  EXPECT_EQ(w.Count(QStringLiteral("setfocus"), QStringLiteral("ok")), 1);
}

TEST_F(MarkupWindowTest, ListEntriesCarryCaptionStateAndIconCell) {
  RecordingWindow w;
  ASSERT_TRUE(w.Create());
  std::vector<CListEntry> entries(4);
  entries[0].caption = QStringLiteral("Open");
  entries[0].name = QStringLiteral("open");
  entries[0].icon_file = QStringLiteral("cells.png");
  // Takes the right half of cells.png (x 16 to 31) and draws it at 8,8 with a 16 by 16 size inside
  // the entry.
  entries[0].icon_source = QRect(16, 0, 16, 16);
  entries[0].icon_dest = QRect(8, 8, 16, 16);
  entries[0].hint = QStringLiteral("Ctrl+O");
  entries[1].caption = QStringLiteral("Print");
  entries[1].enabled = false;
  entries[2].separator = true;
  entries[3].caption = QStringLiteral("Fit");
  entries[3].checked = true;
  entries[3].name = QStringLiteral("fit");
  w.SetListEntries(QStringLiteral("list"), entries);
  w.SetListEntryHeight(QStringLiteral("list"), 32);
  ASSERT_EQ(w.GetListCount(QStringLiteral("list")), 4);
  const CListEntry back = w.GetListEntry(QStringLiteral("list"), 0);
  EXPECT_EQ(back.caption, QStringLiteral("Open"));
  EXPECT_EQ(back.icon_source, QRect(16, 0, 16, 16));
  EXPECT_EQ(back.icon_dest, QRect(8, 8, 16, 16));
  EXPECT_EQ(back.hint, QStringLiteral("Ctrl+O"));
  EXPECT_FALSE(w.GetListEntry(QStringLiteral("list"), 1).enabled);
  EXPECT_TRUE(w.GetListEntry(QStringLiteral("list"), 3).checked);
  EXPECT_EQ(w.GetListIndex(QStringLiteral("list"), QStringLiteral("fit")), 3);
  EXPECT_EQ(w.GetListIndex(QStringLiteral("list"), QStringLiteral("none")), -1);

  w.notes.clear();
  // Entry 1 is disabled and entry 2 is a separator, so only 0 and 3 produce notifications.
  for (int i = 0; i < 4; ++i) w.SelectItem(QStringLiteral("list"), i);
  ASSERT_EQ(w.notes.size(), 2u) << "disabled entries and separators are never chosen";
  EXPECT_EQ(w.notes[0].index, 0);
  EXPECT_EQ(w.notes[1].index, 3);

  // A click of the mouse on an entry chooses it.
  w.GetWindow()->resize(320, 400);
  w.GetWindow()->show();
  auto* list = static_cast<QListWidget*>(w.FindControl(QStringLiteral("list")));
  // Waits until the list is laid out, so that visualItemRect gives real positions for the clicks.
  ASSERT_TRUE(test_env::PumpUntil([&] { return list->isVisible() && list->height() > 0; }));
  w.notes.clear();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
  ASSERT_EQ(w.Count(QStringLiteral("itemselect"), QStringLiteral("list")), 1);
  EXPECT_EQ(w.notes.back().index, 3);
  // Clicking disabled entry 1 leaves the count at 1.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(w.Count(QStringLiteral("itemselect"), QStringLiteral("list")), 1);
  // Enter on the current entry chooses it too.
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(w.Count(QStringLiteral("itemselect"), QStringLiteral("list")), 2);
  EXPECT_EQ(w.notes.back().index, 0);

  // The icon cell is drawn where the entry asks, from the picture's cell.
  const QRect first = list->visualItemRect(list->item(0));
  EXPECT_EQ(first.height(), 32);
  const QImage shot = list->viewport()->grab().toImage();
  const qreal r = shot.devicePixelRatio();
  // The point 16,16 lies inside the icon rect (8 to 23). The grab is in device pixels, so the
  // point is scaled by the ratio. x 4 lies left of the rect, so that pixel must not be green.
  const QPoint in_icon = (first.topLeft() + QPoint(16, 16)) * r;
  EXPECT_EQ(shot.pixelColor(in_icon), QColor(0, 160, 0));
  const QPoint beside_icon = (first.topLeft() + QPoint(4, 16)) * r;
  EXPECT_NE(shot.pixelColor(beside_icon), QColor(0, 160, 0));
}

TEST_F(MarkupWindowTest, ModalWindowEndsWithTheResultItsHandlerGives) {
  struct Case {
    const char* what;
    std::function<void(RecordingWindow&)> act;
    int expected;
  };
  const Case cases[] = {
      {"ok button", [](RecordingWindow& w) { static_cast<QPushButton*>(w.FindControl(QStringLiteral("ok")))->click(); }, 1},
      {"Enter presses the default button",
       [](RecordingWindow& w) { QTest::keyClick(w.FindControl(QStringLiteral("edit")), Qt::Key_Return); }, 1},
      {"Escape acts as cancel", [](RecordingWindow& w) { QTest::keyClick(w.GetWindow(), Qt::Key_Escape); }, 2},
      {"system close acts as the close control", [](RecordingWindow& w) { w.GetWindow()->close(); }, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWindow w;
    // Maps clicks to results: ok gives 1, cancel 2 and cls 8. Enter, Escape and the system close
    // must end with these same values.
    w.on_notify = [&w](const QString& name, const QString& sender) {
      if (name != QLatin1String("click")) return;
      if (sender == QLatin1String("ok")) w.EndModal(1);
      if (sender == QLatin1String("cancel")) w.EndModal(2);
      if (sender == QLatin1String("cls")) w.EndModal(8);
    };
    // Runs after DoModal has created the window and started its loop. Focus goes to the edit, so
    // Enter is pressed from a control that is not a button.
    QTimer::singleShot(0, [&] {
      if (w.GetWindow()) w.FindControl(QStringLiteral("edit"))->setFocus();
      c.act(w);
    });
    EXPECT_EQ(w.DoModal(), c.expected);
    // The window must be hidden once DoModal returns.
    EXPECT_FALSE(w.IsVisible());
  }
}

TEST_F(MarkupWindowTest, WindowWhoseLayoutIsMissingOrBrokenIsNotBuiltAndLogged) {
  QTemporaryDir logs;
  const QString log = logs.path() + QStringLiteral("/main.log");
  test_env::WriteAll(log + QStringLiteral(".on"), QByteArray());
  // The log is opened on main.log after an empty main.log.on is written beside it; the loop below
  // writes its failures there.
  CMyLog::Instance().Open(log);
  for (const QString& layout : {QStringLiteral("absent.xml"), QStringLiteral("broken.xml")}) {
    SCOPED_TRACE(layout.toStdString());
    RecordingWindow w(layout);
    // A layout that is missing or fails to parse gives -1 from DoModal. No window is made, no
    // notification is sent, and lookups find nothing.
    EXPECT_EQ(w.DoModal(), -1);
    EXPECT_FALSE(w.IsWindow());
    EXPECT_TRUE(w.notes.empty());
    EXPECT_EQ(w.FindControl(QStringLiteral("ok")), nullptr);
    w.SetText(QStringLiteral("ok"), QStringLiteral("x"));  // harmless
  }
  // The log is closed before it is read back, then checked for both layout names.
  CMyLog::Instance().Close();
  const QString text = QString::fromUtf8(test_env::ReadAll(log));
  EXPECT_TRUE(text.contains(QStringLiteral("absent.xml"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("broken.xml"))) << text.toStdString();
}

}  // namespace
