// The open and save-as dialogs: the filters they are given, the proposed save-as name, and the
// extension a typed name gets, driven through Qt's own file dialog offscreen.
#include "popup_dialog/file_dialog_filter.h"
#include "popup_dialog/open_file_dialog.h"
#include "popup_dialog/save_file_dialog.h"

#include "app/language.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "image/image_format.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using file_dialog::kSaveAsFilter;

TEST(FileDialogFilter, PipeFormBecomesQtNameFilters) {
  struct Case {
    const char* text;
    bool both_cases;
    QStringList expected;
  };
  const Case cases[] = {
      {kSaveAsFilter, false, {"JPEG (*.jpg)", "PNG (*.png)", "BMP (*.bmp)", "GIF (*.gif)", "TIFF (*.tiff)"}},
      {"Pictures|*.jpg;*.PNG;*.Tif||", true, {"Pictures (*.jpg *.JPG *.PNG *.Tif *.TIF)"}},
      // No closing pair, blanks around patterns, an entry without patterns dropped.
      {"A| *.a ; *.b |Empty||B|*.c", false, {"A (*.a *.b)", "B (*.c)"}},
      // What follows the closing pair is not read.
      {"A|*.a||||B|*.c||", false, {"A (*.a)"}},
      // Parentheses in a description would be read as the pattern list.
      {"Camera (raw)|*.nef||", false, {"Camera [raw] (*.nef)"}},
      {"", false, {}},
      {"||", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(file_dialog::ToQtNameFilters(QString::fromUtf8(c.text), c.both_cases), c.expected);
  }
}

TEST(FileDialogFilter, ExtensionOfEachSaveAsEntry) {
  const QString filter = QString::fromLatin1(kSaveAsFilter);
  const char* expected[] = {"jpg", "png", "bmp", "gif", "tiff", "", ""};
  for (int i = -1; i < 6; ++i) {
    EXPECT_EQ(file_dialog::FilterExtension(filter, i), QString(expected[i < 0 ? 6 : i])) << i;
  }
  EXPECT_EQ(file_dialog::FilterExtension("All|*.*;*|Any|*", 0), "");
}

// Every extension the viewer reads is offered by the open dialog, in every language.
TEST(FileDialogFilter, OpenFilterListsEveryReadableExtensionInBothLanguages) {
  paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_SOURCE_DIR));
  const QString saved = CurrentLanguageFile();
  for (const char* language : {"en.ini", "cn_simp.ini"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(SetCurrentLanguageFile(QString::fromLatin1(language)));
    const auto entries = file_dialog::ParseFilter(file_dialog::OpenFilter());
    ASSERT_EQ(entries.size(), 1u);
    QStringList offered;
    for (const QString& pattern : entries.front().patterns) offered << pattern.mid(2);
    for (const QString& ext : ImageFileExtensions()) EXPECT_TRUE(offered.contains(ext)) << ext.toStdString();
    // Longer than the 500 characters a fixed buffer would have kept.
    EXPECT_GT(file_dialog::OpenFilter().size(), 500);
  }
  SetCurrentLanguageFile(saved);
  paths::SetProgramFolderForTesting({});
}

class SaveAsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  QString Path(const QString& name) const { return folder_.filePath(name); }
  void Touch(const QString& name) { ASSERT_TRUE(test_env::WriteAll(Path(name), "x")); }

  // Runs the dialog modally while act works on it from inside its event loop.
  int Run(DlgSaveAsFile& dialog, const std::function<void(QFileDialog*)>& act) {
    QTimer::singleShot(0, dialog.Dialog(), [&dialog, act] { act(dialog.Dialog()); });
    return dialog.DoModal();
  }
  static void Type(QFileDialog* dialog, const QString& name) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
  }

  QTemporaryDir folder_;
};

TEST_F(SaveAsTest, ProposedNameCountsPastTakenNames) {
  const QString photo = Path("photo.png");
  EXPECT_EQ(file_dialog::ProposedSaveAsName(photo), Path("photo(1).jpg"));
  Touch("photo(1).jpg");
  EXPECT_EQ(file_dialog::ProposedSaveAsName(photo), Path("photo(2).jpg"));
  // A dangling link takes its name too.
  ASSERT_TRUE(QFile::link(Path("nowhere"), Path("photo(2).jpg")));
  EXPECT_EQ(file_dialog::ProposedSaveAsName(photo), Path("photo(3).jpg"));
  for (int n = 3; n <= 99; ++n) Touch(QStringLiteral("photo(%1).jpg").arg(n));
  EXPECT_EQ(file_dialog::ProposedSaveAsName(photo), Path("photo(99).jpg"));
  // Only the extension goes: other dots stay, and a name without one keeps all of it.
  EXPECT_EQ(file_dialog::ProposedSaveAsName(Path("a.b.tif")), Path("a.b(1).jpg"));
  EXPECT_EQ(file_dialog::ProposedSaveAsName(Path("README")), Path("README(1).jpg"));
}

TEST_F(SaveAsTest, DialogStartsWithTheProposedName) {
  Touch("photo.png");
  Touch("photo(1).jpg");
  QString shown;
  DlgSaveAsFile dialog(kSaveAsFilter, "jpg", file_dialog::ProposedSaveAsName(Path("photo.png")), nullptr);
  EXPECT_EQ(Run(dialog, [&](QFileDialog* d) {
              shown = d->selectedFiles().value(0);
              d->reject();
            }),
            2);
  EXPECT_EQ(shown, Path("photo(2).jpg"));
  EXPECT_TRUE(dialog.GetTargetPath().isEmpty());
}

TEST_F(SaveAsTest, TypedNameGetsTheSelectedFormatsExtension) {
  struct Case {
    const char* filter;  // the entry selected, as Qt shows it
    const char* typed;
    const char* target;
  };
  const Case cases[] = {
      {"PNG (*.png)", "holiday", "holiday.png"},
      {"JPEG (*.jpg)", "holiday", "holiday.jpg"},
      {"TIFF (*.tiff)", "holiday.", "holiday.tiff"},
      {"BMP (*.bmp)", "holiday.PNG", "holiday.PNG"},
      {"GIF (*.gif)", "holiday.jpeg", "holiday.jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DlgSaveAsFile dialog(kSaveAsFilter, "jpg", Path("photo(1).jpg"), nullptr);
    EXPECT_EQ(Run(dialog, [&](QFileDialog* d) {
                d->selectNameFilter(QString::fromLatin1(c.filter));
                Type(d, QString::fromLatin1(c.typed));
                static_cast<QDialog*>(d)->accept();
              }),
              1);
    EXPECT_EQ(dialog.GetTargetPath(), Path(c.target));
    EXPECT_EQ(dialog.GetFilterIndex(), int(dialog.Dialog()->nameFilters().indexOf(c.filter)));
  }
}

// A name whose extension is not a writable one gets the format's appended; when that names an
// existing file the user is asked, and a "no" cancels the save.
TEST_F(SaveAsTest, AppendedExtensionNamingAFileAsksFirst) {
  Touch("shot.webp.jpg");
  for (const bool answer : {false, true}) {
    DlgSaveAsFile dialog(kSaveAsFilter, "jpg", Path("photo(1).jpg"), nullptr);
    QString asked;
    dialog.SetOverwriteQuestion([&](QWidget*, const QString& path) {
      asked = path;
      return answer;
    });
    EXPECT_EQ(Run(dialog, [&](QFileDialog* d) {
                Type(d, "shot.webp");
                static_cast<QDialog*>(d)->accept();
              }),
              answer ? 1 : 2);
    EXPECT_EQ(asked, Path("shot.webp.jpg"));
    EXPECT_EQ(dialog.GetTargetPath(), answer ? Path("shot.webp.jpg") : QString());
  }
}

TEST_F(SaveAsTest, NothingOpenShowsNoDialog) { EXPECT_TRUE(DlgSaveAsFile::Choose(nullptr, QString()).isEmpty()); }

TEST(OpenDialog, StartsInTheCurrentFolderAndOffersBothCases) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString current = folder.filePath("IMG_0001.JPG");
  ASSERT_TRUE(test_env::WriteAll(current, "x"));
  DlgOpenFile dialog("Pictures|*.jpg;*.png||", current, nullptr);
  QString chosen_in_loop;
  QTimer::singleShot(0, dialog.Dialog(), [&] {
    chosen_in_loop = dialog.Dialog()->directory().absolutePath();
    dialog.Dialog()->selectFile(current);
    static_cast<QDialog*>(dialog.Dialog())->accept();
  });
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(chosen_in_loop, folder.path());
  EXPECT_EQ(dialog.GetPathName(), current);
  EXPECT_EQ(dialog.Dialog()->nameFilters(), QStringList{"Pictures (*.jpg *.JPG *.png *.PNG)"});
}

}  // namespace
