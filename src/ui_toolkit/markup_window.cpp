/*
 * Builds markup windows at run time. Create reads a layout from the resource archive, and
 * CMarkupLoader turns its top widget into a CMarkupHost. The look, the language strings and the
 * event wiring are then applied to every named child. Control signals, focus changes and Enter on
 * lists become SendNotify calls that reach the virtual Notify with the sender's name, and
 * notify_index_ holds the entry or page index for the length of one delivery. CMarkupHost routes
 * Escape, system close requests and caption drags back to its owner, and ending_ tells its
 * closeEvent that a close comes from EndModal. List entries keep their parts as item data under
 * the EntryRole roles, which CListEntryDelegate reads to paint and size them.
 */
#include "ui_toolkit/markup_window.h"

#include "app/language.h"
#include "app/log/my_log.h"
#include "ui_toolkit/markup_style.h"
#include "ui_toolkit/res_archive.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QUiLoader>
#include <QWindow>

using ui_toolkit::CListEntry;

namespace {

// Roles of a list entry's parts.
enum EntryRole {
  // Roles start above Qt::UserRole so they never collide with Qt's own roles. Each later role is
  // the next integer.
  kRoleName = Qt::UserRole + 1,
  kRoleChecked,
  kRoleSeparator,
  kRoleHint,
  kRoleIconFile,
  kRoleIconSource,
  kRoleIconDest,
  kRoleHeight,
};

// Used when neither the entry's kRoleHeight nor the list's entryHeight property gives a positive
// height.
constexpr int kDefaultEntryHeight = 32;
// Dynamic property that SetListEntryHeight sets on a QListWidget; the delegate reads it through
// its parent(), which is the list.
constexpr char kEntryHeightProperty[] = "entryHeight";
// The top band of a frameless window that moves it when dragged.
constexpr int kCaptionHeight = 40;

// Draws list entries: hover plate, tick, icon cell, caption and hint.
class CListEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Parts are laid out left to right: tick or icon, then caption. The hint is taken off the right
  // end first, so the caption gets whatever width remains between left and right.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    p->save();
    // A separator is only a grey rule across the centre, inset 12 px on each side, and returns
    // before any other part is drawn.
    if (index.data(kRoleSeparator).toBool()) {
      p->setPen(QColor(0xE6, 0xE6, 0xE6));
      const int y = r.center().y();
      p->drawLine(r.left() + 12, y, r.right() - 12, y);
      p->restore();
      return;
    }
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    // Only enabled entries light up, whether hovered or selected, so disabled ones never show the
    // plate.
    const bool hot = enabled && (option.state & (QStyle::State_MouseOver | QStyle::State_Selected));
    if (hot) {
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(Qt::NoPen);
      p->setBrush(ui_toolkit::kHoverPlate);
      p->drawRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 4, 4);
    }
    // Hot entries use the darker text colour; disabled ones keep their colour at 38% alpha.
    QColor text = hot ? QColor(0x20, 0x21, 0x24) : ui_toolkit::kGlyph;
    if (!enabled) text.setAlphaF(0.38);
    int left = r.left() + 12;
    const QString file = index.data(kRoleIconFile).toString();
    const QRect dest = index.data(kRoleIconDest).toRect();
    // Example: for an entry rect at (0,64,200,32) with no icon cell, the tick cell is
    // (12,72,16,16). Its right edge is 27, so the caption starts at 27+9=36.
    if (index.data(kRoleChecked).toBool()) {
      // The tick takes the icon cell when the entry has one, else a cell of its own.
      const QRect cell = !dest.isEmpty() ? dest.translated(r.topLeft())
                                         : QRect(r.left() + 12, r.center().y() - 7, 16, 16);
      left = std::max(left, cell.right() + 9);
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(ui_toolkit::kAccent, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF c = QRectF(cell).center();
      QPainterPath tick;
      tick.moveTo(c + QPointF(-5, 0));
      tick.lineTo(c + QPointF(-1.5, 3.5));
      tick.lineTo(c + QPointF(5, -4));
      p->drawPath(tick);
    }
    // A checked entry draws the tick in the icon cell instead of its icon.
    if (!file.isEmpty() && !dest.isEmpty() && !index.data(kRoleChecked).toBool()) {
      // The picture is loaded for the device's pixel ratio; 1.0 is used when there is no device.
      const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
      const QPixmap picture = ui_toolkit::LoadPicture(file, ratio);
      if (!picture.isNull()) {
        QRect src = index.data(kRoleIconSource).toRect();
        const qreal pr = picture.devicePixelRatio();
        // icon_source is in 1x pixels, so it is scaled by the pixmap's own ratio. Example:
        // (16,0,16,16) at ratio 2 addresses (32,0,32,32).
        const QRectF source = src.isEmpty() ? QRectF(picture.rect())
                                            : QRectF(src.x() * pr, src.y() * pr, src.width() * pr, src.height() * pr);
        if (!enabled) p->setOpacity(0.38);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawPixmap(QRectF(dest.translated(r.topLeft())), picture, source);
        // Opacity is reset so the disabled dimming does not spread to the caption.
        p->setOpacity(1.0);
      }
      // The caption is moved past the icon cell even when the picture failed to load, so captions
      // stay aligned.
      left = std::max(left, r.left() + dest.right() + 9);
    }
    p->setPen(text);
    p->setFont(option.font);
    const QString hint = index.data(kRoleHint).toString();
    int right = r.right() - 12;
    if (!hint.isEmpty()) {
      // Example: with a 40 px hint, the hint fills [right-40, right] and the caption ends 16 px
      // before that.
      const int w = option.fontMetrics.horizontalAdvance(hint);
      QColor hint_color = text;
      hint_color.setAlphaF(text.alphaF() * 0.7);
      p->setPen(hint_color);
      p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, hint);
      p->setPen(text);
      right -= w + 16;
    }
    // The caption is elided into the width left over. The width is clamped at 0 so that narrow
    // entries never get a negative rectangle.
    const QString caption = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          std::max(0, right - left));
    p->drawText(QRect(left, r.top(), std::max(0, right - left), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                caption);
    p->restore();
  }

  // Height precedence is the entry's own positive height, then the list's entryHeight property,
  // then 32. A separator without its own height is 9 px tall.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    int h = index.data(kRoleHeight).toInt();
    if (h <= 0) {
      const QVariant list_height = parent() ? parent()->property(kEntryHeightProperty) : QVariant();
      h = list_height.isValid() ? list_height.toInt() : kDefaultEntryHeight;
    }
    if (index.data(kRoleSeparator).toBool() && index.data(kRoleHeight).toInt() <= 0) h = 9;
    return QSize(option.rect.width(), h);
  }
};

// A chevron at the right end of drop-downs (combo boxes and buttons with role "dropdown"), which
// the style sheet's frame leaves without one. It follows its control's size and lets clicks through.
class CChevron : public QWidget {
 public:
  // Parented to the control, so it moves and hides with it. Because it is transparent for mouse
  // events, clicks land on the control beneath.
  explicit CChevron(QWidget* control) : QWidget(control) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    control->installEventFilter(this);
    Place();
  }

 protected:
  // Re-places the chevron on every resize of the control. Returning false lets the control handle
  // the event as usual.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) Place();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = ui_toolkit::kGlyph;
    // Dims like the entries do when its control is disabled.
    if (!parentWidget()->isEnabled()) color.setAlphaF(0.38);
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(rect()).center();
    QPainterPath path;
    path.moveTo(c + QPointF(-4, -2));
    path.lineTo(c + QPointF(0, 2));
    path.lineTo(c + QPointF(4, -2));
    p.drawPath(path);
  }

 private:
  // A 24 px strip ending 4 px before the control's right edge, at full height. It is raised so it
  // sits above the control's other children.
  void Place() {
    const QWidget* control = parentWidget();
    setGeometry(control->width() - 28, 0, 24, control->height());
    raise();
  }
};

}  // namespace

// The top widget of every markup window: a frameless dialog that hands close requests, Escape and
// dragging of its caption band to the owning markup window.
class CMarkupHost : public QDialog {
 public:
  explicit CMarkupHost(QWidget* parent) : QDialog(parent) {}
  // Set by Create and cleared by ~CMarkupWindow before deleting the host. While it is null, the
  // dialog behaves as a plain QDialog.
  CMarkupWindow* owner = nullptr;

 protected:
  // Escape, and anything else that rejects the dialog, goes to the owner's OnEscape instead of
  // ending the dialog directly.
  void reject() override {
    if (owner) owner->OnEscape();
    else QDialog::reject();
  }
  void closeEvent(QCloseEvent* e) override {
    // Lets the close through when there is no owner, when EndModal is running done() (ending_), or
    // when the window is already hidden. Any other close is refused and passed to the owner's
    // Close, which decides.
    if (!owner || owner->ending_ || !isVisible()) {
      QDialog::closeEvent(e);
      return;
    }
    e->ignore();
    owner->Close();
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Only a left press in the top 40 px of a non-popup starts a system move; popups are never
    // dragged.
    if (e->button() == Qt::LeftButton && e->position().y() < kCaptionHeight && windowHandle() &&
        !(windowFlags() & Qt::Popup)) {
      windowHandle()->startSystemMove();
      e->accept();
      return;
    }
    QDialog::mousePressEvent(e);
  }
  void paintEvent(QPaintEvent* e) override {
    QDialog::paintEvent(e);
    // Frameless windows draw their own 1 px border. The rect is shrunk by one so the right and
    // bottom lines fall inside the widget.
    if (windowFlags() & Qt::FramelessWindowHint) {
      QPainter p(this);
      p.setPen(ui_toolkit::kBorder);
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
};

namespace {

// Makes the layout's top widget a CMarkupHost, whatever class the layout names for it.
class CMarkupLoader : public QUiLoader {
 public:
  // The first widget requested is treated as the top widget. Because root_made_ belongs to one
  // loader, each load needs a fresh CMarkupLoader, as Create makes.
  QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override {
    if (!root_made_) {
      root_made_ = true;
      auto* host = new CMarkupHost(parent);
      host->setObjectName(name);
      return host;
    }
    return QUiLoader::createWidget(class_name, parent, name);
  }

 private:
  bool root_made_ = false;
};

}  // namespace

// Only stores the names; nothing is built until Create.
CMarkupWindow::CMarkupWindow(const QString& layout, const QString& class_name)
    : layout_(layout), class_name_(class_name) {}

// owner is cleared first so that a close or reject reached during deletion does not call back into
// this object. window_ may already be null if the host was deleted elsewhere.
CMarkupWindow::~CMarkupWindow() {
  if (window_) {
    static_cast<CMarkupHost*>(window_.data())->owner = nullptr;
    delete window_.data();
  }
}

// A second call returns true at once, so a later parent or extra_flags has no effect.
bool CMarkupWindow::Create(QWidget* parent, Qt::WindowFlags extra_flags) {
  if (window_) return true;
  QByteArray bytes;
  if (!ui_toolkit::ReadResource(layout_, &bytes)) {
    VLOG() << "layout missing from the resource archive: " << layout_ << " (" << class_name_ << ")";
    return false;
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  CMarkupLoader loader;
  // Loaded without a parent; parent and window flags are set below.
  QWidget* root = loader.load(&buffer, nullptr);
  if (!root) {
    VLOG() << "layout cannot be read: " << layout_ << " (" << class_name_ << "): " << loader.errorString();
    return false;
  }
  auto* host = static_cast<CMarkupHost*>(root);
  host->owner = this;
  host->setProperty("markupClass", class_name_);
  // A window type in extra_flags replaces Qt::Dialog, and the remaining flag bits are added.
  // Example: Qt::Popup | Qt::WindowStaysOnTopHint gives Popup | FramelessWindowHint |
  // WindowStaysOnTopHint.
  const Qt::WindowFlags type = extra_flags & Qt::WindowType_Mask;
  host->setParent(parent, (type ? type : Qt::WindowFlags(Qt::Dialog)) | Qt::FramelessWindowHint |
                              (extra_flags & ~Qt::WindowFlags(Qt::WindowType_Mask)));
  // Closing then only hides the host, so window_ stays valid and the window can be shown again.
  host->setAttribute(Qt::WA_DeleteOnClose, false);
  ui_toolkit::ApplyMarkupLook(host);
  // Must be set before ApplyLanguage, because it and SetText reach controls through window_.
  window_ = host;
  ApplyLanguage();
  // Wiring comes after ApplyLanguage, so the language texts set there send no notifications.
  for (QWidget* control : host->findChildren<QWidget*>()) Wire(control);
  // The close button gets the drawn glyph only when the layout gave it no text. Turning off
  // auto-default keeps Enter from pressing it.
  if (auto* cls = qobject_cast<QPushButton*>(host->findChild<QWidget*>(QStringLiteral("cls")))) {
    if (cls->text().isEmpty()) {
      cls->setIcon(ui_toolkit::CloseGlyph());
      cls->setIconSize(QSize(16, 16));
    }
    cls->setAutoDefault(false);
  }
  // The layout's own size, not cut down to a small screen the way adjustSize() does: a dialog
  // that does not fit is better than one whose captions are clipped.
  host->ensurePolished();
  host->resize(host->sizeHint().expandedTo(host->minimumSizeHint()).expandedTo(host->minimumSize()));
  // Sent after the window is fully built and wired, but before any show.
  SendNotify(QString::fromLatin1(ui_toolkit::kWindowInit), class_name_);
  return true;
}

bool CMarkupWindow::ShowModeless(QWidget* parent) {
  if (!Create(parent)) return false;
  ending_ = false;
  // ending_ is reset in case an earlier EndModal was interrupted.
  window_->show();
  return true;
}

int CMarkupWindow::DoModal(QWidget* parent) {
  if (!Create(parent)) return -1;
  ending_ = false;
  // Cleared so a previous run's result does not leak into this one.
  result_ = 0;
  QPointer<CMarkupWindow> self(this);
  auto* dialog = static_cast<QDialog*>(window_.data());
  const int result = dialog->exec();
  // A handler may destroy this window during exec(); in that case members are not touched.
  if (!self) return result;
  ending_ = false;
  // exec() returns the value EndModal passed to done(), and it is stored as result_.
  return result_ = result;
}

void CMarkupWindow::EndModal(int result) {
  // Recorded even when the window was never built.
  result_ = result;
  if (!window_) return;
  // ending_ is true only around done(), so the host's closeEvent lets this close through.
  ending_ = true;
  static_cast<QDialog*>(window_.data())->done(result);
  ending_ = false;
}

void CMarkupWindow::Close() {
  // When a "cls" control exists, the close becomes a click on it and Notify decides. This happens
  // whether or not the control is enabled or visible.
  QWidget* cls = FindControl(QStringLiteral("cls"));
  if (cls) {
    SendNotify(QString::fromLatin1(ui_toolkit::kClick), QStringLiteral("cls"));
    return;
  }
  EndModal(0);
}

void CMarkupWindow::OnEscape() {
  // "cancel" is tried before "cls". Only an enabled control that is not explicitly hidden counts;
  // otherwise Close handles it.
  for (const QString& name : {QStringLiteral("cancel"), QStringLiteral("cls")}) {
    QWidget* w = FindControl(name);
    if (w && w->isEnabled() && !w->isHidden()) {
      SendNotify(QString::fromLatin1(ui_toolkit::kClick), name);
      return;
    }
  }
  Close();
}

bool CMarkupWindow::IsVisible() const { return window_ && window_->isVisible(); }

QWidget* CMarkupWindow::FindControl(const QString& name) const {
  // An empty name would match any child in findChild, so it returns null instead.
  if (!window_ || name.isEmpty()) return nullptr;
  // findChild searches only descendants, so the top widget is matched by name here.
  if (window_->objectName() == name) return window_.data();
  return window_->findChild<QWidget*>(name);
}

// The first drop-down, in findChildren order, whose entryNames holds the name wins. The index must
// also be below count(), since the name list may be longer than the entries.
bool CMarkupWindow::FindEntry(const QString& name, QComboBox** combo, int* index) const {
  if (!window_) return false;
  for (QComboBox* c : window_->findChildren<QComboBox*>()) {
    const int i = c->property("entryNames").toStringList().indexOf(name);
    if (i >= 0 && i < c->count()) {
      *combo = c;
      *index = i;
      return true;
    }
  }
  return false;
}

QListWidget* CMarkupWindow::FindList(const QString& name) const {
  return qobject_cast<QListWidget*>(FindControl(name));
}

QString CMarkupWindow::GetText(const QString& name) const {
  QWidget* w = FindControl(name);
  // With no control of that name, the name is tried as a named drop-down entry.
  if (!w) {
    QComboBox* combo = nullptr;
    int index = -1;
    return FindEntry(name, &combo, &index) ? combo->itemText(index) : QString();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  // The top widget's text is its window title; any other kind of control gives an empty string.
  if (w == window_) return w->windowTitle();
  return QString();
}

void CMarkupWindow::SetText(const QString& name, const QString& text) {
  QWidget* w = FindControl(name);
  if (!w) {
    QComboBox* combo = nullptr;
    int index = -1;
    if (FindEntry(name, &combo, &index)) combo->setItemText(index, text);
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
  else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
  else if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentText(text);
  else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(text);
  else if (w == window_) w->setWindowTitle(text);
}

bool CMarkupWindow::IsSelected(const QString& name) const {
  if (auto* button = qobject_cast<QAbstractButton*>(FindControl(name))) return button->isChecked();
  return false;
}

void CMarkupWindow::SetSelected(const QString& name, bool selected) {
  if (auto* button = qobject_cast<QAbstractButton*>(FindControl(name))) {
    // setChecked emits toggled when the state changes, so a change made here also delivers
    // "selectchanged".
    if (button->isCheckable()) button->setChecked(selected);
  }
}

bool CMarkupWindow::IsEnabled(const QString& name) const {
  QWidget* w = FindControl(name);
  return w && w->isEnabled();
}

void CMarkupWindow::SetEnabled(const QString& name, bool enabled) {
  if (QWidget* w = FindControl(name)) w->setEnabled(enabled);
}

bool CMarkupWindow::IsVisible(const QString& name) const {
  QWidget* w = FindControl(name);
  // isHidden is used rather than isVisible, so a control counts as visible before its window is
  // shown.
  return w && !w->isHidden();
}

void CMarkupWindow::SetVisible(const QString& name, bool visible) {
  if (QWidget* w = FindControl(name)) w->setVisible(visible);
}

void CMarkupWindow::SelectItem(const QString& name, int index) {
  QWidget* w = FindControl(name);
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // Out-of-range indices are ignored, and no notification is sent for them.
    if (index < 0 || index >= combo->count()) return;
    combo->setCurrentIndex(index);
    SendNotify(QString::fromLatin1(ui_toolkit::kItemSelect), name, index);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    QListWidgetItem* item = list->item(index);
    // Missing, disabled and separator entries are ignored; other control kinds are ignored
    // entirely.
    if (!item || !(item->flags() & Qt::ItemIsEnabled) || item->data(kRoleSeparator).toBool()) return;
    list->setCurrentRow(index);
    SendNotify(QString::fromLatin1(ui_toolkit::kItemSelect), name, index);
  }
}

void CMarkupWindow::SetListEntries(const QString& list_name, const std::vector<CListEntry>& entries) {
  QListWidget* list = FindList(list_name);
  if (!list) return;
  // Each entry starts as a blank item and is filled through SetListEntry, so both paths map
  // entries the same way.
  list->clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    list->addItem(new QListWidgetItem);
    SetListEntry(list_name, static_cast<int>(i), entries[i]);
  }
}

void CMarkupWindow::SetListEntry(const QString& list_name, int index, const CListEntry& entry) {
  QListWidget* list = FindList(list_name);
  QListWidgetItem* item = list ? list->item(index) : nullptr;
  if (!item) return;
  item->setText(entry.caption);
  item->setData(kRoleName, entry.name);
  item->setData(kRoleChecked, entry.checked);
  item->setData(kRoleSeparator, entry.separator);
  item->setData(kRoleHint, entry.hint);
  item->setData(kRoleIconFile, entry.icon_file);
  item->setData(kRoleIconSource, entry.icon_source);
  item->setData(kRoleIconDest, entry.icon_dest);
  item->setData(kRoleHeight, entry.height);
  Qt::ItemFlags flags = Qt::ItemNeverHasChildren;
  // A separator is never enabled or selectable, whatever entry.enabled says.
  if (entry.enabled && !entry.separator) flags |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  item->setFlags(flags);
}

CListEntry CMarkupWindow::GetListEntry(const QString& list_name, int index) const {
  CListEntry entry;
  QListWidget* list = FindList(list_name);
  QListWidgetItem* item = list ? list->item(index) : nullptr;
  if (!item) return entry;
  entry.caption = item->text();
  entry.name = item->data(kRoleName).toString();
  entry.checked = item->data(kRoleChecked).toBool();
  entry.separator = item->data(kRoleSeparator).toBool();
  // A separator always reads back as disabled.
  entry.enabled = (item->flags() & Qt::ItemIsEnabled) && !entry.separator;
  entry.hint = item->data(kRoleHint).toString();
  entry.icon_file = item->data(kRoleIconFile).toString();
  entry.icon_source = item->data(kRoleIconSource).toRect();
  entry.icon_dest = item->data(kRoleIconDest).toRect();
  entry.height = item->data(kRoleHeight).toInt();
  return entry;
}

int CMarkupWindow::GetListCount(const QString& list_name) const {
  QListWidget* list = FindList(list_name);
  return list ? list->count() : 0;
}

int CMarkupWindow::GetListIndex(const QString& list_name, const QString& entry_name) const {
  QListWidget* list = FindList(list_name);
  // Unnamed entries have empty names, so an empty entry_name returns -1 rather than the first
  // unnamed entry.
  if (!list || entry_name.isEmpty()) return -1;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->data(kRoleName).toString() == entry_name) return i;
  }
  return -1;
}

void CMarkupWindow::SetListEntryHeight(const QString& list_name, int height) {
  if (QListWidget* list = FindList(list_name)) {
    list->setProperty(kEntryHeightProperty, height);
    // The layout is redone so the delegate's sizeHint is queried again. Only entries whose own
    // height is 0 change.
    list->doItemsLayout();
  }
}

void CMarkupWindow::Notify(const QString&, const QString&) {}

void CMarkupWindow::SendNotify(const QString& name, const QString& sender, int index) {
  // The previous index is saved so a nested delivery restores it. Example: a "tabselect" for page
  // 2 whose handler calls SelectItem(list, 5) sees 5 inside the nested call and 2 again after it.
  const int saved = notify_index_;
  notify_index_ = index;
  QPointer<CMarkupWindow> self(this);
  Notify(name, sender);
  // Skipped when Notify destroyed this window.
  if (self) notify_index_ = saved;
}

void CMarkupWindow::ApplyLanguage() {
  const QString title = GetLanguageString(class_name_, QStringLiteral("title"));
  if (!title.isEmpty()) window_->setWindowTitle(title);
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    const QString text = GetLanguageString(class_name_, name);
    if (!text.isEmpty()) {
      // A tab page's parent is the tab widget's internal stack, so its grandparent is the
      // QTabWidget. The page's caption goes into its tab.
      if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
        const int page = tabs->indexOf(w);
        if (page >= 0) tabs->setTabText(page, text);
      }
      SetText(name, text);
    }
    const QString tip = GetLanguageString(class_name_, name + QStringLiteral(".tip"));
    if (!tip.isEmpty()) w->setToolTip(tip);
    // Named entries of drop-downs take their texts from the same section, with the entry name as
    // the key.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      const QStringList entries = combo->property("entryNames").toStringList();
      for (int i = 0; i < entries.size() && i < combo->count(); ++i) {
        const QString entry_text = GetLanguageString(class_name_, entries[i]);
        if (!entry_text.isEmpty()) combo->setItemText(i, entry_text);
      }
    }
  }
}

void CMarkupWindow::Wire(QWidget* control) {
  const QString name = control->objectName();
  // Unnamed controls and Qt's internal qt_ widgets are never wired, so they send nothing.
  if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    if (button->property("role").toString() == QLatin1String("dropdown")) new CChevron(button);
    if (button->isCheckable()) {
      // toggled fires for both user and program changes; clicked fires only for non-checkable
      // buttons.
      connect(button, &QAbstractButton::toggled, this,
              [this, name] { SendNotify(QString::fromLatin1(ui_toolkit::kSelectChanged), name); });
    } else {
      connect(button, &QAbstractButton::clicked, this,
              [this, name] { SendNotify(QString::fromLatin1(ui_toolkit::kClick), name); });
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    connect(edit, &QLineEdit::textEdited, this,
            [this, name] { SendNotify(QString::fromLatin1(ui_toolkit::kTextChanged), name); });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    new CChevron(combo);
    // activated fires only on the user's pick, so setCurrentIndex in SelectItem does not notify
    // twice.
    connect(combo, &QComboBox::activated, this,
            [this, name](int index) { SendNotify(QString::fromLatin1(ui_toolkit::kItemSelect), name, index); });
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    // Parented to the list, so the delegate's sizeHint can read the list's entryHeight property.
    list->setItemDelegate(new CListEntryDelegate(list));
    // Mouse tracking makes itemEntered fire on hover, and the hovered enabled entry becomes
    // current, so the plate follows the mouse.
    list->setMouseTracking(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Captions are elided to the width, so no horizontal scrolling is needed. Entries may differ
    // in height, for example 9 px separators.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(false);
    connect(list, &QListWidget::itemEntered, list, [list](QListWidgetItem* item) {
      if (item->flags() & Qt::ItemIsEnabled) list->setCurrentItem(item);
    });
    // Clicks go through SelectItem, which filters out disabled entries and separators.
    connect(list, &QListWidget::itemClicked, this,
            [this, name, list](QListWidgetItem* item) { SelectItem(name, list->row(item)); });
    list->installEventFilter(this);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
    // currentChanged also fires when the page is changed by code.
    connect(tabs, &QTabWidget::currentChanged, this,
            [this, name](int index) { SendNotify(QString::fromLatin1(ui_toolkit::kTabSelect), name, index); });
  }
  if (control->focusPolicy() != Qt::NoFocus) control->installEventFilter(this);
}

bool CMarkupWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
      SendNotify(QString::fromLatin1(ui_toolkit::kSetFocus), w->objectName());
      break;
    case QEvent::FocusOut:
      SendNotify(QString::fromLatin1(ui_toolkit::kKillFocus), w->objectName());
      break;
    case QEvent::KeyPress: {
      auto* list = qobject_cast<QListWidget*>(w);
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Enter on a list picks its current entry. The key is consumed even if SelectItem ignores
      // the entry, so the dialog's default button is not pressed as well.
      if (list && (key == Qt::Key_Return || key == Qt::Key_Enter) && list->currentRow() >= 0) {
        SelectItem(w->objectName(), list->currentRow());
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}
