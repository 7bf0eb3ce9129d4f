#include "app/log/log_utils.h"

#include "basic_lib/named_mutex.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace LogUtils {
namespace {

// A small per-process thread number: readable in the log, unlike the native thread handle.
int ThreadNumber() {
  static std::atomic<int> next{1};
  thread_local const int number = next++;
  return number;
}

}  // namespace

LogAppender::LogAppender(const QString& path, const QString& tag, bool delete_on_create)
    : delete_on_create_(delete_on_create), path_(path), mutex_name_(MutexNameFor(path)), tag_(tag) {
  bool existed = true;
  mutex_ = CNamedMutex::Create(mutex_name_, true, &existed);
  if (!existed && delete_on_create_) QFile::remove(path_);
  if (mutex_) mutex_->Release();
}

LogAppender::~LogAppender() = default;

QString LogAppender::MutexNameFor(const QString& path) {
  // One lock per log file, whatever spelling of the path each process uses.
  const QString canonical = QFileInfo(path).absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("VistraLibLog-") + QString::fromLatin1(hash.left(16));
}

std::string LogAppender::FormatLine(const QString& text) const {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  QString prefix = QString::asprintf("%02d-%02d %02d:%02d:%02d.%03d [%5d][%5d]", d.month(), d.day(), t.hour(),
                                     t.minute(), t.second(), t.msec(),
                                     int(QCoreApplication::applicationPid()), ThreadNumber());
  if (!tag_.isEmpty()) prefix += QLatin1Char('[') + tag_ + QLatin1Char(']');
  prefix.truncate(100);
  return (prefix + text + QStringLiteral("\r\n")).toStdString();
}

void LogAppender::Append(const QString& line) {
  std::string formatted = FormatLine(line);
  std::lock_guard<std::mutex> guard(lock_);
  pending_.push_back(std::move(formatted));
}

void LogAppender::OpenOnce() {
  if (!not_opened_) return;
  not_opened_ = false;
  file_.setFileName(path_);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    const int err = errno;
    qDebug().noquote() << QStringLiteral("open %1 error. [%2]\r\n").arg(path_).arg(err);
    size_ = -1;
    return;
  }
  size_ = file_.size();
}

std::int64_t LogAppender::Flush(const QString& line, bool wait) {
  Append(line);
  OpenOnce();
  // Without a named mutex (no runtime folder) write unserialised rather than queue forever.
  bool owned = false;
  if (mutex_) {
    owned = mutex_->Wait(0);
    if (!owned && !wait) return size_;
    if (!owned) owned = mutex_->Wait(-1);
    if (!owned) return size_;
  }
  std::deque<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines.swap(pending_);
  }
  for (const std::string& l : lines) {
    if (!file_.isOpen()) break;
    const qint64 written = file_.write(l.data(), qint64(l.size()));
    if (written > 0) size_ += written;
  }
  if (owned) mutex_->Release();
  return size_;
}

bool LogAppender::Reset() {
  file_.close();
  not_opened_ = true;
  size_ = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.clear();
  }
  return QFile::remove(path_);
}

LoggerImpl& LoggerImpl::Instance() {
  static LoggerImpl logger;
  return logger;
}

LoggerImpl::~LoggerImpl() = default;

bool LoggerImpl::SwitchFileExists() const { return !path_.isEmpty() && QFileInfo::exists(path_ + QStringLiteral(".on")); }

void LoggerImpl::Init(const QString& path, const QString& tag, int enable, int no_reset, std::int64_t size_limit) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  path_ = path;
  no_reset_ = no_reset != 0;
  size_limit_ = size_limit;
  if (!appender_) appender_ = std::make_unique<LogAppender>(path, tag);
  level_ = enable ? 1 : kLevelOff;
  if (SwitchFileExists()) {
    level_ = 0;
    level_locked_ = enable != 0;
  }
  if (level_ <= 1) WriteLocked(QStringLiteral("-------log start"), false);
}

bool LoggerImpl::IsEnabled(int level) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return level >= level_;
}

void LoggerImpl::SetLevel(int level) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (level_locked_) return;
  if (level_ <= 1) {
    WriteLocked(level == kLevelOff ? QStringLiteral("-------log off") : QStringLiteral("-------log lev change"), false);
  } else if (level == 0 || level == 1) {
    WriteLocked(QStringLiteral("-------log lev change"), false);
  }
  level_ = level;
}

void LoggerImpl::Reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (appender_) appender_->Reset();
  if (1 >= level_) WriteLocked(QStringLiteral("-------log reset"), false);
}

void LoggerImpl::End() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Waits for the file so that lines still queued behind another process are not lost.
  if (1 >= level_) WriteLocked(QStringLiteral("-------log end"), true);
  else level_ = kLevelOff;
}

void LoggerImpl::HandleCommand(const QString& text) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int level = 0; level <= 3; ++level) {
    if (text.contains(QStringLiteral("--set_log_lev=%1").arg(level), Qt::CaseInsensitive)) {
      SetLevel(level);
      return;
    }
  }
  if (text.contains(QStringLiteral("--reload_log_switch"), Qt::CaseInsensitive)) {
    level_ = kLevelOff;
    if (SwitchFileExists()) level_ = 0;
    if (1 >= level_) WriteLocked(QStringLiteral("-------log reload switch"), false);
  }
}

void LoggerImpl::Write(const QString& entry) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  WriteLocked(entry, false);
}

void LoggerImpl::WriteLocked(const QString& entry, bool wait) {
  if (!appender_) return;
  const std::int64_t size = appender_->Flush(entry, wait);
  if (size <= size_limit_) return;
  if (no_reset_) {
    appender_->Flush(QStringLiteral("-------log full"), false);
    // Set directly: going through SetLevel would log again and come straight back here.
    level_ = kLevelOff;
    return;
  }
  if (appender_->Reset()) {
    appender_->Flush(QStringLiteral("-------log full reset"), false);
  } else {
    const int err = errno;
    appender_->Flush(QStringLiteral("-------log full reset failed. %1:%2\r\n")
                         .arg(err)
                         .arg(QString::fromLocal8Bit(std::strerror(err))),
                     false);
  }
}

int LoggerImpl::Level() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return level_;
}

bool LoggerImpl::LevelLocked() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return level_locked_;
}

std::int64_t LoggerImpl::SizeLimit() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return size_limit_;
}

}  // namespace LogUtils
