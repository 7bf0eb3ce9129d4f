/*
 * Validates the feedback form and sends it as a multipart POST on a worker thread. StartSending
 * copies the fields and URL into the thread. SendForm posts WM_FEEDBACK_SENT or
 * WM_FEEDBACK_SEND_FAILED with a send number to a hidden message window, whose handler drops stale
 * numbers. StopSending interrupts, wakes and joins the thread; the shared SendControl tells, under
 * its lock, whether the thread's event loop still runs. The commit button stays disabled for the
 * whole send.
 */
#include "popup_dialog/dlg_feedback.h"

#include "app/app_config.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "basic_lib/profile.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QThread>

namespace feedback {

namespace {

// The service's address is the product's own; no report goes anywhere until a packager or the
// user names it, since a made-up host could belong to anybody.
constexpr char kDefaultServiceUrl[] = "https://feedback.vistra.invalid/api/v1/feedback";

}  // namespace

QString DefaultServiceUrl() { return QString::fromLatin1(kDefaultServiceUrl); }

QUrl ServiceUrl(const QString& config_file) {
  QString text;
  if (!config_file.isEmpty()) {
    // The key is read only from a named file; a blank value falls back to the built-in address.
    text = profile::GetString(QStringLiteral("app"), QStringLiteral("feedback_url"), QString(), 2048, config_file);
  }
  if (text.trimmed().isEmpty()) text = DefaultServiceUrl();
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Anything but an absolute http or https URL with a host yields an empty URL, which SendForm
  // treats as a failed send without touching the network.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return QUrl();
  }
  return url;
}

bool IsValidContent(const QString& text, bool placeholder_shown) {
  return !placeholder_shown && !text.trimmed().isEmpty();
}

bool IsValidEmail(const QString& text) { return !text.isEmpty() && text.contains(QLatin1Char('@')); }

bool IsValidPhone(const QString& text) {
  const QString phone = text.trimmed();
  // For example, "13812345678" passes: 11 characters, a leading 1, a second digit from 3 to 8, and
  // all digits. "+8613812345678" fails on its length alone.
  if (phone.size() != 11 || phone[0] != QLatin1Char('1')) return false;
  if (!QStringLiteral("345678").contains(phone[1])) return false;
  // Digits only: a letter among them is no number the service could call.
  for (QChar c : phone) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

QString RegistryFile() { return paths::UserDataFolder() + QStringLiteral("registry.ini"); }

bool WriteAttemptTime() {
  if (!QDir().mkpath(paths::UserDataFolder())) return false;
  // Each commit attempt, valid or not, is recorded under "fbdata" as local time.
  const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return profile::WriteString(QString::fromLatin1(kRegistrySection), QStringLiteral("fbdata"), now, RegistryFile());
}

QString SystemVersion() {
  return QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

}  // namespace feedback

namespace {

// Runs on the sender thread: one POST, ended early when the thread is asked to stop. Posts the
// outcome to target unless it was stopped.
void SendForm(const feedback::Fields& fields, const QUrl& url, int timeout_ms, HWND target, WPARAM send_id,
              CFeedbackDlg::SendControl& control) {
  QThread* self = QThread::currentThread();
  bool ok = false;
  if (url.isValid() && !url.isEmpty()) {
    QNetworkAccessManager network;
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) {
      QHttpPart part;
      part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
      part.setBody(value);
      form->append(part);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeout_ms);
    QNetworkReply* reply = network.post(request, form);
    // From here the reply owns the form, so deleting the reply frees both.
    form->setParent(reply);
    // Nothing is connected to the reply: the loop looks at it after every batch of events, and the
    // form's close wakes the loop up (StopSending) to abort the transfer at once.
    QEventLoop loop;
    while (!reply->isFinished() && !self->isInterruptionRequested()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    // An interrupted transfer is aborted, which sets an error, so ok stays false.
    if (!reply->isFinished()) reply->abort();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a transfer without error and with a 2xx status counts; a redirect or a 404 fails.
    ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    delete reply;
  }
  // After an interruption nothing is posted. send_id lets the dialog tell this send's outcome from
  // a later send's.
  if (!self->isInterruptionRequested()) PostMessageW(target, ok ? WM_FEEDBACK_SENT : WM_FEEDBACK_SEND_FAILED, send_id, 0);
  // From here on the thread's event dispatcher may go: nobody wakes it any more.
  std::lock_guard<std::mutex> guard(control.lock);
  // This is cleared under the lock, so StopSending either sees running and wakes a live
  // dispatcher, or sees it cleared and leaves the dispatcher alone.
  control.running = false;
}

const QString kContent = QStringLiteral("content");

}  // namespace

CFeedbackDlg::CFeedbackDlg(const CAppConfig* config, HWND main_window)
    : CMarkupWindow(QStringLiteral("questionnaire.xml"), QStringLiteral("CFeedbackDlg")),
      config_(config),
      main_window_(main_window) {
  // Without a config, the process's configuration file names the service.
  url_ = feedback::ServiceUrl(config_ ? config_->ConfigFile() : CAppConfig::Instance().ConfigFile());
  // The hidden window receives the worker's posted outcome on the dialog's thread and routes it to
  // OnMessage.
  handle_ = CreateMessageWindow(QStringLiteral("vistra_feedback"), QString(),
                                [this](UINT message, WPARAM wparam, LPARAM lparam) { return OnMessage(message, wparam, lparam); });
}

CFeedbackDlg::~CFeedbackDlg() {
  // Stopping first joins the worker, so nothing posts to the window being destroyed.
  StopSending();
  if (handle_) DestroyWindow(handle_);
}

QString CFeedbackDlg::ContentText() const {
  // A multi-line edit is read directly; any other control is read through the markup's text.
  if (auto* edit = qobject_cast<QPlainTextEdit*>(FindControl(kContent))) return edit->toPlainText();
  return GetText(kContent);
}

void CFeedbackDlg::SetContentText(const QString& text) {
  if (auto* edit = qobject_cast<QPlainTextEdit*>(FindControl(kContent))) edit->setPlainText(text);
  else SetText(kContent, text);
  placeholder_ = ContentText().isEmpty();
}

feedback::Fields CFeedbackDlg::FormFields() const {
  // The phone is trimmed, as IsValidPhone checks it trimmed, while the email goes as typed; "type"
  // is always "4".
  return {{"suggest", ContentText().toUtf8()},
          {"email", GetText(QStringLiteral("email")).toUtf8()},
          {"phone", GetText(QStringLiteral("phone")).trimmed().toUtf8()},
          {"type", "4"},
          {"system", feedback::SystemVersion().toUtf8()}};
}

void CFeedbackDlg::OnInit() {
  // The placeholder is the edit's own grey hint: it stays readable while the edit has the focus
  // and goes with the first character typed, so it can never be taken for the user's text.
  QString placeholder = GetLanguageString(ClassName(), QStringLiteral("placeholder"));
  if (placeholder.isEmpty()) placeholder = QStringLiteral("Please describe the problem in detail.");
  if (auto* edit = qobject_cast<QPlainTextEdit*>(FindControl(kContent))) {
    edit->setPlaceholderText(placeholder);
    // The toolkit's text-change notice is raised here, so Notify's tip handling also runs for the
    // multi-line edit.
    QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this] {
      placeholder_ = ContentText().isEmpty();
      SendNotify(QString::fromLatin1(ui_toolkit::kTextChanged), kContent);
    });
  } else if (auto* line = qobject_cast<QLineEdit*>(FindControl(kContent))) {
    line->setPlaceholderText(placeholder);
  }
  placeholder_ = ContentText().isEmpty();
  // All four tips start hidden; only OnCommit and OnSendFinished show them.
  for (const char* tip : {"content_tip", "email_tip", "phone_tip", "send_tip"}) SetVisible(QString::fromLatin1(tip), false);
}

void CFeedbackDlg::OnCommit() {
  if (!feedback::WriteAttemptTime()) VLOG() << "feedback: the attempt time could not be written";
  const bool content = feedback::IsValidContent(ContentText(), placeholder_);
  const bool email = feedback::IsValidEmail(GetText(QStringLiteral("email")));
  const bool phone = feedback::IsValidPhone(GetText(QStringLiteral("phone")));
  // Every failing field shows its tip at once, not just the first one.
  SetVisible(QStringLiteral("content_tip"), !content);
  SetVisible(QStringLiteral("email_tip"), !email);
  SetVisible(QStringLiteral("phone_tip"), !phone);
  // A commit during a send is ignored, and the button is disabled then anyway.
  if (content && email && phone && !IsSending()) StartSending();
}

void CFeedbackDlg::StartSending() {
  SetVisible(QStringLiteral("send_tip"), false);
  error_text_.clear();
  SetEnabled(QStringLiteral("commit"), false);
  const feedback::Fields fields = FormFields();
  const QUrl url = url_;
  const int timeout = timeout_ms_;
  const HWND target = handle_;
  // Each send gets a new number, and OnSendFinished ignores an outcome carrying an older one.
  const WPARAM send_id = ++send_id_;
  auto control = std::make_shared<SendControl>();
  control_ = control;
  // The lambda holds only copies and the shared control block, not the dialog, so the worker reads
  // no dialog state.
  sender_.reset(QThread::create([fields, url, timeout, target, send_id, control] {
    SendForm(fields, url, timeout, target, send_id, *control);
  }));
  sender_->start();
}

void CFeedbackDlg::StopSending() {
  if (!sender_) return;
  // Interruption is requested before the wake, so the woken loop sees it and aborts the transfer.
  sender_->requestInterruption();
  {
    // The send loop waits for events; wake it while its dispatcher still exists.
    std::lock_guard<std::mutex> guard(control_->lock);
    if (control_->running) {
      if (QAbstractEventDispatcher* events = sender_->eventDispatcher()) events->wakeUp();
    }
  }
  // This blocks until SendForm has returned; a send interrupted before its post check posts
  // nothing.
  sender_->wait();
  sender_.reset();
  control_.reset();
  SetEnabled(QStringLiteral("commit"), true);
}

void CFeedbackDlg::OnSendFinished(WPARAM send_id, bool ok) {
  // send_id must match the latest send. A message from a stopped send, or one arriving after
  // StopSending, is dropped.
  if (!sender_ || send_id != send_id_) return;  // a send stopped meanwhile
  sender_->wait();
  sender_.reset();
  control_.reset();
  SetEnabled(QStringLiteral("commit"), true);
  if (ok) {
    CloseForm(1);
    return;
  }
  VLOG() << "send feedback failed";
  // A missing translation falls back to the English text.
  error_text_ = GetLanguageString(ClassName(), QStringLiteral("send_failed"));
  if (error_text_.isEmpty()) error_text_ = QStringLiteral("Sending failed, please check the network.");
  SetText(QStringLiteral("send_tip"), error_text_);
  SetVisible(QStringLiteral("send_tip"), true);
}

LRESULT CFeedbackDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_FEEDBACK_SEND_FAILED || message == WM_FEEDBACK_SENT) {
    OnSendFinished(wparam, message == WM_FEEDBACK_SENT);
    return 0;
  }
  return DefWindowProcW(handle_, message, wparam, lparam);
}

void CFeedbackDlg::CloseForm(int result) {
  StopSending();
  // The main window is told before the modal loop ends, both for a sent form (1) and for a close
  // (0).
  if (main_window_) PostMessageW(main_window_, WM_CLOSE_FEEDBACK_DLG, 0, 0);
  EndModal(result);
}

void CFeedbackDlg::Close() { CloseForm(0); }

void CFeedbackDlg::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    OnInit();
  } else if (name == QLatin1String(ui_toolkit::kClick)) {
    if (sender == QLatin1String("commit")) OnCommit();
    else if (sender == QLatin1String("cls")) CloseForm(0);
  } else if (name == QLatin1String(ui_toolkit::kTextChanged)) {
    if (sender == kContent) placeholder_ = ContentText().isEmpty();
    const QString text = sender == kContent ? ContentText() : GetText(sender);
    // Typing hides a field's tip but never shows one; only OnCommit does that. For example, typing
    // in "email" hides "email_tip".
    if ((sender == kContent || sender == QLatin1String("email") || sender == QLatin1String("phone")) && !text.isEmpty()) {
      SetVisible(sender + QStringLiteral("_tip"), false);
    }
  }
}
