#pragma once
// The application log "main.log" in the per-user data folder. It is written only when the switch
// file "main.log.on" exists at start-up, so that a user can turn diagnostics on without a rebuild.
//
// Writing one entry from anywhere:
//   VLOG() << "CAppConfig:" << path;          // "[I][  42][app_config] CAppConfig:/home/..."
// VLOG() (alias LOG_INFO) builds an "[I]" entry with the source line and file base name and writes
// it when the statement ends. Strings, numbers (decimal) and QStrings may be streamed.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <mutex>

// One entry being built: level tag, position prefix and text.
class CLogEntry {
 public:
  // level_tag is e.g. "[I]"; file is the source path (__FILE__).
  CLogEntry(const char* level_tag, int line, const char* file);
  // Writes the entry to CMyLog::Instance() unless Dismiss() was called.
  ~CLogEntry();
  CLogEntry(const CLogEntry&) = delete;
  CLogEntry& operator=(const CLogEntry&) = delete;

  CLogEntry& operator<<(const QString& text);
  CLogEntry& operator<<(const char* utf8);
  CLogEntry& operator<<(const char16_t* text);
  CLogEntry& operator<<(char c);
  CLogEntry& operator<<(int value);
  CLogEntry& operator<<(unsigned value);
  CLogEntry& operator<<(long value);
  CLogEntry& operator<<(unsigned long value);
  CLogEntry& operator<<(long long value);
  CLogEntry& operator<<(unsigned long long value);
  CLogEntry& operator<<(double value);

  const QString& Text() const { return text_; }
  // Keeps the destructor from writing (for callers that write the entry themselves).
  void Dismiss() { written_ = true; }

  // "[%4d][%s] " with the base name of file (between its last separator and its last "."), or
  // "[%4d] " when the path has no such part.
  static QString PositionPrefix(int line, const char* file);

 private:
  QString text_;
  bool written_ = false;
};

#define VLOG() CLogEntry("[I]", __LINE__, __FILE__)
#define LOG_INFO VLOG()

class CMyLog {
 public:
  static CMyLog& Instance();

  CMyLog() = default;
  CMyLog(const CMyLog&) = delete;
  CMyLog& operator=(const CMyLog&) = delete;

  // Opens paths::UserDataFolder() + "main.log" for appending when "main.log.on" exists.
  void Open();
  // The same rule for any log path (tests).
  void Open(const QString& log_path);
  void Close();
  bool IsOpen() const;

  // Writes the entry's text and "\n" when the log is open; otherwise drops it.
  void Write(const CLogEntry& entry);
  void Write(const QString& text);

 private:
  mutable std::mutex lock_;
  QFile file_;
  bool opened_ = false;
};
