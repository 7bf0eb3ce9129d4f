#pragma once
// The library log: levelled, size-limited, and shareable by several processes writing one file
// (a named mutex serialises their writes). Used by the messaging layer.
#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class CNamedMutex;

namespace LogUtils {

// Levels: an entry of level L is written when L >= the current level; 3 is off.
constexpr int kLevelOff = 3;
constexpr std::int64_t kDefaultSizeLimit = 104857600;  // 100 MiB

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void SetLevel(int level) = 0;
  virtual bool IsEnabled(int level) = 0;
  virtual void Init(const QString& path, const QString& tag, int enable, int no_reset,
                    std::int64_t size_limit = kDefaultSizeLimit) = 0;
  virtual void Reset() = 0;
  virtual void End() = 0;
  virtual void HandleCommand(const QString& text) = 0;
  virtual void Write(const QString& entry) = 0;
};

// Writes formatted lines to one file. Lines that cannot be written at once (another process holds
// the file) wait in a queue for the next flush.
class LogAppender {
 public:
  // delete_on_create: the first process to open this log empties it.
  LogAppender(const QString& path, const QString& tag, bool delete_on_create = false);
  virtual ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // Queues the formatted line.
  virtual void Append(const QString& line);
  // Queues the line, then writes the queue when the file lock is free (or, with wait, once it is).
  // Returns the file size after writing, -1 when the file cannot be opened.
  virtual std::int64_t Flush(const QString& line, bool wait);
  // Closes and deletes the file; true when the deletion succeeded.
  virtual bool Reset();

  // "MM-dd hh:mm:ss.zzz [pid][tid][tag]" + text + "\r\n", in UTF-8.
  std::string FormatLine(const QString& text) const;
  static QString MutexNameFor(const QString& path);

 private:
  void OpenOnce();

  std::unique_ptr<CNamedMutex> mutex_;
  std::int64_t size_ = 0;
  bool not_opened_ = true;
  bool delete_on_create_ = false;
  QString path_;
  QString mutex_name_;
  QString tag_;
  QFile file_;
  std::mutex lock_;
  std::deque<std::string> pending_;
};

class LoggerImpl : public Logger {
 public:
  // The process-wide library log.
  static LoggerImpl& Instance();

  LoggerImpl() = default;
  ~LoggerImpl() override;
  LoggerImpl(const LoggerImpl&) = delete;
  LoggerImpl& operator=(const LoggerImpl&) = delete;

  void SetLevel(int level) override;
  bool IsEnabled(int level) override;
  void Init(const QString& path, const QString& tag, int enable, int no_reset,
            std::int64_t size_limit = kDefaultSizeLimit) override;
  void Reset() override;
  void End() override;
  void HandleCommand(const QString& text) override;
  void Write(const QString& entry) override;

  int Level() const;
  bool LevelLocked() const;
  std::int64_t SizeLimit() const;

 private:
  void WriteLocked(const QString& entry, bool wait);
  bool SwitchFileExists() const;

  mutable std::recursive_mutex lock_;
  int level_ = kLevelOff;
  bool level_locked_ = false;
  bool no_reset_ = false;
  std::unique_ptr<LogAppender> appender_;
  QString path_;
  std::int64_t size_limit_ = kDefaultSizeLimit;
};

}  // namespace LogUtils
