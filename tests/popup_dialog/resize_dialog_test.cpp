/*
 * Drives the resize dialog the way a user would. It is built from a picture's width and height,
 * offers four proposed sizes, and keeps four edits (width, height and their percentages) in step,
 * with an optional lock that holds the picture's proportions. Each test builds a fresh dialog,
 * shows it with Create or ShowModeless, acts on controls by name, and then reads the edits and the
 * NewWidth/NewHeight values it hands on. The OK path swaps in a save-as prompt through
 * SetSaveAsPrompt before RunModal, so no real file dialog appears.
 */
#include "popup_dialog/dlg_resize_image.h"

#include "dialog_test_util.h"

#include <climits>

namespace {

using dialog_test::DialogTest;
using ResizeDialogTest = DialogTest;

// The four edit texts in one value, so a case can state what it expects on a single line.
struct Shown {
  QString wide, height, wide_percent, height_percent;
};

// Reads the edits by control name, in the same order as the fields of Shown.
Shown ShownOf(const DlgResizeImage2& d) {
  return {d.GetText(QStringLiteral("wide")), d.GetText(QStringLiteral("height")),
          d.GetText(QStringLiteral("wide_percent")), d.GetText(QStringLiteral("height_percent"))};
}

TEST_F(ResizeDialogTest, OpensWithTheSizeAndTheProposals) {
  DlgResizeImage2 d(1000, 600);
  ASSERT_TRUE(d.Create());
  // The proposals are 10, 25, 50 and 75 percent of each side: for 1000x600 that is 100X60,
  // 250X150, 500X300 and 750X450.
  EXPECT_EQ(d.GetText(QStringLiteral("item1")), QStringLiteral("100X60"));
  EXPECT_EQ(d.GetText(QStringLiteral("item2")), QStringLiteral("250X150"));
  EXPECT_EQ(d.GetText(QStringLiteral("item3")), QStringLiteral("500X300"));
  EXPECT_EQ(d.GetText(QStringLiteral("item4")), QStringLiteral("750X450"));
  const Shown s = ShownOf(d);
  EXPECT_EQ(s.wide, QStringLiteral("1000"));
  EXPECT_EQ(s.height, QStringLiteral("600"));
  EXPECT_EQ(s.wide_percent, QStringLiteral("100"));
  EXPECT_EQ(s.height_percent, QStringLiteral("100"));
  EXPECT_EQ(d.NewWidth(), 1000);
  EXPECT_EQ(d.NewHeight(), 600);
  // Odd sizes are truncated, not rounded.
  DlgResizeImage2 odd(999, 7);
  // 999 × 3/4 = 749.25 and 7 × 3/4 = 5.25 both lose their fraction, which gives 749X5.
  ASSERT_TRUE(odd.Create());
  EXPECT_EQ(odd.GetText(QStringLiteral("item4")), QStringLiteral("749X5"));
}

// Each case starts from a fresh dialog for a picture of width x height, plays the user and checks
// the four edits and the sizes handed on.
TEST_F(ResizeDialogTest, ArithmeticOfTheEditsTheProposalsAndTheLock) {
  struct Case {
    const char* what;
    int width, height;
    // The user's steps, run on a dialog that is already shown.
    std::function<void(DlgResizeImage2&)> act;
    Shown shown;
    int new_width, new_height;
  };
  // Builds a step that types text into the edit with the given control name.
  auto type = [](const char* name, const char* text) {
    return [=](DlgResizeImage2& d) { Type(d, QString::fromLatin1(name), QString::fromLatin1(text)); };
  };
  // Wraps a step so that the lock is ticked before it runs.
  auto locked = [](std::function<void(DlgResizeImage2&)> then) {
    return [=](DlgResizeImage2& d) {
      d.SetSelected(QStringLiteral("lock"), true);
      then(d);
    };
  };
  // Worked example for a locked height of 301 on 999x600: width 999 × 301 / 600 = 501.17,
  // truncated to 501, and 301 / 600 gives 50 percent. For the huge width, the value is clamped to
  // INT_MAX, the height becomes 2147483647 × 0.6 = 1288490188, and the percentage is 214748364.7,
  // shown as 214748365.
  const Case cases[] = {
      {"item2 proposal", 1000, 600, [](DlgResizeImage2& d) { d.SelectItem(QStringLiteral("recommend"), 1); },
       {"250", "150", "25", "25"}, 250, 150},
      {"item2 ignores the lock", 1000, 600,
       locked([](DlgResizeImage2& d) { d.SelectItem(QStringLiteral("recommend"), 1); }), {"250", "150", "25", "25"}, 250, 150},
      {"locked width 500", 1000, 600, locked(type("wide", "500")), {"500", "300", "50", "50"}, 500, 300},
      {"locked height 150", 1000, 600, locked(type("height", "150")), {"250", "150", "25", "25"}, 250, 150},
      {"unlocked width leaves the height", 1000, 600, type("wide", "500"), {"500", "600", "50", "100"}, 500, 600},
      {"width rounds its percentage", 1000, 600, type("wide", "333"), {"333", "600", "33", "100"}, 333, 600},
      {"locked height truncates the width", 999, 600, locked(type("height", "301")), {"501", "301", "50", "50"}, 501, 301},
      {"cleared width shows 0", 1000, 600, type("wide", ""), {"0", "600", "0", "100"}, 0, 600},
      {"locked width percent", 1000, 600, locked(type("wide_percent", "50")), {"500", "300", "50", "50"}, 500, 300},
      {"unlocked height percent", 1000, 600, type("height_percent", "10"), {"1000", "60", "100", "10"}, 1000, 60},
      // Bad input is passed on: the save decides (a size of 0 or less fails there with its message).
      {"zero", 1000, 600, locked(type("wide", "0")), {"0", "0", "0", "0"}, 0, 0},
      {"negative", 1000, 600, type("wide", "-20"), {"-20", "600", "-2", "100"}, -20, 600},
      {"letters", 1000, 600, type("wide", "abc"), {"abc", "600", "0", "100"}, 0, 600},
      {"digits then letters", 1000, 600, type("wide", "12px"), {"12px", "600", "1", "100"}, 12, 600},
      // Beyond the 32-bit range every value stops at its end instead of wrapping round.
      {"huge width", 1000, 600, locked(type("wide", "99999999999")),
       {"99999999999", "1288490188", "214748365", "214748365"}, INT_MAX, 1288490188},
      {"huge width of a tiny picture", 1, 1, locked(type("wide", "99999999999")),
       {"99999999999", QString::number(INT_MAX), QString::number(INT_MAX), QString::number(INT_MAX)}, INT_MAX, INT_MAX},
      {"huge percent", 1000, 600, type("wide_percent", "4000000000"),
       {QString::number(INT_MAX), "600", "4000000000", "100"}, INT_MAX, 600},
      // No picture: no percentage can be worked out, and nothing divides by zero.
      {"no picture", 0, 0, locked(type("wide", "100")), {"100", "0", "0", "0"}, 100, 0},
  };
  // A new dialog for every case, so no edit or lock state carries over from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DlgResizeImage2 d(c.width, c.height);
    ASSERT_TRUE(d.ShowModeless());
    c.act(d);
    const Shown s = ShownOf(d);
    EXPECT_EQ(s.wide, c.shown.wide);
    EXPECT_EQ(s.height, c.shown.height);
    EXPECT_EQ(s.wide_percent, c.shown.wide_percent);
    EXPECT_EQ(s.height_percent, c.shown.height_percent);
    EXPECT_EQ(d.NewWidth(), c.new_width);
    EXPECT_EQ(d.NewHeight(), c.new_height);
  }
}

TEST_F(ResizeDialogTest, NumbersAreReadAsTheCLibraryReadsThem) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks and a sign are taken, reading stops at the first non-digit, and values outside
  // int stop at INT_MAX or INT_MIN. Full-width digits are not digits here and give 0.
  for (const Case& c : {Case{"", 0}, Case{"  42", 42}, Case{"+7", 7}, Case{"-0", 0}, Case{"3.9", 3}, Case{"x1", 0},
                        Case{"2147483647", INT_MAX}, Case{"2147483648", INT_MAX}, Case{"-2147483648", INT_MIN},
                        Case{"-99999999999999999999", INT_MIN}, Case{"１２", 0}}) {
    EXPECT_EQ(DlgResizeImage2::ParseNumber(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

TEST_F(ResizeDialogTest, OkAsksForTheTargetAndStaysOpenWhenThatIsCancelled) {
  DlgResizeImage2 d(1000, 600);
  int asked = 0;
  bool confirm = false;
  // Stands in for the save-as dialog. Returning false leaves the path untouched and means
  // cancelled.
  d.SetSaveAsPrompt([&](QWidget*, QString* path) {
    ++asked;
    if (confirm) *path = QStringLiteral("/pictures/small.jpg");
    return confirm;
  });
  const int result = RunModal(d, [&] {
    // Row 2 is the 50 percent proposal, which is why the sizes checked below are 500x300.
    d.SelectItem(QStringLiteral("recommend"), 2);
    Click(d, QStringLiteral("ok"));  // save dialog cancelled: still open
    EXPECT_TRUE(d.IsVisible());
    confirm = true;
    Click(d, QStringLiteral("ok"));
  });
  // 1 is the accepted result, reached only after the second OK, when the prompt returned a path.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(d.TargetPath(), QStringLiteral("/pictures/small.jpg"));
  EXPECT_EQ(d.NewWidth(), 500);
  EXPECT_EQ(d.NewHeight(), 300);

  // Both the cancel button and the close button end the dialog with 2 and leave no target path.
  for (const char* closer : {"cancel", "cls"}) {
    DlgResizeImage2 other(10, 10);
    EXPECT_EQ(RunModal(other, [&] { Click(other, QString::fromLatin1(closer)); }), 2) << closer;
    EXPECT_TRUE(other.TargetPath().isEmpty());
  }
  // Escape gives the same result, 2, as the close buttons.
  DlgResizeImage2 escaped(10, 10);
  EXPECT_EQ(RunModal(escaped, [&] { QTest::keyClick(escaped.GetWindow(), Qt::Key_Escape); }), 2);
}

}  // namespace
