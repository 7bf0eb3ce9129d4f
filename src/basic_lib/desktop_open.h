#pragma once
// Handing a file to the desktop: showing it selected in the file manager, and the desktop's
// "open with" choice.
#include <QString>

namespace desktop_open {

// Asks the file manager (org.freedesktop.FileManager1.ShowItems over the session bus) to show the
// file selected; without one, opens the file's folder with the default handler. False when neither
// could be asked.
bool ShowInFolder(const QString& path);

// The desktop portal's OpenURI.OpenFile with "ask", so the user chooses the program; without the
// portal the file goes to its default handler. False when neither could be asked.
bool OpenWith(const QString& path);

}  // namespace desktop_open
