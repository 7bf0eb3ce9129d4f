#include "basic_lib/profile_document.h"

namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// One pair of matching quotes around the whole value goes, as the system's reader does.
QString Unquote(const QString& value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
      return value.mid(1, value.size() - 2);
  }
  return value;
}

}  // namespace

QString CProfileDocument::Trim(const QString& text) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.mid(b, e - b);
}

CProfileDocument::CProfileDocument(const QByteArray& bytes) : bytes_(bytes) {
  if (bytes_.startsWith("\xEF\xBB\xBF")) bom_ = 3;
  const qsizetype first_break = bytes_.indexOf('\n', bom_);
  if (first_break > bom_ && bytes_[first_break - 1] == '\r') newline_ = "\r\n";

  qsizetype pos = bom_;
  const qsizetype size = bytes_.size();
  while (pos < size) {
    Line line;
    line.begin = pos;
    const qsizetype brk = bytes_.indexOf('\n', pos);
    line.has_break = brk >= 0;
    line.end = brk < 0 ? size : brk;
    if (line.has_break && line.end > line.begin && bytes_[line.end - 1] == '\r') --line.end;
    line.next = brk < 0 ? size : brk + 1;
    pos = line.next;

    const QString text = Trim(QString::fromUtf8(bytes_.constData() + line.begin, line.end - line.begin));
    if (text.isEmpty() || text.front() == QLatin1Char(';')) {
      // blank or comment
    } else if (text.front() == QLatin1Char('[')) {
      const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
      if (close > 0) {
        line.kind = Kind::kSection;
        line.name = Trim(text.mid(1, close - 1));
      }
    } else {
      const qsizetype eq = text.indexOf(QLatin1Char('='));
      if (eq >= 0) {
        line.kind = Kind::kKey;
        line.name = Trim(text.left(eq));
        line.value = Unquote(Trim(text.mid(eq + 1)));
      }
    }
    lines_.push_back(std::move(line));
  }
}

qsizetype CProfileDocument::FindSection(const QString& section) const {
  const QString wanted = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::kSection && SameName(lines_[i].name, wanted)) return qsizetype(i);
  return -1;
}

qsizetype CProfileDocument::FindKey(qsizetype section_line, const QString& key) const {
  const QString wanted = Trim(key);
  for (size_t i = size_t(section_line) + 1; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::kSection) break;  // a later section of the same name is not merged
    if (line.kind == Kind::kKey && SameName(line.name, wanted)) return qsizetype(i);
  }
  return -1;
}

std::optional<QString> CProfileDocument::Find(const QString& section, const QString& key) const {
  const qsizetype s = FindSection(section);
  if (s < 0) return std::nullopt;
  const qsizetype k = FindKey(s, key);
  if (k < 0) return std::nullopt;
  return lines_[size_t(k)].value;
}

QByteArray CProfileDocument::WithValue(const QString& section, const QString& key, const QString& value) const {
  QByteArray out = bytes_;
  const qsizetype s = FindSection(section);
  if (s < 0) {
    if (!out.isEmpty() && !out.endsWith('\n')) out += newline_;
    out += '[' + Trim(section).toUtf8() + ']' + newline_;
    out += Trim(key).toUtf8() + '=' + value.toUtf8() + newline_;
    return out;
  }
  const qsizetype k = FindKey(s, key);
  if (k >= 0) {
    // The key keeps its spelling from the file; only its line is rewritten.
    const Line& line = lines_[size_t(k)];
    out.replace(line.begin, line.end - line.begin, line.name.toUtf8() + '=' + value.toUtf8());
    return out;
  }
  // A new key goes after the section's last non-blank line, before the blank lines that
  // separate it from the next section.
  size_t last = size_t(s);
  for (size_t i = size_t(s) + 1; i < lines_.size() && lines_[i].kind != Kind::kSection; ++i) {
    if (lines_[i].kind != Kind::kOther ||
        !Trim(QString::fromUtf8(bytes_.constData() + lines_[i].begin, lines_[i].end - lines_[i].begin)).isEmpty())
      last = i;
  }
  const Line& after = lines_[last];
  const QByteArray key_line = Trim(key).toUtf8() + '=' + value.toUtf8();
  if (!after.has_break)  // the file's last line has no line break
    out.insert(after.next, newline_ + key_line + newline_);
  else
    out.insert(after.next, key_line + newline_);
  return out;
}
