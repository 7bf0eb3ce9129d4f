#pragma once
// The parsed form of one private-profile file, kept as its raw lines so that a write can change
// one key and leave every other byte as it was. Lines are indexed as byte ranges; only the names
// a look-up meets are decoded, which keeps a look-up in a large language file cheap.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class CProfileDocument {
 public:
  explicit CProfileDocument(const QByteArray& bytes);

  // The value of the first matching key of the first matching section, or nothing.
  std::optional<QString> Find(const QString& section, const QString& key) const;

  // Sets the key (adding the section at the end when missing) and returns the file's new bytes.
  QByteArray WithValue(const QString& section, const QString& key, const QString& value) const;

  // Names and values lose spaces and tabs at both ends (a CR left by CRLF files too).
  static QString Trim(const QString& text);

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    qsizetype begin = 0;  // raw bytes [begin, end) without the line break ("\n" or "\r\n")
    qsizetype end = 0;
    qsizetype next = 0;   // start of the following line
    bool has_break = false;
    bool blank = true;
    Kind kind = Kind::kOther;
    qsizetype name_begin = 0;  // trimmed name (section or key)
    qsizetype name_end = 0;
    qsizetype value_begin = 0;  // trimmed value without its quotes
    qsizetype value_end = 0;
  };

  QString Decode(qsizetype begin, qsizetype end) const;
  bool NameIs(const Line& line, const QString& wanted) const;

  // Index of the first section line of that name, or -1.
  qsizetype FindSection(const QString& section) const;
  // Index of the first key line of that name in the section starting at section_line, or -1.
  qsizetype FindKey(qsizetype section_line, const QString& key) const;

  QByteArray bytes_;
  qsizetype bom_ = 0;
  QByteArray newline_ = "\n";
  std::vector<Line> lines_;
};
