/*
 * Edits the viewer's settings across five pages and writes each change into the configuration as
 * it is made. Init fills every control from the configuration with initialising_ set, so the
 * select notifications this causes are ignored. After that, Notify routes clicks, page changes,
 * ticks and typed text to handlers that change config_ and set redisplay_ when the view must be
 * rebuilt. The file-type page asks the desktop on a worker thread and applies the answers on the
 * dialog's thread, and lock-screen and hot-key changes are sent to the tray program. Run is the
 * entry point and opens at most one dialog.
 */
#include "popup_dialog/dlg_setting.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"
#include "basic_lib/system_info.h"
#include "ipc/ipc_message_mgr.h"
#include "popup_dialog/default_apps_panel.h"
#include "popup_dialog/hotkey_field.h"
#include "ui_toolkit/markup_style.h"

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>

#include <mutex>

namespace {

// Set by every constructor and cleared only by the dialog it points to; Run uses it to find a
// dialog that is already open.
DlgSetting2* g_instance = nullptr;

// Guards the three hooks below; callers copy a hook under the lock and call the copy after
// releasing it, so a hook may set hooks itself without blocking on this non-recursive mutex.
std::mutex g_hooks_lock;
DlgSetting2::TrayMessageSender g_tray_sender;
DlgSetting2::DefaultQuery g_default_query;
std::function<void(bool)> g_single_window_hook;

const QString kSection = QStringLiteral("DlgSetting2");

// A caption of this window's own section, or fallback when the language file has none.
QString Caption(const QString& key, const QString& fallback) {
  const QString text = GetLanguageString(kSection, key);
  return text.isEmpty() ? fallback : text;
}

// The leading decimal digits of text, saturated well above every limit; empty_value when there
// are none.
int LeadingNumber(const QString& text, int empty_value) {
  const QString t = text.trimmed();
  long long value = 0;
  int digits = 0;
  for (QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
    value = std::min<long long>(value * 10 + (c.unicode() - '0'), 1000000);
    ++digits;
  }
  return digits ? static_cast<int>(value) : empty_value;
}

// Zoom stays within 4 to 32 and quality within 0 to 100: a zoom of 3 is stored as 4, and a quality
// of 150 is stored as 100.
int ClampZoom(int value) { return value > 31 ? 32 : value < 5 ? 4 : value; }
int ClampQuality(int value) { return value > 99 ? 100 : value < 1 ? 0 : value; }

// Seconds of the lock-screen time options; "minutes_3" carries the configured default instead.
int LockTimeOf(const QString& name, int default_time) {
  if (name == QLatin1String("minutes_1")) return 60;
  if (name == QLatin1String("minutes_10")) return 600;
  if (name == QLatin1String("minutes_15")) return 900;
  if (name == QLatin1String("minutes_30")) return 1800;
  // minutes_3 and any name not listed above fall through to default_time.
  return default_time;
}

// FillLockScreenPage fills the page only when every one of these controls exists.
const QStringList kLockControls = {QStringLiteral("lockscreen_yes"), QStringLiteral("lockscreen_no"),
                                   QStringLiteral("minutes_1"),      QStringLiteral("minutes_3"),
                                   QStringLiteral("minutes_10"),     QStringLiteral("minutes_15"),
                                   QStringLiteral("minutes_30")};

// The page list marks the page shown in the accent, so that it reads as a place rather than a
// menu entry under the pointer.
class CPageListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The item's rectangle, inset by 4 and 2 pixels; the fill, the bar and the text are all drawn
    // inside it.
    const QRectF r = QRectF(option.rect).adjusted(4, 2, -4, -2);
    const bool current = option.state & QStyle::State_Selected;
    const bool hover = option.state & QStyle::State_MouseOver;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    if (current || hover) {
      // A selected row gets a light blue fill, a hovered one a light grey, and any other row none.
      p->setBrush(current ? QColor(0xEA, 0xF1, 0xFE) : QColor(0xF2, 0xF4, 0xF7));
      p->drawRoundedRect(r, 4, 4);
    }
    if (current) {
      p->setBrush(ui_toolkit::kAccent);
      // A 3-pixel accent bar at the left edge, stopping 8 pixels short of the top and the bottom.
      p->drawRoundedRect(QRectF(r.left(), r.top() + 8, 3, r.height() - 16), 1.5, 1.5);
    }
    QFont font = option.font;
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    p->setFont(font);
    p->setPen(current ? ui_toolkit::kAccent : ui_toolkit::kText);
    p->drawText(r.adjusted(12, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Every row is 40 pixels high, whatever its text.
    return QSize(option.rect.width(), 40);
  }
};

}  // namespace

DlgSetting2::DlgSetting2(int page, HWND main_window, CAppConfig* config)
    : CMarkupWindow(QStringLiteral("setting.xml"), QStringLiteral("DlgSetting2")),
      CMultiLanguageLoader(QStringLiteral("DLG_SETTING")),
      config_(config ? config : &CAppConfig::Instance()),
      main_window_(main_window),
      initial_page_(page) {
  // A newer dialog replaces an older one as the instance.
  g_instance = this;
}

DlgSetting2::~DlgSetting2() {
  // The worker is joined before its context object is destroyed; destroying the context drops the
  // worker's queued call, so it cannot reach a dialog that is being torn down.
  if (association_worker_.joinable()) association_worker_.join();
  association_context_.reset();
  // Pending file-type choices are handed over only now, after the worker has stopped.
  choices_.ApplyTypeChoices();
  if (g_instance == this) g_instance = nullptr;
}

DlgSetting2* DlgSetting2::Instance() { return g_instance; }

const std::vector<QString>& DlgSetting2::AssociationTypes() {
  // Each name is also the name of its tick box, and the order here matches the order of the ticks
  // the worker produces.
  static const std::vector<QString> types = {
      QStringLiteral("jpg"), QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("bmp"),
      QStringLiteral("tiff"), QStringLiteral("ico"), QStringLiteral("webp"), QStringLiteral("tga"),
      QStringLiteral("psd"), QStringLiteral("jp2"), QStringLiteral("pcx"), QStringLiteral("raw"),
      QStringLiteral("g3"), QStringLiteral("dds"), QStringLiteral("cut"), QStringLiteral("xbm"),
      QStringLiteral("xpm"), QStringLiteral("wmf"), QStringLiteral("pfm"), QStringLiteral("pcd"),
      QStringLiteral("j2k"), QStringLiteral("hdr"), QStringLiteral("sgi"), QStringLiteral("exr")};
  return types;
}

void DlgSetting2::SetTrayMessageSenderForTesting(TrayMessageSender sender) {
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  g_tray_sender = std::move(sender);
}

void DlgSetting2::SetDefaultQueryForTesting(DefaultQuery query) {
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  g_default_query = std::move(query);
}

void DlgSetting2::SendTray(std::uint32_t type, std::int32_t value) {
  TrayMessageSender sender;
  {
    std::lock_guard<std::mutex> lock(g_hooks_lock);
    // Copied so that the hook runs without the lock held.
    sender = g_tray_sender;
  }
  if (sender) {
    sender(type, value);
    return;
  }
  // Without a tray program the notice is lost, which is what it would be anyway.
  CIPCMessageMgr::Instance().Send(CIPCMessageMgr::MakeFlagMessage(type, value));
}

void DlgSetting2::SaveAndTellTray(std::uint32_t type, std::int32_t value) {
  // Saved before the tray program is told, so the section already holds the new value when the
  // notice is sent.
  config_->Save();
  SendTray(type, value);
  // The tray program may have written the section too; what it holds now is what is shown next.
  config_->Load();
}

void DlgSetting2::ShowPage() {
  // A page outside kHabitPage to kLockScreenPage opens the first page.
  const int page = initial_page_ >= kHabitPage && initial_page_ <= kLockScreenPage ? initial_page_ : kHabitPage;
  SelectItem(QStringLiteral("page_list"), page);
}

void DlgSetting2::Init() {
  // Until this is cleared, Notify ignores the select notifications raised while the controls are
  // filled.
  initialising_ = true;
  config_->Load();
  auto* tabs = qobject_cast<QTabWidget*>(FindControl(QStringLiteral("pages")));
  if (tabs) {
    // The page list takes the place of the tabs, so the tab bar is hidden.
    tabs->tabBar()->hide();
    tabs->setStyleSheet(QStringLiteral("QTabWidget::pane { border: none; top: 0; }"));
  }
  if (auto* list = qobject_cast<QListWidget*>(FindControl(QStringLiteral("page_list")))) {
    // A page list keeps its choice where the pointer leaves it, unlike a menu.
    list->setMouseTracking(false);
    list->viewport()->setMouseTracking(false);
    list->setItemDelegate(new CPageListDelegate(list));
    // The arrow keys turn the pages too.
    if (tabs) QObject::connect(list, &QListWidget::currentRowChanged, tabs, &QTabWidget::setCurrentIndex);
  }
  SetTexts();
  SetStates();
  hot_key_ = config_->ReadSnipToolHotkey();
  hot_key_text_ = hotkey::HotKeyText(hot_key_);
  FillLockScreenPage();
  // The button stands in for the system's default-programs page, which the desktop always has here.
  SetVisible(QStringLiteral("sys_panel"), system_info::IsWindows10OrLater());
  // The filter lets a click on the window take focus away from the hot-key field (see
  // eventFilter).
  if (QWidget* w = GetWindow()) w->installEventFilter(this);
  initialising_ = false;
  ShowPage();
}

void DlgSetting2::SetTexts() {
  // A numbered language string, or the fallback when that string is empty.
  auto text = [this](int number, const QString& fallback) {
    const QString s = GetString(number);
    return s.isEmpty() ? fallback : s;
  };
  using ui_toolkit::CListEntry;
  std::vector<CListEntry> entries(5);
  const QString names[] = {QStringLiteral("habit"), QStringLiteral("routine"), QStringLiteral("fileassoc"),
                           QStringLiteral("shotscreen"), QStringLiteral("lockscreen")};
  const QString captions[] = {text(2, QStringLiteral("Viewing")), text(1, QStringLiteral("Routine")),
                              text(3, QStringLiteral("File types")),
                              Caption(QStringLiteral("shotscreen"), QStringLiteral("截图功能")),
                              Caption(QStringLiteral("lockscreen"), QStringLiteral("锁屏设置"))};
  for (int i = 0; i < 5; ++i) {
    entries[i].name = names[i];
    entries[i].caption = captions[i];
  }
  // The rows map one to one onto the tab indices through the connection made in Init.
  SetListEntries(QStringLiteral("page_list"), entries);

  const std::pair<const char*, int> numbered[] = {
      {"roller", 100},  {"dbclick", 103},     {"gps", 106},           {"max_multiple", 109},
      {"turnpage", 101}, {"scale", 102},      {"double", 104},        {"origin", 105},
      {"loop", 110},    {"rotate_save", 113}, {"ignore_icc", 114},    {"tencent", 107},
      {"google", 108},  {"hard_speed_up", 10}, {"quick_indexes", 21}, {"sys_panel", 115}};
  for (const auto& [name, number] : numbered) {
    const QString control = QString::fromLatin1(name);
    // A control without a language string keeps the text its markup gave it.
    SetText(control, text(number, GetText(control)));
  }
  SetText(QStringLiteral("num_multiple"), QString::number(config_->max_zoom_ratio));
  SetText(QStringLiteral("edt_quality"), QString::number(config_->save_jpeg_quality));
  // Digits only, three at most: letters, signs and longer numbers cannot be typed or pasted.
  for (const QString& field : {QStringLiteral("num_multiple"), QStringLiteral("edt_quality")}) {
    if (auto* edit = qobject_cast<QLineEdit*>(FindControl(field))) {
      edit->setMaxLength(3);
      // The validator accepts an empty field; OnTextChanged turns that into the default value.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), edit));
      edit->setAlignment(Qt::AlignCenter);
    }
  }
}

void DlgSetting2::SetStates() {
  const CAppConfig& c = *config_;
  // 99 (not chosen yet) shows neither wheel option selected.
  SetSelected(QStringLiteral("turnpage"), c.mouse_wheel_action == 0);
  SetSelected(QStringLiteral("scale"), c.mouse_wheel_action == 1);
  SetSelected(QStringLiteral("double"), c.double_click_action == 0);
  SetSelected(QStringLiteral("origin"), c.double_click_action == 1);
  SetSelected(QStringLiteral("loop"), c.view_folder_loop != 0);
  SetSelected(QStringLiteral("rotate_save"), c.rotate_auto_save != 0);
  SetSelected(QStringLiteral("ignore_icc"), c.ignore_embedded_icc != 0);
  SetSelected(QStringLiteral("tencent"), c.gps_map_vendor == 0);
  SetSelected(QStringLiteral("google"), c.gps_map_vendor == 1);
  SetSelected(QStringLiteral("quick_indexes"), c.quick_index != 0);
  SetSelected(QStringLiteral("confirm_del"), c.show_delete_confirm != 0);
  SetSelected(QStringLiteral("long_graph"), c.long_image_mode != 0);
  SetSelected(QStringLiteral("hard_speed_up"), c.hardware_zoom != 0);
  SetSelected(QStringLiteral("only_one_wnd"), c.only_one_instance != 0);
  SetSelected(QStringLiteral("cls_exit_service"), c.completely_exit != 0);
}

void DlgSetting2::FillLockScreenPage() {
  for (const QString& name : kLockControls)
    if (!FindControl(name)) return;
  const CAppConfig& c = *config_;
  // Any value other than 1 selects "no".
  SetSelected(c.lockscreen_enable == 1 ? QStringLiteral("lockscreen_yes") : QStringLiteral("lockscreen_no"), true);
  QString time_option = QStringLiteral("minutes_3");
  if (c.lockscreen_user_changed_time) {
    // The division truncates, so 900 and 930 seconds both select minutes_15; 180 seconds, or a
    // time the user never changed, leaves minutes_3.
    switch (c.lockscreen_time / 60) {
      case 1: time_option = QStringLiteral("minutes_1"); break;
      case 10: time_option = QStringLiteral("minutes_10"); break;
      case 15: time_option = QStringLiteral("minutes_15"); break;
      case 30: time_option = QStringLiteral("minutes_30"); break;
      default: break;
    }
  }
  SetSelected(time_option, true);
  // Whole minutes of the default time: 300 seconds shows as 5, and 90 seconds as 1.
  const int minutes = c.lockscreen_default_opt_time / 60;
  SetText(QStringLiteral("minutes_3"), Caption(QStringLiteral("minutes_format"), QStringLiteral("%1分钟")).arg(minutes));
  if (FindControl(QStringLiteral("locktip"))) {
    SetText(QStringLiteral("locktip"),
            Caption(QStringLiteral("locktip_format"), QStringLiteral("锁屏倒计时进入时间（默认第%1分钟）")).arg(minutes));
  }
}

void DlgSetting2::FillAssociationPage() {
  // Filled once per dialog, on the first visit to its page.
  if (association_filled_) return;
  association_filled_ = true;
  std::vector<QString> types;
  for (const QString& name : AssociationTypes()) {
    // Each type is asked for by its box's lower-cased caption, or by the control name when the
    // caption is empty.
    const QString text = GetText(name).toLower();
    types.push_back(text.isEmpty() ? name : text);
  }
  DefaultQuery query;
  {
    std::lock_guard<std::mutex> lock(g_hooks_lock);
    query = g_default_query;
  }
  // Without a test hook, the desktop is asked through default_viewer::IsDefaultFor.
  if (!query) query = &default_viewer::IsDefaultFor;
  // Asking the desktop takes a moment per type; the page shows at once and the ticks follow.
  association_context_ = std::make_unique<QObject>();
  QObject* context = association_context_.get();
  // The lambda works on its own copies of the types and the query, touches no control and only
  // posts its result.
  association_worker_ = std::thread([this, context, types, query] {
    std::vector<char> ticks;
    for (const QString& type : types) ticks.push_back(query(type) ? 1 : 0);
    // Queued to context, which was created on the dialog's thread, so ApplyDefaultTicks runs
    // there; if context is destroyed first, the call is dropped.
    QMetaObject::invokeMethod(context, [this, ticks] { ApplyDefaultTicks(ticks); }, Qt::QueuedConnection);
  });
}

void DlgSetting2::ApplyDefaultTicks(const std::vector<char>& ticks) {
  // The worker's last step was the post, so this join returns promptly and leaves nothing for the
  // destructor to wait on.
  if (association_worker_.joinable()) association_worker_.join();
  const bool was = initialising_;
  // Ticks set here are not user choices, so select notifications are muted; the earlier value is
  // restored rather than cleared.
  initialising_ = true;
  const std::vector<QString>& names = AssociationTypes();
  for (size_t i = 0; i < names.size() && i < ticks.size(); ++i) {
    // A box the user has already changed keeps the user's choice.
    const QString ext = GetText(names[i]).toLower();
    // Looked up by the same lower-cased caption that OnSelectChanged records, as UTF-16.
    if (choices_.pending().count(ext.toStdU16String())) continue;
    SetSelected(names[i], ticks[i] != 0);
  }
  initialising_ = was;
  association_ready_ = true;
}

void DlgSetting2::ShowHotKeyField(bool show) {
  QWidget* place = FindControl(QStringLiteral("edt_keys"));
  if (!place) return;
  // The field is built once, on the placeholder "edt_keys", and afterwards is only shown or
  // hidden.
  if (show && !hot_key_field_) {
    auto* field = new CHotKeyField(place);
    QFont font = ui_toolkit::MarkupFont();
    font.setPixelSize(14);
    field->setFont(font);
    field->setObjectName(QStringLiteral("hot_key_field"));
    field->setGeometry(place->rect());
    field->SetPrompts(Caption(QStringLiteral("hotkey_prompt"), QStringLiteral("请按键盘进行设置")),
                      Caption(QStringLiteral("hotkey_idle"), QStringLiteral("点击设置")));
    field->SetValue(hot_key_);
    // The placeholder is watched so that the field can follow its size (see eventFilter).
    place->installEventFilter(this);
    QObject::connect(field, &CHotKeyField::HotKeyCaptured, field, [this](int value) {
      SetHotKey(value);
      // Focus returns to the window once a key has been captured.
      if (QWidget* w = GetWindow()) w->setFocus();
    });
    // Tab reaches the field just before the reset button.
    if (QWidget* reset = FindControl(QStringLiteral("reset"))) {
      QWidget* before = reset->previousInFocusChain();
      QWidget::setTabOrder(before, field);
      QWidget::setTabOrder(field, reset);
    }
    hot_key_field_ = field;
  }
  if (hot_key_field_) hot_key_field_->setVisible(show);
}

void DlgSetting2::SetHotKey(int value) {
  // The tray program is told before the value is stored here.
  SendTray(kIPCHotKey, value);
  hot_key_ = value;
  hot_key_text_ = hotkey::HotKeyText(value);
  if (hot_key_field_) hot_key_field_->SetValue(value);
}

bool DlgSetting2::eventFilter(QObject* watched, QEvent* event) {
  // A click on the window while the field has focus moves focus to the window.
  if (event->type() == QEvent::MouseButtonPress && watched == GetWindow() && hot_key_field_ &&
      hot_key_field_->hasFocus()) {
    GetWindow()->setFocus();
  } else if (event->type() == QEvent::Resize && hot_key_field_ && watched == hot_key_field_->parentWidget()) {
    // Keeps the field covering its placeholder whenever the placeholder is resized.
    hot_key_field_->setGeometry(hot_key_field_->parentWidget()->rect());
  }
  // Every event still goes on to the base filter, so none is swallowed here.
  return CMarkupWindow::eventFilter(watched, event);
}

void DlgSetting2::ShowStoredNumber(const QString& field) {
  // After editing, the field shows what was stored, so a clamped or emptied value is not hidden.
  const int value = field == QLatin1String("num_multiple") ? config_->max_zoom_ratio : config_->save_jpeg_quality;
  // E.g. a zoom typed as "3" was stored as 4, and the field shows 4 once it loses focus.
  if (GetText(field) != QString::number(value)) SetText(field, QString::number(value));
}

void DlgSetting2::OnTextChanged(const QString& sender) {
  if (sender == QLatin1String("num_multiple")) {
    // Stored on every keystroke: an empty field stores 8, and "50" stores 32.
    config_->max_zoom_ratio = ClampZoom(LeadingNumber(GetText(sender), 8));
  } else if (sender == QLatin1String("edt_quality")) {
    // An empty quality field stores 80, and "0" stores 0.
    config_->save_jpeg_quality = ClampQuality(LeadingNumber(GetText(sender), 80));
  }
}

void DlgSetting2::OnSelectChanged(const QString& sender) {
  CAppConfig& c = *config_;
  const bool selected = IsSelected(sender);
  const int flag = selected ? 1 : 0;
  if (sender == QLatin1String("turnpage") || sender == QLatin1String("scale")) {
    // Only the newly selected radio button sets the action; the notice for the one that was
    // deselected leaves it as it is.
    if (selected) c.mouse_wheel_action = sender == QLatin1String("scale") ? 1 : 0;
    // A choice made here also answers the wheel question, so the next load keeps it.
    c.show_wheel_favorite = c.mouse_wheel_action == 99 ? 1 : 0;
  } else if (sender == QLatin1String("double") || sender == QLatin1String("origin")) {
    if (selected) {
      c.double_click_action = sender == QLatin1String("origin") ? 1 : 0;
      // redisplay_ makes Run call rebuild_view after the dialog closes.
      redisplay_ = 1;
    }
  } else if (sender == QLatin1String("loop")) {
    c.view_folder_loop = flag;
    redisplay_ = 1;
  } else if (sender == QLatin1String("rotate_save")) {
    c.rotate_auto_save = flag;
  } else if (sender == QLatin1String("ignore_icc")) {
    c.ignore_embedded_icc = flag;
    redisplay_ = 1;
  } else if (sender == QLatin1String("tencent") || sender == QLatin1String("google")) {
    if (selected) c.gps_map_vendor = sender == QLatin1String("google") ? 1 : 0;
  } else if (sender == QLatin1String("quick_indexes")) {
    c.quick_index = flag;
    // The new flag goes to the main window as lParam.
    if (main_window_) PostMessageW(main_window_, kQuickIndexMessage, 0, flag);
  } else if (sender == QLatin1String("confirm_del")) {
    c.show_delete_confirm = flag;
  } else if (sender == QLatin1String("long_graph")) {
    c.long_image_mode = flag;
    redisplay_ = 1;
  } else if (sender == QLatin1String("hard_speed_up")) {
    c.hardware_zoom = flag;
    redisplay_ = 1;
  } else if (sender == QLatin1String("only_one_wnd")) {
    c.only_one_instance = flag;
    // The single-window hook sees the new state before the configuration is saved.
    std::function<void(bool)> hook;
    {
      std::lock_guard<std::mutex> lock(g_hooks_lock);
      hook = g_single_window_hook;
    }
    if (hook) hook(selected);
    c.Save();
  } else if (sender == QLatin1String("cls_exit_service")) {
    c.completely_exit = flag;
    c.Save();
  } else if (sender == QLatin1String("lockscreen_yes") || sender == QLatin1String("lockscreen_no")) {
    // A notice for the option being deselected is ignored.
    if (!selected) return;
    c.lockscreen_enable = sender == QLatin1String("lockscreen_yes") ? 1 : 0;
    SaveAndTellTray(kIPCLockScreen, c.lockscreen_enable);
  } else if (sender.contains(QLatin1String("minutes_"))) {
    if (!selected) return;
    // E.g. minutes_10 stores 600, while minutes_3 stores the configured default time.
    c.lockscreen_time = LockTimeOf(sender, c.lockscreen_default_opt_time);
    c.lockscreen_user_changed_time = 1;
    SaveAndTellTray(kIPCLockScreenTime, c.lockscreen_time);
  } else if (sender == QLatin1String("all")) {
    // Ticks every file-type box, or clears every one.
    for (const QString& name : AssociationTypes()) SetSelected(name, selected);
  } else {
    const std::vector<QString>& types = AssociationTypes();
    // Names that are not file-type boxes are ignored.
    if (std::find(types.begin(), types.end(), sender) == types.end()) return;
    const QString text = GetText(sender).toLower();
    // Recorded under the box's lower-cased caption; ApplyDefaultTicks checks this so that the
    // desktop's answer does not override the user's choice.
    choices_.RecordTypeChoice(text.isEmpty() ? sender : text, selected);
  }
}

void DlgSetting2::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    Init();
  } else if (name == QLatin1String(ui_toolkit::kClick)) {
    // The close button ends the dialog with 0.
    if (sender == QLatin1String("cls")) EndModal(0);
    else if (sender == QLatin1String("reset")) SetHotKey(kDefaultHotKey);
    else if (sender == QLatin1String("sys_panel")) default_apps_panel::Open();
  } else if (name == QLatin1String(ui_toolkit::kItemSelect)) {
    if (sender == QLatin1String("page_list")) {
      if (auto* tabs = qobject_cast<QTabWidget*>(FindControl(QStringLiteral("pages"))))
        tabs->setCurrentIndex(NotifyIndex());
    }
  } else if (name == QLatin1String(ui_toolkit::kTabSelect)) {
    if (sender == QLatin1String("pages")) {
      // The file-type page is filled on its first selection.
      if (NotifyIndex() == kAssociationPage) FillAssociationPage();
      // The hot-key field is created on the first visit to its page and hidden whenever any other
      // page is shown.
      ShowHotKeyField(NotifyIndex() == kHotKeyPage);
    }
  } else if (name == QLatin1String(ui_toolkit::kSelectChanged)) {
    // Muted while Init or ApplyDefaultTicks is setting controls.
    if (!initialising_) OnSelectChanged(sender);
  } else if (name == QLatin1String(ui_toolkit::kTextChanged)) {
    OnTextChanged(sender);
  } else if (name == QLatin1String(ui_toolkit::kKillFocus)) {
    if (sender == QLatin1String("num_multiple") || sender == QLatin1String("edt_quality")) ShowStoredNumber(sender);
  }
}

namespace settings_dialog {

bool Run(QWidget* owner, HWND main_window, int page, const std::function<void()>& rebuild_view) {
  // An open dialog is never replaced; the call returns false without running a second one.
  if (DlgSetting2* open = DlgSetting2::Instance()) {
    // Only the lock-screen request moves an open dialog; the settings command leaves it as it is.
    if (page == DlgSetting2::kLockScreenPage) {
      open->SetInitialPage(page);
      open->ShowPage();
      if (QWidget* w = open->GetWindow()) {
        w->raise();
        w->activateWindow();
      }
    }
    return false;
  }
  // Modal on this stack; no configuration is passed, so the dialog uses the process's own.
  DlgSetting2 dialog(page, main_window);
  dialog.DoModal(owner);
  const bool redisplay = dialog.NeedsRedisplay();
  // rebuild_view runs only when some change asked for a redisplay.
  if (redisplay && rebuild_view) rebuild_view();
  return redisplay;
}

void SetSingleWindowHook(std::function<void(bool on)> hook) {
  // Replaced under the same lock that OnSelectChanged holds while it copies the hook.
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  g_single_window_hook = std::move(hook);
}

}  // namespace settings_dialog
