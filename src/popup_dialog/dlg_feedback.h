#pragma once
// The feedback form: a problem description, an e-mail address and a mobile number, checked on
// "commit" and sent as a multipart HTTP form to the feedback service on a thread of its own.
// Closing the form ends a send still running. The time of every attempt is kept as "fbdata".
#include "basic_lib/win_types.h"
#include "ui_toolkit/markup_window.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CAppConfig;
class QThread;

// Posted by the sender to the form's window (wParam: which send): the send failed (the error
// text is shown).
constexpr UINT WM_FEEDBACK_SEND_FAILED = 3045;
// Posted by the sender to the form's window: the service took the report.
constexpr UINT WM_FEEDBACK_SENT = 3046;
// Posted to the main window when the form closes: the main window releases it.
constexpr UINT WM_CLOSE_FEEDBACK_DLG = WM_APP + 0x204;

namespace feedback {

// The form's fields in the order they are sent, UTF-8.
using Fields = std::vector<std::pair<QByteArray, QByteArray>>;

// The service's address when the configuration names none ("feedback_url" of section "app").
QString DefaultServiceUrl();
// The address from the configuration file, else the default. Only http and https addresses are
// used; any other gives an empty URL (the send then fails).
QUrl ServiceUrl(const QString& config_file);

// The description is valid when it is not the placeholder and not blank.
bool IsValidContent(const QString& text, bool placeholder_shown);
// Not empty and with an "@".
bool IsValidEmail(const QString& text);
// Trimmed: eleven digits, the first 1, the second one of 3 to 8.
bool IsValidPhone(const QString& text);

// The per-user file that stands for the registry, and the section of the program's values.
QString RegistryFile();
inline constexpr const char* kRegistrySection = "Software\\Vistra";
// "fbdata" = the local time now as "YYYY-MM-DD hh:mm:ss"; false when it could not be written.
bool WriteAttemptTime();

// The operating system's name and version as the form reports it.
QString SystemVersion();

}  // namespace feedback

class CFeedbackDlg : public CMarkupWindow {
 public:
  // config: where the service address is read; main_window is told when the form closes.
  explicit CFeedbackDlg(const CAppConfig* config = nullptr, HWND main_window = 0);
  ~CFeedbackDlg() override;

  // How long the service may take to answer; a silent one fails after this.
  void SetTransferTimeout(int milliseconds) { timeout_ms_ = milliseconds; }
  void SetServiceUrl(const QUrl& url) { url_ = url; }
  const QUrl& ServiceUrl() const { return url_; }

  bool IsSending() const { return sender_ != nullptr; }
  // true while the description is empty and shows the placeholder instead.
  bool PlaceholderShown() const { return placeholder_; }
  const QString& ErrorText() const { return error_text_; }
  // The description as the user wrote it (the placeholder counts as nothing).
  QString ContentText() const;
  void SetContentText(const QString& text);
  // The fields a commit sends now.
  feedback::Fields FormFields() const;

  void Close() override;

  // Shared by the form and its sender thread: whether the thread may still be woken.
  struct SendControl {
    std::mutex lock;
    bool running = true;
  };

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  void OnInit();
  void OnCommit();
  void StartSending();
  // Ends a running send and waits for its thread.
  void StopSending();
  // send_id: the send the outcome belongs to (wParam of the sender's message).
  void OnSendFinished(WPARAM send_id, bool ok);
  void CloseForm(int result);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  const CAppConfig* config_;
  HWND main_window_;
  HWND handle_ = 0;
  QUrl url_;
  int timeout_ms_ = 20000;
  bool placeholder_ = false;
  QString error_text_;
  std::unique_ptr<QThread> sender_;
  std::shared_ptr<SendControl> control_;
  WPARAM send_id_ = 0;
};
