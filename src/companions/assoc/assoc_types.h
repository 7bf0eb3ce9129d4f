#pragma once
// What the viewer associates itself with: the image types of the settings page, their MIME types in
// the system's shared MIME database, and where the freedesktop files of this user live.
#include <QString>
#include <QStringList>

namespace assoc {

inline constexpr const char* kDesktopId = "vistra.desktop";

// The 24 types of the association page, in display order.
const QStringList& AssociationTypes();

// The MIME types registered for files with extension ext (no dot, any case); empty when the
// database knows none for it (then the type cannot be associated here).
QStringList MimeTypesFor(const QString& ext);

// The MIME types of every association type, without duplicates, in list order.
QStringList AllMimeTypes();

// Types the viewer reads beyond the 24 of the page (HEIC, AVIF, JPEG XL, APNG, camera RAW). They
// are offered to file managers only through the desktop entry's MimeType list: the page and the
// default-viewer switch keep their 24 entries, so choosing a default never takes these over.
const QStringList& DesktopOnlyTypes();

// The desktop entry's MimeType list: every association type's, then every desktop-only type's.
QStringList DesktopEntryMimeTypes();

// $XDG_CONFIG_HOME/mimeapps.list (default ~/.config).
QString MimeAppsListPath();
// $XDG_DATA_HOME/applications/vistra.desktop (default ~/.local/share).
QString DesktopEntryPath();
// The viewer's per-user choices: $XDG_CONFIG_HOME/Vistra/user_assoc.ini.
QString UserChoicesPath();

// Extensions the user unticked ("x") in section "app" of the user choice file.
QStringList UntickedTypes();

// The desktop entry for the viewer at program (Exec with %F, MimeType of DesktopEntryMimeTypes).
QString DesktopEntryText(const QString& program);

}  // namespace assoc
