#include "basic_lib/local_ipc.h"

#include "basic_lib/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace local_ipc {
namespace {

// A client that stops half-way through a frame, or never sends one, is dropped after this long.
constexpr int kIdleTimeoutMs = 10000;
constexpr int kMaxConnections = 64;
constexpr int kFlushTimeoutMs = 2000;
// Connecting to a live socket is immediate; this only bounds a peer whose backlog is full.
constexpr int kConnectProbeTimeoutMs = 1000;
constexpr qsizetype kMaxEncodedNameLength = 40;
// sun_path holds 108 bytes with the terminating zero.
constexpr qsizetype kMaxSocketPath = 107;
// Keeps a title answer (UTF-8, at most 3 bytes per UTF-16 unit) well under kMaxAnswerBytes.
constexpr qsizetype kMaxTitleLength = 16384;
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

const QLatin1String kNamedKind("w");
const QLatin1String kMainKind("m");

std::atomic<unsigned> g_serial{0};

qint64 OwnPid() { return QCoreApplication::applicationPid(); }

// Keeps file names readable, unambiguous ('@' separates the parts) and short enough for a socket path.
QString EncodeName(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  QString out;
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.' ||
                       u == '_' || u == '-';
    if (plain)
      out += QLatin1Char(c);
    else
      out += QLatin1Char('%') + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
  }
  if (out.size() > kMaxEncodedNameLength) {
    const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().left(20);
    out = out.left(19) + QLatin1Char('~') + QString::fromLatin1(hash);
  }
  return out;
}

QString Prefix(QLatin1String kind, const QString& name) {
  return kind + QLatin1Char('@') + EncodeName(name) + QLatin1Char('@');
}

struct Candidate {
  QString id;
  qint64 pid = 0;
};

// Sockets of that prefix, newest first. Read with readdir and one lstat a match: a folder with
// hundreds of sockets left by crashed programs must not cost a stat of each, nor a sort by QDir
// (which turns every time it compares into local time, a look at /etc/localtime each).
QList<Candidate> ListCandidates(const QString& prefix) {
  QList<Candidate> out;
  const QString folder = paths::RuntimeFolder();
  if (folder.isEmpty()) return out;
  const QByteArray native_prefix = QFile::encodeName(prefix);
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return out;
  struct Found {
    Candidate candidate;
    timespec modified;
  };
  std::vector<Found> found;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, native_prefix.constData(), std::size_t(native_prefix.size())) != 0) continue;
    const QString file = QFile::decodeName(entry->d_name);
    const QStringList rest = file.mid(prefix.size()).split(QLatin1Char('@'));
    bool pid_ok = false;
    bool serial_ok = false;
    if (rest.size() != 2) continue;
    const qint64 pid = rest[0].toLongLong(&pid_ok);
    rest[1].toUInt(&serial_ok);
    struct stat st {};
    if (!pid_ok || !serial_ok || pid <= 0) continue;
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + file).constData(), &st) != 0) continue;
    found.push_back({{file, pid}, st.st_mtim});
  }
  ::closedir(dir);
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec
                                                  : a.modified.tv_nsec > b.modified.tv_nsec;
  });
  for (const Found& f : found) out.append(f.candidate);
  return out;
}

bool IsSocketFile(const QByteArray& native, struct stat* st) {
  return ::lstat(native.constData(), st) == 0 && S_ISSOCK(st->st_mode);
}

void RemoveStaleSocket(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (IsSocketFile(native, &st)) ::unlink(native.constData());
}

bool IsPlainFileName(const QString& id) {
  return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

int Remaining(const QDeadlineTimer& deadline) {
  if (deadline.isForever()) return -1;
  return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT32_MAX));
}

bool RefusedOrGone(const QLocalSocket& socket) {
  return socket.error() == QLocalSocket::ConnectionRefusedError ||
         socket.error() == QLocalSocket::ServerNotFoundError;
}

enum class Outcome { kAnswered, kDead, kNoAnswer };

// Only a full path that fits a socket address: a cut name would reach some other socket.
bool UsableSocketPath(const QString& path) {
  if (!path.startsWith(QLatin1Char('/'))) {
    qWarning("No socket for %s: no private runtime folder", qPrintable(path));
    return false;
  }
  if (QFile::encodeName(path).size() > kMaxSocketPath) {
    qWarning("No socket at %s: the path is too long", qPrintable(path));
    return false;
  }
  return true;
}

bool Connect(QLocalSocket& socket, const QString& path, const QDeadlineTimer& deadline) {
  socket.connectToServer(path);
  return socket.state() == QLocalSocket::ConnectedState || socket.waitForConnected(Remaining(deadline));
}

// One request and its answer on a fresh connection, with blocking calls so that any thread can send.
Outcome Transact(const QString& path, const Request& request, int timeout_ms, Answer* answer) {
  const QDeadlineTimer deadline =
      timeout_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout_ms);
  QLocalSocket socket;
  if (!UsableSocketPath(path)) return Outcome::kNoAnswer;
  if (!Connect(socket, path, deadline)) return RefusedOrGone(socket) ? Outcome::kDead : Outcome::kNoAnswer;
  socket.write(EncodeRequest(request));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(Remaining(deadline))) return Outcome::kNoAnswer;
  }
  QByteArray buffer;
  for (;;) {
    buffer += socket.read(static_cast<qint64>(kAnswerHeaderSize + kMaxAnswerBytes) - buffer.size());
    std::size_t consumed = 0;
    switch (ParseAnswer(buffer.constData(), static_cast<std::size_t>(buffer.size()), kMaxAnswerBytes, answer,
                        &consumed)) {
      case ParseStatus::kComplete:
        return answer->kind == request.kind ? Outcome::kAnswered : Outcome::kNoAnswer;
      case ParseStatus::kIncomplete:
        break;
      case ParseStatus::kMalformed:
      case ParseStatus::kTooLarge:
        return Outcome::kNoAnswer;
    }
    // A dead peer ends the wait at once, also without a time-out.
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(Remaining(deadline))) return Outcome::kNoAnswer;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

struct CLocalWindow::Impl {
  QLatin1String kind{""};
  QString name;
  QString id;
  QString path;
  TitleProvider title;
  Handler handler;
  std::size_t max_block = kMaxHandOverBlock;
  QThread* thread = nullptr;
  std::unique_ptr<QLocalServer> server;
  QList<QPointer<QObject>> connections;
  dev_t device = 0;
  ino_t inode = 0;

  Answer Dispatch(const Request& request) {
    Answer answer;
    answer.kind = request.kind;
    try {
      if (request.kind == FrameKind::kTitleQuery) {
        answer.result = OwnPid();
        answer.bytes = (title ? title() : name).left(kMaxTitleLength).toUtf8();
      } else if (handler) {
        answer.result = handler(request);
      }
    } catch (...) {
      // An exception never crosses into the event loop; the sender sees a refused message.
      answer.result = 0;
    }
    return answer;
  }

  void Listen(const std::shared_ptr<Impl>& self);
  void OnNewConnection(const std::shared_ptr<Impl>& self);
  void Shutdown();
};

namespace {

std::mutex g_registry_lock;

// Windows of this process by id, so that a send from the owner thread calls the handler directly instead
// of waiting on a socket that only its own (blocked) event loop would serve.
std::map<QString, std::weak_ptr<CLocalWindow::Impl>>& Registry() {
  static auto* registry = new std::map<QString, std::weak_ptr<CLocalWindow::Impl>>;
  return *registry;
}

std::shared_ptr<CLocalWindow::Impl> WindowOfThisThread(const QString& id) {
  std::lock_guard<std::mutex> lock(g_registry_lock);
  const auto it = Registry().find(id);
  if (it == Registry().end()) return nullptr;
  std::shared_ptr<CLocalWindow::Impl> impl = it->second.lock();
  if (!impl || impl->thread != QThread::currentThread()) return nullptr;
  return impl;
}

// One accepted connection: reads request frames, asks the window, writes the answers.
class CWindowConnection : public QObject {
 public:
  CWindowConnection(QLocalSocket* socket, std::weak_ptr<CLocalWindow::Impl> window, std::size_t max_block)
      : socket_(socket), window_(std::move(window)), max_frame_(kRequestHeaderSize + max_block) {
    socket_->setParent(this);
    // Back-pressure: never hold more than one largest frame from a peer that floods us.
    socket_->setReadBufferSize(static_cast<qint64>(max_frame_));
    connect(socket_, &QLocalSocket::readyRead, this, [this] { Pump(); });
    connect(socket_, &QLocalSocket::disconnected, this, [this] { Close(); });
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleTimeoutMs);
    connect(&idle_, &QTimer::timeout, this, [this] { Close(); });
    idle_.start();
    // Bytes that came with the connection; queued so that no handler runs inside the server's signal.
    QMetaObject::invokeMethod(this, [this] { Pump(); }, Qt::QueuedConnection);
  }

  void Close() {
    closing_ = true;
    if (busy_ || finishing_) return;  // busy: finished by Pump once the handler returns
    finishing_ = true;
    idle_.stop();
    if (socket_->state() == QLocalSocket::ConnectedState && socket_->bytesToWrite() > 0) {
      // Answers to the frames before a bad one were earned: let them go out, but not for long.
      connect(socket_, &QLocalSocket::disconnected, this, &QObject::deleteLater);
      QTimer::singleShot(kFlushTimeoutMs, this, [this] {
        socket_->abort();
        deleteLater();
      });
      socket_->disconnectFromServer();
      return;
    }
    socket_->abort();
    deleteLater();
  }

 private:
  void Pump() {
    while (!busy_ && !closing_) {
      const qint64 room = static_cast<qint64>(max_frame_) - buffer_.size();
      if (room > 0) buffer_ += socket_->read(room);
      Request request;
      std::size_t consumed = 0;
      const ParseStatus status = ParseRequest(buffer_.constData(), static_cast<std::size_t>(buffer_.size()),
                                              max_frame_ - kRequestHeaderSize, &request, &consumed);
      if (status == ParseStatus::kIncomplete) return;
      if (status != ParseStatus::kComplete) {
        Close();
        return;
      }
      buffer_.remove(0, static_cast<qsizetype>(consumed));
      idle_.stop();
      Answer answer;
      bool answered = false;
      busy_ = true;
      if (std::shared_ptr<CLocalWindow::Impl> window = window_.lock()) {
        answer = window->Dispatch(request);
        answered = true;
      } else {
        closing_ = true;
      }
      busy_ = false;
      // Also when the handler closed its own window: the sender still gets what the handler returned.
      if (answered) socket_->write(EncodeAnswer(answer));
      if (closing_) {
        Close();
        return;
      }
      idle_.start();
    }
  }

  QLocalSocket* socket_;
  std::weak_ptr<CLocalWindow::Impl> window_;
  const std::size_t max_frame_;
  QByteArray buffer_;
  QTimer idle_;
  bool busy_ = false;
  bool closing_ = false;
  bool finishing_ = false;
};

}  // namespace

void CLocalWindow::Impl::Listen(const std::shared_ptr<Impl>& self) {
  const QString folder = paths::RuntimeFolder();
  id = kind + QLatin1Char('@') + EncodeName(name) + QLatin1Char('@') + QString::number(OwnPid()) +
       QLatin1Char('@') + QString::number(++g_serial);
  path = folder + id;
  // Bound under a name nobody looks up, then renamed into place: a socket is never visible before it
  // accepts, so a looker never mistakes a window being born for a stale one.
  const QString temp = folder + QLatin1String("t") + id.mid(1);
  if (folder.isEmpty() || QFile::encodeName(path).size() > kMaxSocketPath) {
    // QLocalServer would cut the name or fail without a word.
    qWarning("Window %s gets no socket: %s", qPrintable(id),
             folder.isEmpty() ? "no private runtime folder" : "the socket path is too long");
    return;
  }
  RemoveStaleSocket(path);  // left by a crashed process that had our pid
  QLocalServer::removeServer(temp);
  server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  server->setMaxPendingConnections(kMaxConnections);
  struct stat st {};
  if (!server->listen(temp) || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0 ||
      !IsSocketFile(QFile::encodeName(path), &st)) {
    server.reset();
    QLocalServer::removeServer(temp);
    return;
  }
  device = st.st_dev;
  inode = st.st_ino;
  std::weak_ptr<Impl> weak = self;
  QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [weak] {
    if (std::shared_ptr<Impl> window = weak.lock()) window->OnNewConnection(window);
  });
  std::lock_guard<std::mutex> lock(g_registry_lock);
  Registry()[id] = self;
}

void CLocalWindow::Impl::OnNewConnection(const std::shared_ptr<Impl>& self) {
  connections.removeAll(QPointer<QObject>());
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    if (connections.size() >= kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connections.append(new CWindowConnection(socket, self, max_block));
  }
}

void CLocalWindow::Impl::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(g_registry_lock);
    Registry().erase(id);
  }
  if (server) {
    // Only our own socket: after a mistaken stale removal another window may own the name now.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (IsSocketFile(native, &st) && st.st_dev == device && st.st_ino == inode) ::unlink(native.constData());
    server->close();
    server.reset();
  }
  for (const QPointer<QObject>& c : connections) {
    if (c) static_cast<CWindowConnection*>(c.data())->Close();
  }
  connections.clear();
}

CLocalWindow::CLocalWindow(const QString& name, Handler handler, std::size_t max_block)
    : impl_(std::make_shared<Impl>()) {
  impl_->kind = kNamedKind;
  impl_->name = name;
  impl_->handler = std::move(handler);
  impl_->max_block = std::min(max_block, kMaxChannelBlock);
  impl_->thread = QThread::currentThread();
  impl_->Listen(impl_);
}

CLocalWindow::CLocalWindow(const QString& class_name, TitleProvider title, Handler handler, std::size_t max_block)
    : impl_(std::make_shared<Impl>()) {
  impl_->kind = kMainKind;
  impl_->name = class_name;
  impl_->title = std::move(title);
  impl_->handler = std::move(handler);
  impl_->max_block = std::min(max_block, kMaxChannelBlock);
  impl_->thread = QThread::currentThread();
  impl_->Listen(impl_);
}

CLocalWindow::~CLocalWindow() { impl_->Shutdown(); }

bool CLocalWindow::IsListening() const { return impl_->server != nullptr; }

RemoteWindow CLocalWindow::Handle() const {
  if (!IsListening()) return {};
  return {impl_->id, OwnPid(), impl_->title ? impl_->title() : impl_->name};
}

// ---------------------------------------------------------------------------------------------------

QString SocketPath(const RemoteWindow& window) {
  const QString folder = paths::RuntimeFolder();
  if (!IsPlainFileName(window.id) || folder.isEmpty()) return {};
  return folder + window.id;
}

RemoteWindow FindWindow(const QString& name) {
  for (const Candidate& c : ListCandidates(Prefix(kNamedKind, name))) {
    const QString path = paths::RuntimeFolder() + c.id;
    if (!UsableSocketPath(path)) continue;
    QLocalSocket probe;
    if (Connect(probe, path, QDeadlineTimer(kConnectProbeTimeoutMs))) {
      probe.abort();
      return {c.id, c.pid, name};
    }
    if (RefusedOrGone(probe)) RemoveStaleSocket(path);
  }
  return {};
}

QList<RemoteWindow> EnumerateMainWindows(const QString& class_name, int title_timeout_ms) {
  QList<RemoteWindow> out;
  Request query;
  query.kind = FrameKind::kTitleQuery;
  for (const Candidate& c : ListCandidates(Prefix(kMainKind, class_name))) {
    if (c.pid == OwnPid()) continue;
    const QString path = paths::RuntimeFolder() + c.id;
    Answer answer;
    switch (Transact(path, query, std::max(title_timeout_ms, 0), &answer)) {
      case Outcome::kAnswered:
        out.append({c.id, c.pid, QString::fromUtf8(answer.bytes)});
        break;
      case Outcome::kNoAnswer:  // alive but busy: listed, with a title that matches nothing
        out.append({c.id, c.pid, QString()});
        break;
      case Outcome::kDead:
        RemoveStaleSocket(path);
        break;
    }
  }
  return out;
}

bool SendMessageTimeout(const RemoteWindow& target, UINT message, WPARAM wParam, std::uint64_t dwData,
                        const QByteArray& bytes, int timeout_ms, LRESULT* result) {
  if (result) *result = 0;
  if (!IsPlainFileName(target.id) || static_cast<std::size_t>(bytes.size()) > kMaxChannelBlock) return false;
  Request request;
  request.kind = FrameKind::kSendMessage;
  request.message = message;
  request.wParam = wParam;
  request.dwData = dwData;
  request.bytes = bytes;
  if (std::shared_ptr<CLocalWindow::Impl> own = WindowOfThisThread(target.id)) {
    const Answer answer = own->Dispatch(request);
    if (result) *result = static_cast<LRESULT>(answer.result);
    return true;
  }
  const QString path = paths::RuntimeFolder() + target.id;
  Answer answer;
  switch (Transact(path, request, timeout_ms, &answer)) {
    case Outcome::kAnswered:
      if (result) *result = static_cast<LRESULT>(answer.result);
      return true;
    case Outcome::kDead:
      RemoveStaleSocket(path);
      return false;
    case Outcome::kNoAnswer:
      return false;
  }
  return false;
}

LRESULT SendCopyData(const RemoteWindow& target, WPARAM wParam, std::uint64_t dwData, const QByteArray& bytes,
                     int timeout_ms) {
  LRESULT result = 0;
  SendMessageTimeout(target, WM_COPYDATA, wParam, dwData, bytes, timeout_ms, &result);
  return result;
}

}  // namespace local_ipc
