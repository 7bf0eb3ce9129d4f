#include "app/command_line.h"

#include "basic_lib/paths.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr char16_t kSpace = u' ';
constexpr char16_t kQuote = u'"';
constexpr char16_t kBackslash = u'\\';

bool IsPrefixStart(QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('/'); }

// Length of the prefix of a switch token: its first character, plus a second "-".
qsizetype PrefixLength(const QString& token) {
  return (token.size() >= 2 && token[1] == QLatin1Char('-')) ? 2 : 1;
}

}  // namespace

bool CCommandLine::CodeUnitLess::operator()(const QString& a, const QString& b) const {
  return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

CCommandLine& CCommandLine::Instance() {
  static CCommandLine instance;
  return instance;
}

QString CCommandLine::FromArguments(const QStringList& arguments) {
  QStringList parts;
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    const QString quoted = QLatin1Char('"') + argument + QLatin1Char('"');
    if (paths::Exists(argument)) {
      parts.append(QLatin1Char('"') + QFileInfo(argument).absoluteFilePath() + QLatin1Char('"'));
    } else if (IsPrefixStart(argument[0]) && argument.size() >= 2) {
      const qsizetype equals = argument.indexOf(QLatin1Char('='));
      if (equals > 0 && argument.indexOf(kSpace, equals) > 0 && !argument.endsWith(kQuote))
        parts.append(argument.left(equals + 1) + QLatin1Char('"') + argument.mid(equals + 1) + QLatin1Char('"'));
      else
        parts.append(argument);
    } else {
      parts.append(argument.contains(kSpace) ? quoted : argument);
    }
  }
  return parts.join(kSpace);
}

void CCommandLine::Parse(const QString& text) {
  raw_ = text;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    if (text[i] == kSpace) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    qsizetype equals = -1;
    bool quoted = false;
    for (; i < n; ++i) {
      const QChar c = text[i];
      if (c == kQuote) {
        if (i == 0 || text[i - 1] != kBackslash) quoted = !quoted;
      } else if (c == kSpace && !quoted) {
        break;
      } else if (c == QLatin1Char('=') && equals < 0) {
        equals = i - start;
      }
    }
    Classify(text.mid(start, i - start), equals);
  }
}

void CCommandLine::Classify(const QString& token, qsizetype equals) {
  if (token.size() < 2 || !IsPrefixStart(token[0])) {
    plain_.append(token);
    return;
  }
  const qsizetype prefix = PrefixLength(token);
  if (prefix >= token.size()) return;  // "--" or "/-" alone
  if (equals < 0) {
    switches_[token.mid(prefix)] = QString();
    return;
  }
  // An "=" inside the prefix cannot happen: the prefix is only "-" and "/".
  QString value = token.mid(equals + 1);
  if (value.size() >= 2 && value.front() == kQuote && value.back() == kQuote) value = value.mid(1, value.size() - 2);
  switches_[token.mid(prefix, equals - prefix)] = value;
}

const QString* CCommandLine::Find(const QString& name) const {
  auto it = switches_.find(name);
  if (it != switches_.end()) return &it->second;
  if (name.size() < 2 || !IsPrefixStart(name[0])) return nullptr;
  const QString bare = name.mid(PrefixLength(name));
  if (bare.isEmpty()) return nullptr;
  it = switches_.find(bare);
  return it == switches_.end() ? nullptr : &it->second;
}

bool CCommandLine::HasSwitch(const QString& name) const { return Find(name) != nullptr; }

bool CCommandLine::GetSwitchValue(const QString& name, QString& value) const {
  value.clear();
  const QString* found = Find(name);
  if (!found) return false;
  value = *found;
  return true;
}

void CCommandLine::GetPlainArguments(QStringList& list) const { list = plain_; }

QString CCommandLine::GetFilePath() const {
  for (const QString& argument : plain_) {
    QString path = argument;
    if (path.size() >= 2 && path.front() == kQuote && path.back() == kQuote) path = path.mid(1, path.size() - 2);
    if (!paths::Exists(path)) continue;
    if (paths::Extension(path) != QStringLiteral(".exe")) return path;
  }
  return QString();
}
