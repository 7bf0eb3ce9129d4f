#include "basic_lib/named_mutex.h"

#include "basic_lib/paths.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Each lock file may be removed only by a process holding it exclusively, and whoever locks a
// file checks afterwards that the path still names the file it locked (else it starts again).
// That keeps the runtime folder free of stale files without ever letting two processes believe
// they hold two different files of one name.

namespace {

bool SameFile(int fd, const QByteArray& path) {
  struct stat by_fd {};
  struct stat by_path {};
  return ::fstat(fd, &by_fd) == 0 && ::stat(path.constData(), &by_path) == 0 && by_fd.st_dev == by_path.st_dev &&
         by_fd.st_ino == by_path.st_ino;
}

int Flock(int fd, int op) {
  int rc;
  do rc = ::flock(fd, op);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens path and locks it (op = LOCK_SH or LOCK_EX, maybe | LOCK_NB). Returns the descriptor, or
// -1 with errno (ENOENT without create, EWOULDBLOCK when held by others).
int LockLinked(const QByteArray& path, int op, bool create) {
  for (;;) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    if (Flock(fd, op) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    if (SameFile(fd, path)) return fd;
    ::close(fd);  // removed or replaced while we waited: take the current one
  }
}

// Removes the file (we hold it exclusively) and closes it.
void UnlinkAndClose(int fd, const QByteArray& path) {
  if (SameFile(fd, path)) ::unlink(path.constData());
  ::close(fd);
}

// Names such as "Global\VtTray-..." become file names of safe characters only; the escape keeps
// different names apart.
QByteArray FileBase(const QString& name) {
  QByteArray out = "mutex-";
  for (const char c : name.toUtf8()) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_') {
      out += c;
    } else {
      out += '%';
      out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
  }
  if (out.size() > 200)  // file names are limited to 255 bytes
    out = out.left(150) + '~' + QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
  return out;
}

// Empty when there is no private runtime folder: a name is then never shared.
QByteArray BasePath(const QString& name) {
  const QString folder = paths::RuntimeFolder();
  return folder.isEmpty() ? QByteArray() : QFile::encodeName(folder) + FileBase(name);
}

}  // namespace

struct CNamedMutex::Impl {
  bool unnamed = false;
  QByteArray handle_path;
  QByteArray owner_path;
  int handle_fd = -1;  // shared lock: "this name has a handle"
  int owner_fd = -1;   // exclusive lock while owned
  int recursion = 0;   // owning again through the same handle nests, as with the system's mutex
};

std::unique_ptr<CNamedMutex> CNamedMutex::Create(const QString& name, bool initial_owner, bool* already_existed) {
  if (already_existed) *already_existed = false;
  std::unique_ptr<CNamedMutex> mutex(new CNamedMutex());
  mutex->impl_ = std::make_unique<Impl>();
  Impl& impl = *mutex->impl_;
  if (name.isEmpty()) {
    // An unnamed mutex is private to its handle.
    impl.unnamed = true;
  } else {
    const QByteArray base = BasePath(name);
    if (base.isEmpty()) return nullptr;
    impl.handle_path = base + ".handle";
    impl.owner_path = base + ".owner";
    bool existed = false;
    int fd = LockLinked(impl.handle_path, LOCK_EX | LOCK_NB, true);
    if (fd >= 0) {
      // Nobody else holds it. The step down to shared is not atomic, so check the file again.
      if (Flock(fd, LOCK_SH) != 0 || !SameFile(fd, impl.handle_path)) {
        ::close(fd);
        fd = LockLinked(impl.handle_path, LOCK_SH, true);
      }
    } else if (errno == EWOULDBLOCK) {
      existed = true;
      fd = LockLinked(impl.handle_path, LOCK_SH, true);
    }
    if (fd < 0) return nullptr;
    impl.handle_fd = fd;
    if (already_existed) *already_existed = existed;
  }
  if (initial_owner) mutex->Wait(-1);
  return mutex;
}

bool CNamedMutex::Exists(const QString& name) {
  if (name.isEmpty()) return false;
  const QByteArray base = BasePath(name);
  if (base.isEmpty()) return false;
  const QByteArray path = base + ".handle";
  const int fd = LockLinked(path, LOCK_EX | LOCK_NB, false);
  if (fd < 0) return errno == EWOULDBLOCK || errno == EACCES;  // an object we may not open still exists
  // Nobody holds the name: the file is a leftover of a process that ended.
  UnlinkAndClose(fd, path);
  return false;
}

CNamedMutex::~CNamedMutex() {
  if (!impl_) return;
  if (impl_->recursion > 0) {
    impl_->recursion = 1;
    Release();
  }
  if (impl_->handle_fd >= 0) {
    // The last handle removes the file; with others left, the failed upgrade just drops ours.
    if (::flock(impl_->handle_fd, LOCK_EX | LOCK_NB) == 0)
      UnlinkAndClose(impl_->handle_fd, impl_->handle_path);
    else
      ::close(impl_->handle_fd);
  }
}

bool CNamedMutex::Wait(int timeout_ms) {
  Impl& impl = *impl_;
  if (impl.unnamed || impl.recursion > 0) {
    ++impl.recursion;
    return true;
  }
  int fd = -1;
  if (timeout_ms < 0) {
    fd = LockLinked(impl.owner_path, LOCK_EX, true);
  } else {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto step = std::chrono::milliseconds(1);
    for (;;) {
      fd = LockLinked(impl.owner_path, LOCK_EX | LOCK_NB, true);
      if (fd >= 0 || errno != EWOULDBLOCK) break;
      const auto now = Clock::now();
      if (now >= deadline) break;
      std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
      step = std::min(step * 2, std::chrono::milliseconds(20));
    }
  }
  if (fd < 0) return false;
  impl.owner_fd = fd;
  impl.recursion = 1;
  return true;
}

void CNamedMutex::Release() {
  Impl& impl = *impl_;
  if (impl.recursion == 0 || --impl.recursion > 0) return;
  if (impl.owner_fd >= 0) UnlinkAndClose(impl.owner_fd, impl.owner_path);
  impl.owner_fd = -1;
}
