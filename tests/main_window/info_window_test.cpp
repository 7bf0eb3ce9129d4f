// The information window: the display rules of its labels, the real photos of the test data as
// the window shows them, refills on image changes (emptying what the next file lacks), a missing
// picture or file, its place beside the toolbar's button, and its close control.
#include "main_window/wnd_show_exif2.h"

#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "ui_toolkit/res_archive.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

using image_info::Choice;

// Turns the text into std::string so EXPECT_EQ compares and prints plain strings.
std::string S(const QString& s) { return s.toStdString(); }

// The labels filled from the metadata record, and the file labels.
const char* const kPhotoLabels[] = {"shooting_time", "firm", "dev_model", "camera_lens", "aperture_value",
                                    "max_aperture_value", "time_of_exposure", "ISO", "focal_length",
                                    "test_model", "flash_lamp", "white_balance", "program"};
// The labels taken from the file itself rather than from the metadata record. They empty when the
// file is gone even while the picture stays loaded.
const char* const kFileLabels[] = {"name", "type", "capacity", "modify_time"};

// SetUp points the program folder and resources at the build folder, loads English, and keeps the
// toolbar dock setting. TearDown closes the image, restores the dock and English, and clears the
// program folder, so each test starts the same.
class InfoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::SetProgramFolderForTesting(test_env::BinDir() + QStringLiteral("/"));
    ASSERT_TRUE(ui_toolkit::SetResourceFolder(test_env::BinDir() + QStringLiteral("/resources")));
    ASSERT_TRUE(SetCurrentLanguageFile(QStringLiteral("en.ini")));
    saved_dock_ = CAppConfig::Instance().toolbar_dock;
  }
  void TearDown() override {
    CCurrentImage::Instance().Close();
    CAppConfig::Instance().toolbar_dock = saved_dock_;
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
    paths::SetProgramFolderForTesting(QString());
  }
  // Opens the file as the current image, then broadcasts the image-changed event. The window's
  // labels are refilled on that event, as the later tests show by broadcasting alone after
  // changing a file.
  static void Show(const QString& path) {
    CCurrentImage::Instance().Open(path);
    CUIEventObserver::Broadcast(CUIEventViewImageChanged());
  }
  // Saves the image under the given name in the temporary folder. A failed save is only a
  // non-fatal expectation, so the path is returned either way.
  QString Write(const QString& name, const QImage& image) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }

  QTemporaryDir dir_;
  // The dock value kept by SetUp and put back by TearDown.
  int saved_dock_ = 1;
};

TEST(ImageInfoFormat, DateTaken) {
  const std::pair<const char*, const char*> cases[] = {
      {"2019:05:01 14:03:09", "2019-05-01 14:03:09"},
      {"2019-5-1 4:3:9", "2019-05-01 04:03:09"},       // any of the three separators, padded
      {"2019:05:01  14:03:09", "2019-05-01 14:03:09"},  // runs of separators count once
      {"2019:05:01", "2019:05:01"},                     // five numbers short: as stored
      {"2019:05:01 14:03:09:11", "2019:05:01 14:03:09:11"},
      {"May 1, 2019", "May 1, 2019"},
      {"Mon:05:01 14:03:09", "Mon:05:01 14:03:09"},  // a word in a number's place: as stored
      {"    :  :     :  :  ", "    :  :     :  :  "},  // the blank date some cameras write
  };
  // A stored date is reformatted only when it splits into exactly six numbers. "2019-5-1 4:3:9"
  // has six and is zero-padded, while "2019:05:01" has three and "…:11" has seven, so both are
  // returned unchanged.
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(S(image_info::FormatDateTaken(QString::fromLatin1(stored))), shown) << stored;
  }
}

// Sizes below 1024 are whole bytes. Above that they use 1024-based units with three digits, cut
// rather than rounded, moving to the next unit at 1000. So 10239/1024 = 9.999 gives "9.99 KB",
// 1023999/1024 = 999.99 gives "999 KB", and 1024000/1048576 = 0.977 gives "0.97 MB".
TEST(ImageInfoFormat, ByteSizesInTheShellsShortForm) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},           {532, "532 bytes"},      {1023, "1023 bytes"},    {1024, "1.00 KB"},
      {7958, "7.77 KB"},        {10239, "9.99 KB"},      {10240, "10.0 KB"},      {338025, "330 KB"},
      {889829, "868 KB"},       {1023999, "999 KB"},     {1024000, "0.97 MB"},    {1048576, "1.00 MB"},
      {5368709120LL, "5.00 GB"}, {INT64_MAX, "7.99 EB"},
  };
  // English and the program folder are set first, and the folder is cleared after.
  ASSERT_TRUE(SetCurrentLanguageFile(QStringLiteral("en.ini")));
  paths::SetProgramFolderForTesting(test_env::BinDir() + QStringLiteral("/"));
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(S(image_info::FormatByteSize(bytes)), shown) << bytes;
  paths::SetProgramFolderForTesting(QString());
}

// ChoiceText picks from a slash-separated list by the stored number. It returns empty for an empty
// or out-of-range number, or a list of the wrong length for its kind. Metering takes seven entries
// and shows 1 to 6; ExposureProgram takes nine and shows 1 to 8. Flash and WhiteBalance map onto
// two entries as the cases give.
TEST(ImageInfoFormat, ChoiceListsPickByTheStoredNumber) {
  const QString metering = QStringLiteral("m0/m1/m2/m3/m4/m5/m6");
  const QString program = QStringLiteral("p0/p1/p2/p3/p4/p5/p6/p7/p8");
  const QString two = QStringLiteral("first/second");
  struct Case {
    Choice list;
    QString entries;
    const char* stored;
    const char* shown;
  } cases[] = {
      {Choice::Flash, two, "16", "second"},  // not fired, compulsory off
      {Choice::Flash, two, "25", "first"},   // fired, auto
      {Choice::Flash, two, "0", "second"},
      {Choice::Flash, two, "", ""},
      {Choice::WhiteBalance, two, "0", "second"},  // automatic
      {Choice::WhiteBalance, two, "1", "first"},
      {Choice::WhiteBalance, QStringLiteral("only"), "0", ""},  // a list of the wrong length
      {Choice::Metering, metering, "1", "m1"},
      {Choice::Metering, metering, "6", "m6"},
      {Choice::Metering, metering, "0", ""},  // entry 0 is never shown
      {Choice::Metering, metering, "7", ""},
      {Choice::Metering, metering, "255", ""},
      {Choice::Metering, program, "1", ""},
      {Choice::ExposureProgram, program, "8", "p8"},
      {Choice::ExposureProgram, program, "0", ""},
      {Choice::ExposureProgram, program, "9", ""},
      {Choice::ExposureProgram, program, "-1", ""},
      {Choice::ExposureProgram, metering, "2", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(image_info::ChoiceText(c.entries, c.list, QString::fromLatin1(c.stored))), c.shown)
        << int(c.list) << " " << c.stored;
  }
}

// The records' values turned into the labels, in both languages' lists.
TEST_F(InfoWindowTest, LabelsFollowTheDisplayRules) {
  // A full record whose shown forms differ from the stored ones.
  ImageMetadata m;
  m.date_taken = QStringLiteral("2019:05:01 14:03:09");
  m.maker = QStringLiteral("Canon");
  m.model = QStringLiteral("Canon EOS 40D");
  m.lens = QStringLiteral("EF 50mm f/1.8");
  m.fnumber = QStringLiteral("7.1");
  m.max_aperture = QStringLiteral("4.0");
  m.exposure_time = QStringLiteral("10/2500");
  m.resolution = 300;
  m.iso = QStringLiteral("100");
  m.focal_length = QStringLiteral("135.0");
  m.metering = QStringLiteral("5");
  m.flash = QStringLiteral("16");
  m.white_balance = QStringLiteral("0");
  m.exposure_program = QStringLiteral("1");
  WndShowExif2 w;
  // Fill takes a path, here empty, the record and the pixel size. The expectations show what it
  // adds: "F" before the f-number, " sec", " mm" and " dpi" after their values, the size joined by
  // " * ", and choice numbers turned into words.
  w.Fill(QString(), m, SIZE{4000, 3000}, true);
  const std::map<QString, QString> want = {
      {"size", "4000 * 3000"},         {"shooting_time", "2019-05-01 14:03:09"}, {"firm", "Canon"},
      {"dev_model", "Canon EOS 40D"}, {"camera_lens", "EF 50mm f/1.8"},         {"aperture_value", "F7.1"},
      {"max_aperture_value", "4.0"},  {"time_of_exposure", "10/2500 sec"},      {"resolving_power", "300 dpi"},
      {"ISO", "100"},                 {"focal_length", "135.0 mm"},             {"test_model", "Pattern"},
      {"flash_lamp", "Did not fire"}, {"white_balance", "Auto"},                {"program", "Manual"},
  };
  for (const auto& [name, text] : want) EXPECT_EQ(S(w.LabelText(name)), S(text)) << S(name);

  // A date that does not split into six numbers is shown as stored. Resolution 0 leaves its label
  // empty.
  m.date_taken = QStringLiteral("01.05.2019 14:03");
  m.flash = QStringLiteral("25");
  m.white_balance = QStringLiteral("1");
  m.resolution = 0;
  w.Fill(QString(), m, SIZE{4000, 3000}, true);
  EXPECT_EQ(S(w.LabelText("shooting_time")), "01.05.2019 14:03");
  EXPECT_EQ(S(w.LabelText("flash_lamp")), "Fired");
  EXPECT_EQ(S(w.LabelText("white_balance")), "Manual");
  EXPECT_EQ(S(w.LabelText("resolving_power")), "");

  // The Chinese lists have the same shape.
  ASSERT_TRUE(SetCurrentLanguageFile(QStringLiteral("cn_simp.ini")));
  // Refilled after the switch, the choice labels come from the Chinese lists, picked by the same
  // stored numbers.
  w.Fill(QString(), m, SIZE{4000, 3000}, true);
  EXPECT_EQ(S(w.LabelText("flash_lamp")), S(QStringLiteral("闪光")));
  EXPECT_EQ(S(w.LabelText("white_balance")), S(QStringLiteral("手动")));
  EXPECT_EQ(S(w.LabelText("test_model")), S(QStringLiteral("评价测光")));
  EXPECT_EQ(S(w.LabelText("program")), S(QStringLiteral("手动")));
}

// exiftool's words of the manifest, as the English lists show them.
const std::map<QString, QString> kMetering = {{"Average", "Average"},
                                              {"Center-weighted average", "Center-weighted average"},
                                              {"Spot", "Spot"},
                                              {"Multi-segment", "Pattern"},
                                              {"Evaluative", "Pattern"},
                                              {"Partial", "Partial"}};
// The manifest's flash words folded onto the two English entries. A fired flash in any mode shows
// "Fired", every other case "Did not fire".
const std::map<QString, QString> kFlash = {{"No Flash", "Did not fire"},          {"Fired", "Fired"},
                                           {"On, Fired", "Fired"},                {"Off, Did not fire", "Did not fire"},
                                           {"Auto, Did not fire", "Did not fire"}, {"Auto, Fired", "Fired"}};
const std::map<QString, QString> kWhiteBalance = {{"Auto", "Auto"}, {"Manual", "Manual"}};
const std::map<QString, QString> kProgram = {{"Manual", "Manual"},
                                             {"Program AE", "Normal program"},
                                             {"Aperture-priority AE", "Aperture priority"},
                                             {"Shutter speed priority AE", "Shutter priority"}};

// Returns the expected label for a manifest word. An empty word stays empty. A word not in the map
// yields a marker text no label can equal, so the failure names the word.
QString Word(const std::map<QString, QString>& words, const QString& word) {
  if (word.isEmpty()) return QString();
  auto it = words.find(word);
  return it == words.end() ? QStringLiteral("<unknown word %1>").arg(word) : it->second;
}

TEST_F(InfoWindowTest, RealPhotosShowTheManifestValues) {
  WndShowExif2 w;
  int checked = 0;
  // For each manifest photo, cells[0] is the path under the test data, cells[6] the byte size and
  // cells[10] the pixel size as "WxH". The count at the end checks that all eleven photos ran.
  for (const test_env::ManifestPhoto& photo : test_env::ManifestExifPhotos()) {
    const QStringList& cells = photo.cells;
    SCOPED_TRACE(cells[0].toStdString());
    auto want = [&](const char* key) { return photo.Want(QString::fromLatin1(key)); };
    const QString path = test_env::TestData(cells[0]);
    Show(path);
    auto label = [&](const char* name) { return w.LabelText(QString::fromLatin1(name)).trimmed(); };

    const QFileInfo file(path);
    EXPECT_EQ(S(label("name")), S(file.completeBaseName()));
    EXPECT_EQ(S(label("type")), "JPG");
    EXPECT_EQ(S(label("capacity")), S(image_info::FormatByteSize(cells[6].toLongLong())));
    EXPECT_EQ(S(label("modify_time")), S(file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    // "4000x3000" becomes "4000 * 3000", the window's form.
    EXPECT_EQ(S(label("size")), S(QString(cells[10]).replace(QLatin1Char('x'), QLatin1String(" * "))));

    QString date = want("DateTimeOriginal");
    // Characters 4 and 7 become dashes, so "2019:05:01 14:03:09" becomes "2019-05-01 14:03:09". An
    // empty date is left empty.
    if (!date.isEmpty()) date.replace(4, 1, QLatin1Char('-')).replace(7, 1, QLatin1Char('-'));
    EXPECT_EQ(S(label("shooting_time")), S(date));
    EXPECT_EQ(S(label("firm")), S(want("Make")));
    EXPECT_EQ(S(label("dev_model")), S(want("Model")));
    EXPECT_EQ(S(label("camera_lens")), S(want("LensModel")));
    EXPECT_EQ(S(label("ISO")), S(want("ISO")));
    EXPECT_EQ(S(label("test_model")), S(Word(kMetering, want("MeteringMode"))));
    EXPECT_EQ(S(label("flash_lamp")), S(Word(kFlash, want("Flash"))));
    EXPECT_EQ(S(label("white_balance")), S(Word(kWhiteBalance, want("WhiteBalance"))));
    EXPECT_EQ(S(label("program")), S(Word(kProgram, want("ExposureProgram"))));

    // "F" and one decimal; the manifest rounds from its own digits, the record in single
    // precision from the stored rational: within one shown digit.
    const QRegularExpressionMatch f = QRegularExpression("^F(\\d+\\.\\d)$").match(label("aperture_value"));
    ASSERT_TRUE(f.hasMatch()) << S(label("aperture_value"));
    // The 0.1001 margin allows one shown digit of difference, plus slack for the double
    // comparison.
    EXPECT_NEAR(f.captured(1).toDouble(), want("FNumber").toDouble(), 0.1001);
    const QRegularExpressionMatch mm = QRegularExpression("^(\\d+\\.\\d) mm$").match(label("focal_length"));
    ASSERT_TRUE(mm.hasMatch()) << S(label("focal_length"));
    EXPECT_NEAR(mm.captured(1).toDouble(), QString(want("FocalLength")).remove(" mm").toDouble(), 0.1001);
    // The fraction as stored, not reduced, then " sec".
    if (want("ExposureTime").isEmpty()) {
      EXPECT_EQ(S(label("time_of_exposure")), "");
    } else {
      const QRegularExpressionMatch t = QRegularExpression("^(\\d+)/(\\d+) sec$").match(label("time_of_exposure"));
      ASSERT_TRUE(t.hasMatch()) << S(label("time_of_exposure"));
      const double seconds = t.captured(1).toDouble() / t.captured(2).toDouble();
      // The label's fraction is compared through its reciprocal. For example, "10/2500 sec" is
      // 0.004 s, which rounds to 250, matched against the N of a manifest value "1/N" that mid(2)
      // keeps.
      EXPECT_EQ(std::lround(1.0 / seconds), want("ExposureTime").mid(2).toLong());
    }
    // Any positive whole dpi without a leading zero passes.
    EXPECT_TRUE(label("resolving_power").contains(QRegularExpression("^[1-9]\\d* dpi$"))) << S(label("resolving_power"));
    ++checked;
  }
  EXPECT_EQ(checked, 11);
}

// The next picture empties every label it has no value for; a PNG has its file values only.
TEST_F(InfoWindowTest, NextPictureEmptiesWhatItLacks) {
  WndShowExif2 w;
  // The iPhone photo fills every photo label except maximum aperture and flash. The PNG after it
  // has none of them, so all must be emptied, not left from the photo.
  Show(test_env::TestData("exif/iphone_xr_1x1_gps.jpg"));
  for (const char* name : kPhotoLabels) {
    if (QString::fromLatin1(name) != "max_aperture_value" && QString::fromLatin1(name) != "flash_lamp") {
      EXPECT_FALSE(w.LabelText(name).isEmpty()) << name;
    }
  }
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString png = Write(QStringLiteral("harbour.at.dusk.png"), image);
  Show(png);
  // The name drops only the last suffix, so the inner dots stay.
  EXPECT_EQ(S(w.LabelText("name")), "harbour.at.dusk");
  EXPECT_EQ(S(w.LabelText("type")), "PNG");
  EXPECT_EQ(S(w.LabelText("size")), "40 * 30");
  EXPECT_EQ(S(w.LabelText("capacity")), S(image_info::FormatByteSize(QFileInfo(png).size())));
  EXPECT_FALSE(w.LabelText("modify_time").isEmpty());
  for (const char* name : kPhotoLabels) EXPECT_EQ(S(w.LabelText(name)), "") << name;

  // A file stamped with time 0 has no modification time to show.
  {
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Stamping the file at the epoch and broadcasting again must empty the modification time while
    // the type stays.
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileModificationTime));
  }
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());
  EXPECT_EQ(S(w.LabelText("modify_time")), "");
  EXPECT_EQ(S(w.LabelText("type")), "PNG");

  // A file without a dot has no type.
  const QString bare = dir_.filePath(QStringLiteral("noextension"));
  // The type comes from the name's suffix, not from the content. The copied PNG still reports 40 *
  // 30 but no type.
  ASSERT_TRUE(QFile::copy(png, bare));
  Show(bare);
  EXPECT_EQ(S(w.LabelText("name")), "noextension");
  EXPECT_EQ(S(w.LabelText("type")), "");
  EXPECT_EQ(S(w.LabelText("size")), "40 * 30");
}

// A value wider than its column is shortened in the middle on screen, whole in the tooltip and to
// whoever asks for it.
TEST_F(InfoWindowTest, LongValuesAreShortenedInTheMiddle) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The stem is 186 characters, far wider than the window's value column.
  const QString stem = QStringLiteral("IMG_20240507_093304_") + QString(160, QLatin1Char('x')) + QStringLiteral("_final");
  const QString png = Write(stem + QStringLiteral(".png"), image);
  CCurrentImage::Instance().Open(png);
  // The window is anchored to a button-sized rectangle with a main handle of 0 and returned to the
  // caller, who owns it.
  std::unique_ptr<QWidget> window = WndShowExif2::Open(nullptr, QRect(900, 900, 52, 34), 0);
  ASSERT_TRUE(test_env::PumpUntil([&] { return window->isVisible(); }));
  auto* info = static_cast<WndShowExif2*>(window.get());
  auto* name = window->findChild<QLabel*>(QStringLiteral("name"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(S(info->LabelText("name")), S(stem));
  // The shown text keeps both ends around a U+2026 ellipsis and fits the label's width. The whole
  // name is in the tooltip and is still what LabelText returns.
  EXPECT_TRUE(name->text().startsWith(QLatin1String("IMG_2024"))) << S(name->text());
  EXPECT_TRUE(name->text().endsWith(QLatin1String("_final"))) << S(name->text());
  EXPECT_TRUE(name->text().contains(QChar(0x2026))) << S(name->text());
  EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
  EXPECT_EQ(S(name->toolTip()), S(stem));
  // A short value again shows whole, without a tooltip.
  Show(test_env::TestData("exif/canon_40d.jpg"));
  // After a short name is shown, the full text is back and the tooltip is cleared.
  EXPECT_EQ(S(name->text()), "canon_40d");
  EXPECT_TRUE(name->toolTip().isEmpty());
}

// Opened with nothing shown, with a file that is not a picture, and after the file was deleted:
// what cannot be known stays empty, the rest is shown.
TEST_F(InfoWindowTest, NoPictureAndDeletedFile) {
  // Opening an empty path leaves nothing current, so a fresh window shows every label empty, size
  // included.
  CCurrentImage::Instance().Open(QString());
  WndShowExif2 w;
  for (const char* name : kFileLabels) EXPECT_EQ(S(w.LabelText(name)), "") << name;
  for (const char* name : kPhotoLabels) EXPECT_EQ(S(w.LabelText(name)), "") << name;
  EXPECT_EQ(S(w.LabelText("size")), "");

  // A .jpg that is not a picture fills its file labels (13 bytes is the length of "not a
  // picture"). Size and photo labels stay empty.
  const QString text = dir_.filePath(QStringLiteral("notes.jpg"));
  ASSERT_TRUE(test_env::WriteAll(text, "not a picture"));
  Show(text);
  EXPECT_EQ(S(w.LabelText("name")), "notes");
  EXPECT_EQ(S(w.LabelText("capacity")), "13 bytes");
  EXPECT_EQ(S(w.LabelText("size")), "");
  for (const char* name : kPhotoLabels) EXPECT_EQ(S(w.LabelText(name)), "") << name;

  const QString copy = dir_.filePath(QStringLiteral("canon.jpg"));
  ASSERT_TRUE(QFile::copy(test_env::TestData("exif/canon_40d.jpg"), copy));
  Show(copy);
  EXPECT_EQ(S(w.LabelText("name")), "canon");
  // After the file is removed and the event broadcast, the file labels empty. Size and metadata
  // stay, since they come from the still-loaded picture.
  ASSERT_TRUE(QFile::remove(copy));
  CUIEventObserver::Broadcast(CUIEventViewImageChanged());
  for (const char* name : kFileLabels) EXPECT_EQ(S(w.LabelText(name)), "") << name;
  EXPECT_EQ(S(w.LabelText("size")), "100 * 68");
  EXPECT_EQ(S(w.LabelText("firm")), "Canon");

  // Other events leave the labels alone.
  CCurrentImage::Instance().Close();
  // A zoom event is not an image change, so the labels keep their values even though the image was
  // closed.
  CUIEventObserver::Broadcast(CUIEventViewZoomChanged(1.0f, 0.5f));
  EXPECT_EQ(S(w.LabelText("firm")), "Canon");
}

// Beside the button: above a bottom toolbar, below a top one, its left edge 290 pixels left of the
// button's, and the same rule when the toolbar moves.
TEST_F(InfoWindowTest, PlacedBesideTheButton) {
  const QRect button(1500, 900, 52, 34);
  // Dock 1 puts the window's bottom edge on the button's top. Dock 0 puts its top edge on the
  // button's bottom. Both keep the left edge 290 pixels left of the button.
  for (int dock : {1, 0}) {
    SCOPED_TRACE(dock);
    CAppConfig::Instance().toolbar_dock = dock;
    std::unique_ptr<QWidget> window = WndShowExif2::Open(nullptr, button, 0);
    ASSERT_TRUE(window->isVisible());
    const QRect r = window->geometry();
    EXPECT_EQ(r.left(), button.left() - 290);
    if (dock == 1) EXPECT_EQ(r.top() + r.height(), button.top());
    else EXPECT_EQ(r.top(), button.top() + button.height());
    const QRect moved = button.translated(-200, -300);
    // Place moves an existing window by the same rule for a new anchor, 200 left and 300 up here.
    WndShowExif2::Place(window.get(), moved);
    EXPECT_EQ(window->x(), moved.left() - 290);
    EXPECT_EQ(dock == 1 ? window->y() + window->height() : window->y(),
              dock == 1 ? moved.top() : moved.top() + moved.height());
  }
  QWidget stranger;
  // Place leaves any widget that is not an information window where it is.
  WndShowExif2::Place(&stranger, button);  // not an information window: left alone
  EXPECT_EQ(stranger.pos(), QPoint(0, 0));
}

// Through the toolbar's toggle: the window opens at the button, its close control asks the main
// window to toggle, and the toggle destroys it and clears the flag.
class CInfoOnly : public wnd_main_toolbar::IToolbarFloatingWindows {
 public:
  // Holds the main handle passed to each information window it creates, so the window's close
  // control can send its command there. The effects window is never made.
  explicit CInfoOnly(HWND main) : main_(main) {}
  std::unique_ptr<QWidget> CreateInfoWindow(QWidget* owner, const QRect& anchor) override {
    return WndShowExif2::Open(owner, anchor, main_);
  }
  void PlaceInfoWindow(QWidget* window, const QRect& anchor) override { WndShowExif2::Place(window, anchor); }
  std::unique_ptr<QWidget> CreateEffectsWindow(QWidget*, const QRect&, HWND) override { return nullptr; }

 private:
  HWND main_;
};

TEST_F(InfoWindowTest, ToolbarToggleAndCloseControl) {
  using namespace wnd_main_toolbar;
  CAppConfig::Instance().toolbar_dock = 1;
  std::vector<WPARAM> commands;
  // A message window standing in for the main window. It records the wParam of every WM_COMMAND it
  // receives, so the close control's command can be checked.
  const HWND main = CreateMessageWindow(QStringLiteral("info_test_main"), QString(), [&](UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_COMMAND) commands.push_back(w);
    return 0;
  });
  CInfoOnly floating(main);
  QWidget host;
  // The toolbar is parented to host, which owns and deletes it.
  auto* toolbar = new WndMainToolbar(&host, main);
  toolbar->SetFloatingWindows(&floating);
  host.setGeometry(100, 300, 800, 102);
  toolbar->setGeometry(0, 40, 800, 62);
  host.show();
  ASSERT_TRUE(test_env::PumpUntil([&] { return host.isVisible(); }));
  Show(test_env::TestData("exif/canon_40d.jpg"));

  toolbar->ToggleInfoWindow();
  auto* info = dynamic_cast<WndShowExif2*>(toolbar->InfoWindow());
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(toolbar->Button(kCmdInfo)->IsChecked());
  // The info button's rectangle in global coordinates, the anchor the window is placed against.
  const QRect button(toolbar->mapToGlobal(toolbar->Button(kCmdInfo)->QtRect().topLeft()),
                     toolbar->Button(kCmdInfo)->QtRect().size());
  EXPECT_EQ(info->x(), button.left() - 290);
  EXPECT_EQ(info->y() + info->height(), button.top());
  EXPECT_EQ(S(info->LabelText("firm")), "Canon");

  // The main window moved the band to the top.
  CAppConfig::Instance().toolbar_dock = 0;
  // With the dock set to top and the toolbar moved up 40, PlaceInfoWindow re-anchors the window
  // below the button's new place.
  toolbar->move(0, 0);
  toolbar->PlaceInfoWindow();
  const QRect moved = button.translated(0, -40);
  EXPECT_EQ(info->pos(), QPoint(moved.left() - 290, moved.top() + moved.height()));

  // Set to 1 so that closing through the toggle can be seen clearing it.
  CAppConfig::Instance().info_state_flag = 1;
  auto* cls = qobject_cast<QPushButton*>(info->Panel().FindControl(QStringLiteral("cls")));
  ASSERT_NE(cls, nullptr);
  // The close control only sends kCmdInfo to the main window. The information window lives on
  // until the toggle runs.
  cls->click();
  ASSERT_TRUE(test_env::PumpUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<WPARAM>{kCmdInfo});
  EXPECT_NE(toolbar->InfoWindow(), nullptr);  // the main window closes it, through the toggle
  toolbar->ToggleInfoWindow();
  // The toggle destroys the window, unchecks the button and clears info_state_flag.
  EXPECT_EQ(toolbar->InfoWindow(), nullptr);
  EXPECT_FALSE(toolbar->Button(kCmdInfo)->IsChecked());
  EXPECT_EQ(CAppConfig::Instance().info_state_flag, 0);
  // The message window is not owned by Qt, so it is destroyed by hand.
  DestroyWindow(main);
}

// Both languages at the screen's pixel ratio, written for a person to look at; every caption and
// value fits its window.
TEST_F(InfoWindowTest, InfoWindowScreenshotInBothLanguages) {
  const qreal ratio = qApp->devicePixelRatio();
  // At a ratio above 1 the screenshot gets the @2x name.
  const QString suffix = ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
  CCurrentImage::Instance().Open(test_env::TestData("exif/canon_rebel_t3i_lens.jpg"));
  for (const char* lang : {"en", "cn_simp"}) {
    SCOPED_TRACE(lang);
    ASSERT_TRUE(SetCurrentLanguageFile(QString::fromLatin1(lang) + QStringLiteral(".ini")));
    std::unique_ptr<QWidget> window = WndShowExif2::Open(nullptr, QRect(900, 900, 52, 34), 0);
    ASSERT_TRUE(test_env::PumpUntil([&] { return window->isVisible(); }));
    for (QLabel* label : window->findChildren<QLabel*>()) {
      // Only non-empty labels whose names start with "lbl_" are checked. Each must lie inside the
      // window and be at least as wide as its text.
      if (label->text().isEmpty() || !label->objectName().startsWith(QLatin1String("lbl_"))) continue;
      const QRect r(label->mapTo(window.get(), QPoint(0, 0)), label->size());
      EXPECT_TRUE(window->rect().contains(r)) << S(label->objectName());
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << S(label->objectName());
    }
    // These value labels hold this photo's longer values, which must also show whole.
    for (const char* name : {"name", "size", "shooting_time", "dev_model", "time_of_exposure"}) {
      auto* value = window->findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(value, nullptr);
      EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text())) << name;
    }
    // Rendered at the screen's ratio and saved as info_window_ plus the language and the suffix
    // chosen above.
    const QImage image = test_env::RenderAt(*window, ratio, Qt::magenta);
    EXPECT_TRUE(test_env::SaveScreenshot(image, QStringLiteral("info_window_%1%2").arg(QString::fromLatin1(lang), suffix)));
  }
}

}  // namespace
