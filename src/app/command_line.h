#pragma once
// The program's own command-line grammar: switches ("-x", "--x", "/x", "/-x", optionally "=value")
// and plain arguments, separated by spaces only. Used for the process's own command line and for
// every command line a second instance hands over.
#include <QString>
#include <QStringList>

#include <map>

class CCommandLine {
 public:
  // The process's command line (parsed once at start-up).
  static CCommandLine& Instance();

  CCommandLine() = default;
  virtual ~CCommandLine() = default;

  // Joins the process's arguments (without the program path) into one command line for Parse:
  // an argument naming an existing file or folder becomes an absolute, quoted path (a Linux path
  // starts with "/", which would otherwise read as a switch, and a receiving instance may have
  // another working folder); a switch value with a space is quoted after its "="; any other
  // argument with a space is quoted.
  static QString FromArguments(const QStringList& arguments);

  // Stores text as the raw command line and appends its switches and plain arguments.
  void Parse(const QString& text);

  // name may be bare ("setting") or prefixed ("--setting", "/setting"); names are case-sensitive.
  bool HasSwitch(const QString& name) const;
  // Clears value; false when absent, else the switch's value (empty without "=").
  bool GetSwitchValue(const QString& name, QString& value) const;
  void GetPlainArguments(QStringList& list) const;
  const QString& GetRawCommandLine() const { return raw_; }
  // The first plain argument (unquoted) that exists as a file or folder and is not an ".exe".
  QString GetFilePath() const;

  // Switch names are compared by UTF-16 code units.
  struct CodeUnitLess {
    bool operator()(const QString& a, const QString& b) const;
  };
  const std::map<QString, QString, CodeUnitLess>& Switches() const { return switches_; }

 private:
  void Classify(const QString& token, qsizetype equals);
  const QString* Find(const QString& name) const;

  std::map<QString, QString, CodeUnitLess> switches_;
  QStringList plain_;
  QString raw_;
};
