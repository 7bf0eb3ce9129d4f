/*
 * Implements the image information pop-up and formats its values. The image_info helpers turn file
 * sizes, times, EXIF dates and coded choices into display text. WndShowExif2 hosts a markup panel
 * whose init notice triggers Refresh. Refresh reads the current image's loader and passes file
 * facts and metadata to Fill. Each value goes through SetValue, which keeps the full text on the
 * label and middle-elides what is shown. A close, from the panel's button or from the system, is
 * posted to the main window as a command.
 */
#include "main_window/wnd_show_exif2.h"

#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/strings.h"
#include "image/current_image.h"
#include "ui_toolkit/markup_style.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace image_info {

// Splits on spaces, colons and hyphens and needs exactly six all-digit parts; anything else comes
// back as stored. A match is rewritten as year-month-day hours:minutes:seconds with zero padding.
QString FormatDateTaken(const QString& stored) {
  static const QRegularExpression kSeparators(QStringLiteral("[ :\\-]"));
  const QStringList parts = stored.split(kSeparators, Qt::SkipEmptyParts);
  // Only numbers make a date; words in their places would otherwise show as zeros.
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]+$"));
  bool numbers = parts.size() == 6;
  for (const QString& part : parts) numbers = numbers && kDigits.match(part).hasMatch();
  if (!numbers) return stored;
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = strings::StrToInt(parts[i]);
  return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", v[0], v[1], v[2], v[3], v[4], v[5]);
}

QString FormatByteSize(std::int64_t bytes) {
  if (bytes < 1024) {
    // Below 1024 the count is shown whole with the language's unit word, or with "bytes" when that
    // word is missing.
    QString unit = GetLanguageString(QStringLiteral("EXIF"), QStringLiteral("bytes"));
    if (unit.isEmpty()) unit = QStringLiteral("bytes");
    return QStringLiteral("%1 %2").arg(bytes).arg(unit);
  }
  // Three significant digits: below 10 units two decimals, below 100 one, below 1000 none; the
  // next unit from 1000 on (so 1000 KB shows as 0.97 MB).
  static const char kUnits[] = "KMGTPE";
  // Long double holds every 64-bit count exactly, so the largest do not round up into the next digit.
  const long double count = static_cast<long double>(bytes);
  long double unit = 1024.0L;
  for (int u = 0; u < 6; ++u, unit *= 1024.0L) {
    for (int decimals = 2; decimals >= 0; --decimals) {
      const long double scale = decimals == 2 ? 100.0L : decimals == 1 ? 10.0L : 1.0L;
      // In the final unit, the no-decimals step takes any count that is left, so the loop always
      // returns.
      if (count < unit * 1000.0L / scale || (u == 5 && decimals == 0)) {
        // Digits are cut, not rounded: 1535 bytes gives floor(1535 / 10.24) / 100 = 1.49 KB.
        const double shown = static_cast<double>(std::floor(count / (unit / scale)) / scale);
        return QStringLiteral("%1 %2B").arg(shown, 0, 'f', decimals).arg(QLatin1Char(kUnits[u]));
      }
    }
  }
  return QString();
}

QString FormatFileTime(const QDateTime& time) {
  // An invalid time or the epoch itself counts as no time and shows nothing.
  if (!time.isValid() || time.toMSecsSinceEpoch() == 0) return QString();
  // Shown in local time, in the same padded form as the EXIF date.
  const QDateTime local = time.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                           t.second());
}

QString ChoiceText(Choice list, const QString& stored) {
  // The enum's number picks the slash-separated list in the EXIF section of the language strings.
  return ChoiceText(GetLanguageString(QStringLiteral("EXIF"), static_cast<int>(list)), list, stored);
}

QString ChoiceText(const QString& list_text, Choice list, const QString& stored) {
  if (stored.isEmpty()) return QString();
  // Each case checks that the list has its expected count, so a short or broken translation shows
  // nothing rather than a wrong entry.
  const QStringList entries = list_text.split(QLatin1Char('/'));
  const int v = strings::StrToInt(stored);
  switch (list) {
    case Choice::Metering:
      // Values 1 to 6 index the list directly, so entry 0 is never returned here.
      return entries.size() == 7 && v >= 1 && v <= 6 ? entries[v] : QString();
    case Choice::Flash:
      if (entries.size() != 2) return QString();
      // Only bit 0 counts: a stored 25 has it set and shows the first entry, while 16 shows the
      // second.
      return (v & 1) ? entries[0] : entries[1];
    case Choice::WhiteBalance:
      if (entries.size() != 2) return QString();
      // 0 shows the second entry; any other value shows the first.
      return v == 0 ? entries[1] : entries[0];
    case Choice::ExposureProgram:
      return entries.size() == 9 && v >= 1 && v <= 8 ? entries[v] : QString();
  }
  return QString();
}

}  // namespace image_info

namespace {

// The command posted to the main window to close this window.
constexpr int kCmdInfoWindow = 20000;
// The value a label stands for, whatever part of it fits.
constexpr char kFullText[] = "fullText";
// The panel labels that receive values; each gets the event filter so it is shortened again when
// resized.
constexpr const char* kValueLabels[] = {"name", "type", "capacity", "size", "modify_time", "shooting_time", "firm",
                                        "dev_model", "camera_lens", "aperture_value", "max_aperture_value",
                                        "time_of_exposure", "resolving_power", "ISO", "focal_length", "test_model",
                                        "flash_lamp", "white_balance", "program"};

// Text followed by a unit, nothing when there is no value.
QString WithSuffix(const QString& value, const QString& suffix) {
  return value.isEmpty() ? QString() : value + suffix;
}

}  // namespace

WndShowExif2::CPanel::CPanel(WndShowExif2* owner)
    : CMarkupWindow(QStringLiteral("imginfo.xml"), QStringLiteral("WndShowExif2")), owner_(owner) {}

// Window init fills in the values; a click on the control named "cls" asks for a close.
void WndShowExif2::CPanel::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    owner_->Refresh();
  } else if (name == QLatin1String(ui_toolkit::kClick) && sender == QLatin1String("cls")) {
    owner_->RequestClose();
  }
}

WndShowExif2::WndShowExif2(QWidget* owner, HWND main_window)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), panel_(this), main_window_(main_window) {
  setObjectName(QStringLiteral("WndShowExif2"));
  // The main window keeps the keyboard: arrows still step through the folder.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  // One pixel for the border drawn around the panel.
  layout->setContentsMargins(1, 1, 1, 1);
  // If the panel can't be created, the window stays an empty bordered box. Otherwise the panel's
  // host is moved from its own window into this layout.
  if (panel_.Create(nullptr)) {
    QWidget* host = panel_.GetWindow();
    for (const char* name : kValueLabels) {
      // Filters are installed before the host is shown, so the first resize already elides.
      if (QWidget* label = panel_.FindControl(QString::fromLatin1(name))) label->installEventFilter(this);
    }
    host->setParent(this, Qt::Widget);
    layout->addWidget(host);
    host->show();
    setWindowTitle(host->windowTitle());
  }
  // Polishing first lets sizeHint reflect the panel's styled size, whose height PlaceAt then uses.
  ensurePolished();
  resize(sizeHint());
}

// Resets the config's info_state_flag whenever the window is destroyed.
WndShowExif2::~WndShowExif2() { CAppConfig::Instance().info_state_flag = 0; }

std::unique_ptr<QWidget> WndShowExif2::Open(QWidget* owner, const QRect& button, HWND main_window) {
  auto window = std::make_unique<WndShowExif2>(owner, main_window);
  // Placed before show so the window appears at its final spot.
  window->PlaceAt(button);
  window->show();
  return window;
}

void WndShowExif2::Place(QWidget* window, const QRect& button) {
  if (auto* info = dynamic_cast<WndShowExif2*>(window)) info->PlaceAt(button);
}

QPoint WndShowExif2::Position(const QRect& button, int height, int toolbar_dock) {
  // The same left edge when opened and when following the toolbar, so the window never jumps.
  const int x = button.left() - kLeftOfButton;
  // With toolbar_dock 1 the window sits above the button, its bottom at the button's top;
  // otherwise it hangs below. For a button at y 500 that is 30 high and a window 300 high, y is
  // 200 above or 530 below.
  const int y = toolbar_dock == 1 ? button.top() - height : button.top() + button.height();
  return QPoint(x, y);
}

void WndShowExif2::PlaceAt(const QRect& button) {
  // Uses the current height, so the window must be sized first, as the constructor does.
  move(Position(button, height(), CAppConfig::Instance().toolbar_dock));
}

void WndShowExif2::Refresh() {
  const CCurrentImage& holder = CCurrentImage::Instance();
  const WICImageLoaderPtr loader = holder.GetLoader();
  const SIZE size = loader ? loader->GetSize() : SIZE{};
  // Without a loader, or with a zero size, the image counts as undecoded: its metadata is dropped
  // but the file facts still show.
  const bool decoded = loader && size.cx > 0 && size.cy > 0;
  Fill(holder.GetPath(), decoded ? loader->GetMetadata() : ImageMetadata(), size, decoded);
}

void WndShowExif2::Fill(const QString& path, const ImageMetadata& m, SIZE upright_size, bool decoded) {
  using namespace image_info;
  QString name, type, capacity, modify_time;
  const QFileInfo file(path);
  // File facts come only from an existing regular file; otherwise they stay empty.
  if (!path.isEmpty() && file.isFile()) {
    // "photo.raw.jpg" gives the name "photo.raw" (at most 256 characters) and the type "JPG",
    // taken from after the last dot.
    name = file.completeBaseName().left(256);
    const QString found = file.fileName();
    const qsizetype dot = found.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) type = found.mid(dot + 1).toUpper();
    capacity = FormatByteSize(file.size());
    modify_time = FormatFileTime(file.lastModified());
  }
  QString size;
  if (decoded && upright_size.cx > 0 && upright_size.cy > 0) {
    size = QString::asprintf("%d * %d", int(upright_size.cx), int(upright_size.cy));
  }
  SetValue(QStringLiteral("name"), name);
  SetValue(QStringLiteral("type"), type);
  SetValue(QStringLiteral("capacity"), capacity);
  SetValue(QStringLiteral("size"), size);
  SetValue(QStringLiteral("modify_time"), modify_time);

  const ImageMetadata none;
  // An undecoded image shows an empty metadata set, whatever m holds.
  const ImageMetadata& r = decoded ? m : none;
  SetValue(QStringLiteral("shooting_time"), r.date_taken.isEmpty() ? QString() : FormatDateTaken(r.date_taken));
  SetValue(QStringLiteral("firm"), r.maker);
  SetValue(QStringLiteral("dev_model"), r.model);
  SetValue(QStringLiteral("camera_lens"), r.lens);
  SetValue(QStringLiteral("aperture_value"), r.fnumber.isEmpty() ? QString() : QStringLiteral("F") + r.fnumber);
  SetValue(QStringLiteral("max_aperture_value"), r.max_aperture);
  SetValue(QStringLiteral("time_of_exposure"), WithSuffix(r.exposure_time, QStringLiteral(" sec")));
  SetValue(QStringLiteral("resolving_power"),
                 r.resolution != 0 ? QStringLiteral("%1 dpi").arg(r.resolution) : QString());
  SetValue(QStringLiteral("ISO"), r.iso);
  SetValue(QStringLiteral("focal_length"), WithSuffix(r.focal_length, QStringLiteral(" mm")));
  SetValue(QStringLiteral("test_model"), ChoiceText(Choice::Metering, r.metering));
  SetValue(QStringLiteral("flash_lamp"), ChoiceText(Choice::Flash, r.flash));
  SetValue(QStringLiteral("white_balance"), ChoiceText(Choice::WhiteBalance, r.white_balance));
  SetValue(QStringLiteral("program"), ChoiceText(Choice::ExposureProgram, r.exposure_program));
}

void WndShowExif2::SetValue(const QString& name, const QString& text) {
  auto* label = qobject_cast<QLabel*>(panel_.FindControl(name));
  if (!label) return;
  // The whole value is kept on the label, so LabelText and later elisions see all of it even after
  // the shown text is shortened.
  label->setProperty(kFullText, text);
  Elide(label);
}

QString WndShowExif2::LabelText(const QString& name) const {
  const QWidget* label = panel_.FindControl(name);
  return label ? label->property(kFullText).toString() : QString();
}

void WndShowExif2::Elide(QLabel* label) {
  // A value wider than its column is shortened in the middle (the ends of file names and lens
  // models tell them apart); the whole of it is in the tooltip.
  const QString text = label->property(kFullText).toString();
  const int width = label->width();
  const QFontMetrics metrics(label->font());
  // A width of 0, as before layout, shows the whole text; the resize event then shortens it.
  if (width > 0 && metrics.horizontalAdvance(text) > width) {
    label->setText(metrics.elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
  } else {
    label->setText(text);
    label->setToolTip(QString());
  }
}

bool WndShowExif2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
    if (auto* label = qobject_cast<QLabel*>(watched)) Elide(label);
  }
  // Never consumes the event, so labels still handle their own resize and font changes.
  return QWidget::eventFilter(watched, event);
}

void WndShowExif2::OnUIEvent(const CUIEventParam* event) {
  if (event && event->GetEventType() == CUIEventViewImageChanged::TypeId()) Refresh();
}

void WndShowExif2::RequestClose() {
  // The toolbar owns the window and clears its button's check when it closes it.
  if (main_window_ && PostMessageW(main_window_, WM_COMMAND, WPARAM(kCmdInfoWindow), 0)) return;
  hide();
}

void WndShowExif2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(ui_toolkit::kBorder);
  // The rectangle is pulled in by one pixel so the border stays inside the widget; the layout's
  // one-pixel margins keep the panel off it.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void WndShowExif2::closeEvent(QCloseEvent* event) {
  // Ignored so a system close goes through the same path as the close button.
  event->ignore();
  RequestClose();
}
