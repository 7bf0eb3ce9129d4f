#include "app/log/my_log.h"

#include "basic_lib/paths.h"

#include <algorithm>

CLogEntry::CLogEntry(const char* level_tag, int line, const char* file)
    : text_(QString::fromLatin1(level_tag) + PositionPrefix(line, file)) {}

CLogEntry::~CLogEntry() {
  if (!written_) CMyLog::Instance().Write(*this);
}

QString CLogEntry::PositionPrefix(int line, const char* file) {
  const QString path = file ? QString::fromUtf8(file) : QString();
  const qsizetype sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (sep < 0 || dot <= sep + 1) return QStringLiteral("[%1] ").arg(line, 4);
  return QStringLiteral("[%1][%2] ").arg(line, 4).arg(path.mid(sep + 1, dot - sep - 1));
}

CLogEntry& CLogEntry::operator<<(const QString& text) {
  text_ += text;
  return *this;
}
CLogEntry& CLogEntry::operator<<(const char* utf8) {
  if (utf8) text_ += QString::fromUtf8(utf8);
  return *this;
}
CLogEntry& CLogEntry::operator<<(const char16_t* text) {
  if (text) text_ += QString::fromUtf16(text);
  return *this;
}
CLogEntry& CLogEntry::operator<<(char c) {
  text_ += QLatin1Char(c);
  return *this;
}
CLogEntry& CLogEntry::operator<<(int value) {
  text_ += QString::number(value);
  return *this;
}
CLogEntry& CLogEntry::operator<<(unsigned value) {
  text_ += QString::number(value);
  return *this;
}
CLogEntry& CLogEntry::operator<<(long value) {
  text_ += QString::number(value);
  return *this;
}
CLogEntry& CLogEntry::operator<<(unsigned long value) {
  text_ += QString::number(value);
  return *this;
}
CLogEntry& CLogEntry::operator<<(long long value) {
  text_ += QString::number(value);
  return *this;
}
CLogEntry& CLogEntry::operator<<(unsigned long long value) {
  text_ += QString::number(value);
  return *this;
}
CLogEntry& CLogEntry::operator<<(double value) {
  text_ += QString::number(value);
  return *this;
}

CMyLog& CMyLog::Instance() {
  static CMyLog log;
  return log;
}

void CMyLog::Open() { Open(paths::UserDataFolder() + QStringLiteral("main.log")); }

void CMyLog::Open(const QString& log_path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (opened_) file_.close();
  opened_ = false;
  // The switch file only has to be openable; its content does not matter.
  QFile on(log_path + QStringLiteral(".on"));
  if (!on.open(QIODevice::ReadOnly)) return;
  on.close();
  file_.setFileName(log_path);
  opened_ = file_.open(QIODevice::WriteOnly | QIODevice::Append);
}

void CMyLog::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (opened_) file_.close();
  opened_ = false;
}

bool CMyLog::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return opened_;
}

void CMyLog::Write(const CLogEntry& entry) { Write(entry.Text()); }

void CMyLog::Write(const QString& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!opened_) return;
  file_.write((text + QLatin1Char('\n')).toUtf8());
  file_.flush();
}
