#pragma once
// What the open and save-as dialogs are given and what becomes of their answer, apart from the
// dialogs themselves: filters in the "description|patterns|...||" form of the language files
// turned into Qt's name filters, the proposed save-as name, the extension a typed name gets.
#include <QString>
#include <QStringList>

#include <vector>

namespace file_dialog {

// The save-as choices, the first the default; the writable formats only.
inline constexpr const char* kSaveAsFilter = "JPEG|*.jpg|PNG|*.png|BMP|*.bmp|GIF|*.gif|TIFF|*.tiff||";

struct FilterEntry {
  QString description;
  QStringList patterns;  // "*.jpg", as written
};

// "A|*.a;*.b|B|*.c||" -> {A: *.a *.b}, {B: *.c}. Stops at the empty pair that ends the list; a
// description without patterns is dropped.
std::vector<FilterEntry> ParseFilter(const QString& text);

// Qt's form, "A (*.a *.b)". With both_cases every "*.ext" pattern is also given in upper case:
// the dialogs compare names case-sensitively here, and cameras write ".JPG".
QStringList ToQtNameFilters(const QString& text, bool both_cases);

// The extension ("png", no dot) of the first "*.ext" pattern of entry index; empty when there is none.
QString FilterExtension(const QString& text, int index);

// The open dialog's filter: the language text "SUPPORT_FILE" of section "FILE", whole.
QString OpenFilter();

// The name save-as proposes for the picture at current_path: the path without its extension and
// "(n).jpg", with the first n of 1..99 whose file does not exist; n = 99 when all are taken.
QString ProposedSaveAsName(const QString& current_path);

// The path to save to once the user chose `chosen` with filter entry filter_index selected: as
// chosen when its extension is a writable format, else with that entry's extension appended.
QString CompleteSaveAsPath(const QString& chosen, const QString& filter_text, int filter_index);

}  // namespace file_dialog
