#pragma once
// User-visible texts looked up by section and key in the current language file
// (program folder + "lang/" + the file name the configuration chose, "en.ini" by default).
#include <QString>

// The folder of the language files: paths::ProgramFolder() + "lang/".
QString LanguageFolder();
// The current language file name ("en.ini" until the configuration picks one).
QString CurrentLanguageFile();
// Sets the current language file name; names of 32 characters or more are refused (returns false).
bool SetCurrentLanguageFile(const QString& file_name);

// The text of key in section, or the empty string when the file, section or key is missing.
// Values are read whole up to 4095 characters.
QString GetLanguageString(const QString& section, const QString& key);
// The same with a numeric key written as a plain decimal ("12").
QString GetLanguageString(const QString& section, int key);

// Mix-in for windows that read the texts of one section by number.
class CMultiLanguageLoader {
 public:
  explicit CMultiLanguageLoader(const QString& section = QString()) : section_(section) {}
  virtual ~CMultiLanguageLoader() = default;

  QString GetString(int number) const { return GetLanguageString(section_, number); }
  void SetSection(const QString& section) { section_ = section; }
  const QString& Section() const { return section_; }

 private:
  QString section_;
};
