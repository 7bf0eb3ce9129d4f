#include "basic_lib/profile_document.h"

namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }
bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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

  // Trimming and the structure characters are ASCII, so they are found in the UTF-8 bytes
  // directly; invalid sequences only ever end up inside a name or a value.
  const char* d = bytes_.constData();
  const qsizetype size = bytes_.size();
  qsizetype pos = bom_;
  while (pos < size) {
    Line line;
    line.begin = pos;
    const qsizetype brk = bytes_.indexOf('\n', pos);
    line.has_break = brk >= 0;
    line.end = brk < 0 ? size : brk;
    if (line.has_break && line.end > line.begin && d[line.end - 1] == '\r') --line.end;
    line.next = brk < 0 ? size : brk + 1;
    pos = line.next;

    qsizetype b = line.begin;
    qsizetype e = line.end;
    while (b < e && IsBlankByte(d[b])) ++b;
    while (e > b && IsBlankByte(d[e - 1])) --e;
    line.blank = b == e;
    if (line.blank || d[b] == ';') {
      // blank or comment
    } else if (d[b] == '[') {
      qsizetype close = e - 1;
      while (close > b && d[close] != ']') --close;
      if (close > b) {
        line.kind = Kind::kSection;
        line.name_begin = b + 1;
        line.name_end = close;
      }
    } else {
      qsizetype eq = b;
      while (eq < e && d[eq] != '=') ++eq;
      if (eq < e) {
        line.kind = Kind::kKey;
        line.name_begin = b;
        line.name_end = eq;
        line.value_begin = eq + 1;
        line.value_end = e;
      }
    }
    if (line.kind != Kind::kOther) {
      while (line.name_begin < line.name_end && IsBlankByte(d[line.name_begin])) ++line.name_begin;
      while (line.name_end > line.name_begin && IsBlankByte(d[line.name_end - 1])) --line.name_end;
      while (line.value_begin < line.value_end && IsBlankByte(d[line.value_begin])) ++line.value_begin;
      // One pair of matching quotes around the whole value goes, as the system's reader does.
      const qsizetype n = line.value_end - line.value_begin;
      const char q = n >= 2 ? d[line.value_begin] : 0;
      if ((q == '"' || q == '\'') && d[line.value_end - 1] == q) {
        ++line.value_begin;
        --line.value_end;
      }
    }
    lines_.push_back(line);
  }
}

QString CProfileDocument::Decode(qsizetype begin, qsizetype end) const {
  return QString::fromUtf8(bytes_.constData() + begin, end - begin);
}

bool CProfileDocument::NameIs(const Line& line, const QString& wanted) const {
  return Decode(line.name_begin, line.name_end).compare(wanted, Qt::CaseInsensitive) == 0;
}

qsizetype CProfileDocument::FindSection(const QString& section) const {
  const QString wanted = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::kSection && NameIs(lines_[i], wanted)) return qsizetype(i);
  return -1;
}

qsizetype CProfileDocument::FindKey(qsizetype section_line, const QString& key) const {
  const QString wanted = Trim(key);
  for (size_t i = size_t(section_line) + 1; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::kSection) break;  // a later section of the same name is not merged
    if (line.kind == Kind::kKey && NameIs(line, wanted)) return qsizetype(i);
  }
  return -1;
}

std::optional<QString> CProfileDocument::Find(const QString& section, const QString& key) const {
  const qsizetype s = FindSection(section);
  if (s < 0) return std::nullopt;
  const qsizetype k = FindKey(s, key);
  if (k < 0) return std::nullopt;
  const Line& line = lines_[size_t(k)];
  return Decode(line.value_begin, line.value_end);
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
    out.replace(line.begin, line.end - line.begin,
                bytes_.mid(line.name_begin, line.name_end - line.name_begin) + '=' + value.toUtf8());
    return out;
  }
  // A new key goes after the section's last non-blank line, before the blank lines that
  // separate it from the next section.
  size_t last = size_t(s);
  for (size_t i = size_t(s) + 1; i < lines_.size() && lines_[i].kind != Kind::kSection; ++i) {
    if (!lines_[i].blank) last = i;
  }
  const Line& after = lines_[last];
  const QByteArray key_line = Trim(key).toUtf8() + '=' + value.toUtf8();
  if (!after.has_break)  // the file's last line has no line break
    out.insert(after.next, newline_ + key_line + newline_);
  else
    out.insert(after.next, key_line + newline_);
  return out;
}
