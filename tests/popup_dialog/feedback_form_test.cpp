// The feedback form: its checks and hints, the attempt time kept on every commit, and the send of
// its five fields to a local HTTP server that records what arrives, answers with an error or
// stays silent; closing the form during a send ends the send.
#include "popup_dialog/dlg_feedback.h"

#include "basic_lib/message_window.h"
#include "basic_lib/profile.h"

#include "dialog_test_util.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace {

using dialog_test::DialogTest;

// The text is converted to std::string so gtest prints readable values when a comparison fails.
std::string S(const QString& s) { return s.toStdString(); }

// The data is split on every occurrence of separator, and empty pieces are kept. The result always
// has at least one element; for example, "a--b--" split on "--" gives "a", "b" and "".
std::vector<QByteArray> SplitBy(const QByteArray& data, const QByteArray& separator) {
  std::vector<QByteArray> parts;
  qsizetype from = 0;
  for (qsizetype at; (at = data.indexOf(separator, from)) >= 0; from = at + separator.size()) {
    parts.push_back(data.mid(from, at - from));
  }
  parts.push_back(data.mid(from));
  return parts;
}

// A one-request-per-connection HTTP server on 127.0.0.1 that records each complete request.
class CRecordingServer {
 public:
  // Ok answers 200 and Error500 answers 500, each then closing the connection. Silent records the
  // request but never answers and leaves the connection open.
  enum class Mode { Ok, Error500, Silent };
  // The fields keep their arrival order, each as a name with its raw bytes.
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray content_type;
    std::vector<std::pair<QByteArray, QByteArray>> fields;
  };

  // Listening on port 0 lets the system pick a free port, which Url then reads back.
  explicit CRecordingServer(Mode mode) : mode_(mode) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        // Each socket gets its own buffer, kept across readyRead calls because a request may
        // arrive in several chunks. Each call parses the whole buffer again from its start.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          Take(socket, *buffer);
        });
        // disconnected also fires after the server's own disconnectFromHost, so this counts peer
        // closes alone only in Silent mode. deleteLater defers the deletion until control is back
        // in the event loop, out of the socket's own signal.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          ++closed_by_peer;
          socket->deleteLater();
        });
      }
    });
  }
  QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/feedback").arg(server_.serverPort())); }

  std::vector<Request> requests;
  int connections = 0;
  int closed_by_peer = 0;

 private:
  // Nothing is recorded until the blank line ending the headers has arrived and the body is as
  // long as Content-Length. For example, with headers ending at offset 100 and a length of 50, at
  // least 154 bytes are needed.
  void Take(QTcpSocket* socket, const QByteArray& data) {
    const qsizetype head_end = data.indexOf("\r\n\r\n");
    if (head_end < 0) return;
    // Splitting on '\n' leaves a '\r' on each line; trimmed() removes it.
    const QList<QByteArray> lines = data.left(head_end).split('\n');
    Request r;
    // "POST /api/feedback HTTP/1.1" gives the method "POST" and the path "/api/feedback". value()
    // yields an empty array for a missing token.
    const QList<QByteArray> first = lines[0].trimmed().split(' ');
    r.method = first.value(0);
    r.path = first.value(1);
    qsizetype length = 0;
    for (const QByteArray& line : lines.mid(1)) {
      const qsizetype colon = line.indexOf(':');
      const QByteArray key = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      // Header names are lower-cased, so matching ignores their case.
      if (key == "content-length") length = value.toLongLong();
      if (key == "content-type") r.content_type = value;
    }
    if (data.size() < head_end + 4 + length) return;
    const QByteArray body = data.mid(head_end + 4, length);
    QByteArray boundary = r.content_type.mid(r.content_type.indexOf("boundary=") + 9);
    // A quoted boundary loses its surrounding quotes.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    for (const QByteArray& part : SplitBy(body, "--" + boundary)) {
      const qsizetype part_head = part.indexOf("\r\n\r\n");
      if (part_head < 0) continue;
      const QByteArray head = part.left(part_head);
      const qsizetype name_at = head.indexOf("name=\"");
      if (name_at < 0) continue;
      const QByteArray name = head.mid(name_at + 6, head.indexOf('"', name_at + 6) - name_at - 6);
      QByteArray value = part.mid(part_head + 4);
      // The CRLF that precedes the next delimiter belongs to the delimiter, not to the value.
      if (value.endsWith("\r\n")) value.chop(2);
      r.fields.emplace_back(name, value);
    }
    requests.push_back(r);
    // In Silent mode nothing is written and the socket stays open, so the client waits until it
    // gives up or aborts.
    if (mode_ == Mode::Silent) return;
    const QByteArray status = mode_ == Mode::Ok ? "200 OK" : "500 Internal Server Error";
    // The reply says Connection: close and the server then disconnects, so each connection carries
    // exactly one request.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    socket->flush();
    socket->disconnectFromHost();
  }

  Mode mode_;
  QTcpServer server_;
};

class FeedbackFormTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The stored file is removed so that FbData starts empty in every test.
    QFile::remove(feedback::RegistryFile());
  }
  // A form ready for a user, sending to url.
  std::unique_ptr<CFeedbackDlg> Form(const QUrl& url, HWND main = 0) {
    // main defaults to 0, meaning no window is told when the form closes.
    auto form = std::make_unique<CFeedbackDlg>(config_.get(), main);
    form->SetServiceUrl(url);
    EXPECT_TRUE(form->ShowModeless());
    return form;
  }
  // Content is replaced through selectAll and insertPlainText; email and phone are replaced
  // through TypeAny.
  static void Fill(CFeedbackDlg& form, const QString& content, const QString& email, const QString& phone) {
    auto* edit = qobject_cast<QPlainTextEdit*>(form.FindControl(QStringLiteral("content")));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    edit->insertPlainText(content);
    TypeAny(form, QStringLiteral("email"), email);
    TypeAny(form, QStringLiteral("phone"), phone);
  }
  // Type for text beyond ASCII, which key clicks cannot make: the edit's own insertion.
  static void TypeAny(CFeedbackDlg& form, const QString& name, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(form.FindControl(name));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
  }
  static bool Hint(CFeedbackDlg& form, const char* name) { return form.IsVisible(QString::fromLatin1(name)); }
  // The attempt time is read from the fbdata key of the feedback section, with an empty default.
  static QString FbData() {
    return profile::GetString(QString::fromLatin1(feedback::kRegistrySection), QStringLiteral("fbdata"), QString(), 64,
                              feedback::RegistryFile());
  }
};

// The cases accept eleven digits beginning 13, 14, 15 or 18, with outer spaces trimmed. They
// reject second digits 2 and 9, a leading 2, ten or twelve digits, inner spaces, letters and a
// plus sign. An e-mail needs only an "@", so "@" alone passes. Content that is only whitespace
// fails, and with the second argument true even real text fails.
TEST(FeedbackChecks, PhoneEmailAndDescriptionRules) {
  const std::pair<const char*, bool> phones[] = {
      {"13812345678", true},  {"14000000000", true},    {"18999999999", true},   {" 15912345678 ", true},
      {"12812345678", false}, {"19812345678", false},   {"23812345678", false},  {"1381234567", false},
      {"138123456789", false}, {"", false},             {"1381234567a", false},  {"13 12345678", false},
      {"+8613812345", false},
  };
  for (const auto& [phone, valid] : phones) EXPECT_EQ(feedback::IsValidPhone(QString::fromUtf8(phone)), valid) << phone;
  const std::pair<const char*, bool> emails[] = {
      {"someone@example.org", true}, {"用户@例子.中国", true}, {"@", true}, {"someone.example.org", false}, {"", false}};
  for (const auto& [email, valid] : emails) EXPECT_EQ(feedback::IsValidEmail(QString::fromUtf8(email)), valid) << email;
  EXPECT_TRUE(feedback::IsValidContent(QStringLiteral(" It crashes "), false));
  EXPECT_FALSE(feedback::IsValidContent(QStringLiteral(" \n\t "), false));
  EXPECT_FALSE(feedback::IsValidContent(QStringLiteral("text"), true));
}

TEST_F(FeedbackFormTest, ServiceAddressIsASetting) {
  const QString file = config_->ConfigFile();
  // With no feedback_url set in the config file, the default address is used.
  EXPECT_EQ(S(feedback::ServiceUrl(file).toString()), S(feedback::DefaultServiceUrl()));
  ASSERT_TRUE(profile::WriteString("app", "feedback_url", "https://reports.example.org/v2/submit", file));
  EXPECT_EQ(S(CFeedbackDlg(config_.get()).ServiceUrl().toString()), "https://reports.example.org/v2/submit");
  // Only web addresses: a file or another scheme is never posted to.
  for (const char* refused : {"file:///etc/passwd", "ftp://example.org/x", "not a url", "http://"}) {
    ASSERT_TRUE(profile::WriteString("app", "feedback_url", refused, file));
    EXPECT_TRUE(feedback::ServiceUrl(file).isEmpty()) << refused;
  }
}

// An untouched form: all three hints, nothing sent, the attempt time kept all the same.
TEST_F(FeedbackFormTest, UntouchedCommitShowsEveryHintAndSendsNothing) {
  CRecordingServer server(CRecordingServer::Mode::Ok);
  auto form = Form(server.Url());
  // Before any commit the placeholder shows, no hint is visible, and ContentText is empty even
  // though the placeholder has text.
  EXPECT_TRUE(form->PlaceholderShown());
  EXPECT_FALSE(Hint(*form, "content_tip") || Hint(*form, "email_tip") || Hint(*form, "phone_tip"));
  auto* edit = qobject_cast<QPlainTextEdit*>(form->FindControl("content"));
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->placeholderText().isEmpty());
  EXPECT_EQ(S(form->ContentText()), "");

  // Committing the untouched form shows all three hints and starts no send, yet still writes the
  // attempt time.
  Click(*form, "commit");
  EXPECT_TRUE(Hint(*form, "content_tip"));
  EXPECT_TRUE(Hint(*form, "email_tip"));
  EXPECT_TRUE(Hint(*form, "phone_tip"));
  EXPECT_FALSE(form->IsSending());
  EXPECT_FALSE(FbData().isEmpty());
  // Pumping for 200 ms gives a stray connection time to appear; connections must stay 0.
  test_env::PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(server.connections, 0);
  EXPECT_TRUE(form->IsVisible());

  // Typing into a field takes its hint away.
  Type(*form, "email", "a@b.org");
  EXPECT_FALSE(Hint(*form, "email_tip"));
  EXPECT_TRUE(Hint(*form, "phone_tip"));
  // Typing a real key into the content removes both its hint and the placeholder.
  edit->setFocus();
  QTest::keyClicks(edit, "x");
  EXPECT_FALSE(Hint(*form, "content_tip"));
  EXPECT_FALSE(form->PlaceholderShown());
  // The phone "1" is invalid, yet typing alone clears its hint; hints come back only on commit.
  Type(*form, "phone", "1");
  EXPECT_FALSE(Hint(*form, "phone_tip"));

  // One bad field among good ones: its hint alone, and still nothing sent.
  Fill(*form, "The picture turns black", "someone.example.org", "13812345678");
  // Only the email is bad here, so only its hint shows.
  Click(*form, "commit");
  EXPECT_FALSE(Hint(*form, "content_tip"));
  EXPECT_TRUE(Hint(*form, "email_tip"));
  EXPECT_FALSE(Hint(*form, "phone_tip"));
  // A second digit of 2 makes the phone invalid, which again blocks the send.
  Fill(*form, "The picture turns black", "someone@example.org", "12812345678");
  Click(*form, "commit");
  EXPECT_TRUE(Hint(*form, "phone_tip"));
  EXPECT_FALSE(form->IsSending());
  test_env::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(server.connections, 0);
}

TEST_F(FeedbackFormTest, AttemptTimeWrittenOnEveryCommit) {
  CRecordingServer server(CRecordingServer::Mode::Ok);
  auto form = Form(server.Url());
  const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
  // There are two invalid commits and then a valid one. The file is removed before each, so the
  // stored time always comes from that commit.
  for (bool valid : {false, false, true}) {
    SCOPED_TRACE(valid);
    QFile::remove(feedback::RegistryFile());
    if (valid) Fill(*form, "Slow start", "someone@example.org", "13812345678");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Click(*form, "commit");
    const QString stored = FbData();
    ASSERT_TRUE(shape.match(stored).hasMatch()) << S(stored);
    const QDateTime when = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_GE(when, before.addMSecs(-before.time().msec()));
    EXPECT_LE(when, QDateTime::currentDateTime());
  }
  // The final valid commit sends. Waiting for the form to close keeps that send from outliving the
  // test.
  ASSERT_TRUE(test_env::PumpUntil([&] { return !form->IsVisible(); }, std::chrono::milliseconds(20000)));
}

// A valid form reaches the service as one multipart POST of its five fields, and the form closes.
TEST_F(FeedbackFormTest, SendsItsFiveFields) {
  CRecordingServer server(CRecordingServer::Mode::Ok);
  std::vector<UINT> told;
  // A message window stands in for the main window and records every message it receives.
  const HWND main = CreateMessageWindow(QStringLiteral("feedback_test_main"), QString(), [&](UINT m, WPARAM, LPARAM) -> LRESULT {
    told.push_back(m);
    return 0;
  });
  auto form = Form(server.Url(), main);
  // The padded phone must arrive trimmed, as "13912345678".
  Fill(*form, "The picture turns black\nafter a rotation.", "someone@example.org", " 13912345678 ");
  Click(*form, "commit");
  EXPECT_TRUE(form->IsSending());
  EXPECT_FALSE(form->IsEnabled("commit"));  // no second send while one runs
  ASSERT_TRUE(test_env::PumpUntil([&] { return !form->IsVisible(); }, std::chrono::milliseconds(20000)));
  // A successful send closes the form with result 1.
  EXPECT_EQ(form->Result(), 1);
  EXPECT_FALSE(form->IsSending());
  ASSERT_EQ(server.requests.size(), 1u);
  const CRecordingServer::Request& r = server.requests[0];
  EXPECT_EQ(r.method.toStdString(), "POST");
  EXPECT_EQ(r.path.toStdString(), "/api/feedback");
  EXPECT_TRUE(r.content_type.startsWith("multipart/form-data; boundary=")) << r.content_type.toStdString();
  ASSERT_EQ(r.fields.size(), 5u);
  // The fields arrive in a fixed order; "type" is always "4", and "system" only needs to be
  // non-empty.
  const char* names[] = {"suggest", "email", "phone", "type", "system"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.fields[i].first.toStdString(), names[i]);
  EXPECT_EQ(r.fields[0].second.toStdString(), "The picture turns black\nafter a rotation.");
  EXPECT_EQ(r.fields[1].second.toStdString(), "someone@example.org");
  EXPECT_EQ(r.fields[2].second.toStdString(), "13912345678");
  EXPECT_EQ(r.fields[3].second.toStdString(), "4");
  EXPECT_FALSE(r.fields[4].second.isEmpty());
  // The close message can arrive after the form hides, so the test pumps until it is seen.
  ASSERT_TRUE(test_env::PumpUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told, std::vector<UINT>{WM_CLOSE_FEEDBACK_DLG});
  DestroyWindow(main);
}

// A service that fails, answers with an error, or does not answer: the failure text, the input
// kept, and the form ready to try again.
TEST_F(FeedbackFormTest, FailedSendsKeepTheInput) {
  struct Case {
    const char* what;
    CRecordingServer::Mode mode;
    bool reachable;
  } cases[] = {{"500", CRecordingServer::Mode::Error500, true},
               {"silent", CRecordingServer::Mode::Silent, true},
               {"nobody listening", CRecordingServer::Mode::Ok, false},
               {"no address", CRecordingServer::Mode::Ok, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRecordingServer server(c.mode);
    QUrl url = server.Url();
    // The probe picks a free port and is destroyed at the end of this block, so nothing listens
    // there afterwards.
    if (!c.reachable) {
      // A port that was just free: nobody answers there.
      QTcpServer probe;
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
      url.setPort(probe.serverPort());
    }
    // "no address" replaces the URL with an empty one.
    if (QByteArray(c.what) == "no address") url = QUrl();
    auto form = Form(url);
    // A 1.5 s transfer time-out lets the silent case fail quickly.
    form->SetTransferTimeout(1500);
    Fill(*form, "Zoom is stuck", "someone@example.org", "13812345678");
    Click(*form, "commit");
    ASSERT_TRUE(test_env::PumpUntil([&] { return !form->ErrorText().isEmpty(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(S(form->ErrorText()), "Sending failed, please check the network.");
    EXPECT_TRUE(Hint(*form, "send_tip"));
    EXPECT_EQ(S(form->GetText("send_tip")), S(form->ErrorText()));
    EXPECT_TRUE(form->IsVisible());
    EXPECT_FALSE(form->IsSending());
    EXPECT_TRUE(form->IsEnabled("commit"));
    EXPECT_EQ(S(form->ContentText()), "Zoom is stuck");
    EXPECT_EQ(S(form->GetText("email")), "someone@example.org");
    EXPECT_EQ(S(form->GetText("phone")), "13812345678");
    // The 500 and silent cases must record exactly one request, so a failure is not retried. The
    // unreachable cases send nothing to this server.
    if (c.mode != CRecordingServer::Mode::Ok) {
      EXPECT_EQ(server.requests.size(), 1u);
    }
  }
}

// Closing while the service keeps the request waiting ends the transfer at once.
TEST_F(FeedbackFormTest, ClosingDuringASendEndsIt) {
  CRecordingServer server(CRecordingServer::Mode::Silent);
  std::vector<UINT> told;
  const HWND main = CreateMessageWindow(QStringLiteral("feedback_test_main"), QString(), [&](UINT m, WPARAM, LPARAM) -> LRESULT {
    told.push_back(m);
    return 0;
  });
  auto form = Form(server.Url(), main);
  // A 120 s time-out means any close seen within the 20 s wait comes from the form, not from the
  // time-out.
  form->SetTransferTimeout(120000);
  Fill(*form, "Hangs on open", "someone@example.org", "13812345678");
  Click(*form, "commit");
  ASSERT_TRUE(test_env::PumpUntil([&] { return server.requests.size() == 1; }, std::chrono::milliseconds(20000)));
  EXPECT_TRUE(form->IsSending());
  // Closing stops the send before Click returns: IsSending is false right away.
  Click(*form, "cls");
  EXPECT_FALSE(form->IsSending());
  EXPECT_FALSE(form->IsVisible());
  // The connection is dropped by the form, long before the transfer's time-out.
  EXPECT_TRUE(test_env::PumpUntil([&] { return server.closed_by_peer == 1; }, std::chrono::milliseconds(20000)));
  // After 100 ms any late failure report would have shown. An empty ErrorText means the abort is
  // not reported as a failure.
  test_env::PumpFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(form->ErrorText().isEmpty());
  EXPECT_EQ(told, std::vector<UINT>{WM_CLOSE_FEEDBACK_DLG});

  // Destroying the form mid-send ends the send as well.
  auto second = Form(server.Url());
  second->SetTransferTimeout(120000);
  Fill(*second, "Hangs again", "someone@example.org", "13812345678");
  Click(*second, "commit");
  ASSERT_TRUE(test_env::PumpUntil([&] { return server.requests.size() == 2; }, std::chrono::milliseconds(20000)));
  // Destroying the form mid-send also drops the connection, taking closed_by_peer to 2.
  second.reset();
  EXPECT_TRUE(test_env::PumpUntil([&] { return server.closed_by_peer == 2; }, std::chrono::milliseconds(20000)));
  DestroyWindow(main);
}

// A description of a megabyte and e-mail addresses beyond ASCII arrive whole, as UTF-8.
TEST_F(FeedbackFormTest, LargeTextAndNonAsciiAddress) {
  CRecordingServer server(CRecordingServer::Mode::Ok);
  auto form = Form(server.Url());
  QString text;
  text.reserve(1 << 20);
  while (text.size() < (1 << 20)) text += QStringLiteral("Rotation loses the colour profile; 旋转后颜色不对。\n");
  // The text is built until it reaches at least 2^20 characters, then sent with a non-ASCII
  // address.
  Fill(*form, text, QStringLiteral("用户@例子.中国"), QStringLiteral("15012345678"));
  Click(*form, "commit");
  ASSERT_TRUE(test_env::PumpUntil([&] { return !form->IsVisible(); }, std::chrono::milliseconds(30000)));
  ASSERT_EQ(server.requests.size(), 1u);
  ASSERT_EQ(server.requests[0].fields.size(), 5u);
  // The bytes are compared after UTF-8 encoding. EXPECT_TRUE rather than EXPECT_EQ keeps a failure
  // from printing a megabyte.
  EXPECT_TRUE(server.requests[0].fields[0].second == text.toUtf8());
  EXPECT_EQ(server.requests[0].fields[1].second, QStringLiteral("用户@例子.中国").toUtf8());
}

// Both languages at the screen's pixel ratio, fresh and with every hint and the failure text.
TEST_F(FeedbackFormTest, DialogScreenshotInBothLanguages) {
  const qreal ratio = qApp->devicePixelRatio();
  const QString suffix = ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
  for (const char* lang : {"en", "cn_simp"}) {
    SCOPED_TRACE(lang);
    SetCurrentLanguageFile(QString::fromLatin1(lang) + QStringLiteral(".ini"));
    for (const char* state : {"fresh", "hints", "failed"}) {
      // An empty URL lets the "failed" state fail without any network.
      auto form = Form(QUrl());
      form->GetWindow()->activateWindow();
      ASSERT_TRUE(test_env::PumpUntil([&] { return form->GetWindow()->isVisible(); }));
      // In the "hints" state the empty form is committed, so all three hints show.
      if (QByteArray(state) == "hints") Click(*form, "commit");
      if (QByteArray(state) == "failed") {
        Fill(*form, "Colours look pale after saving as PNG.", "someone@example.org", "13812345678");
        Click(*form, "commit");
        ASSERT_TRUE(test_env::PumpUntil([&] { return !form->ErrorText().isEmpty(); }));
      }
      QWidget* w = form->GetWindow();
      // adjustSize lets the window grow to fit the hints and failure text now shown, before the
      // bounds are checked.
      w->adjustSize();
      test_env::PumpFor(std::chrono::milliseconds(20));
      // This repeats CheckLayout's containment and label checks, but without its button check.
      for (QWidget* child : w->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->objectName().isEmpty() || child->objectName().startsWith("qt_")) continue;
        const QRect r(child->mapTo(w, QPoint(0, 0)), child->size());
        EXPECT_TRUE(w->rect().contains(r)) << S(child->objectName());
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->wordWrap() && !label->text().isEmpty()) {
          EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << S(child->objectName());
        }
      }
      const QImage image = test_env::RenderAt(*w, ratio, Qt::magenta);
      EXPECT_TRUE(test_env::SaveScreenshot(
          image, QStringLiteral("feedback_%1_%2%3").arg(QString::fromLatin1(state), QString::fromLatin1(lang), suffix)));
    }
  }
}

}  // namespace
