#pragma once
// The desktop's own page for choosing default applications, where the user can hand picture
// types to the viewer the way the desktop records it.
#include <QString>
#include <QStringList>

#include <vector>

namespace default_apps_panel {

struct Command {
  QString program;
  QStringList arguments;
};

// The commands that open the page, best first for the desktop named by desktop (the value of
// XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME").
std::vector<Command> CandidateCommands(const QString& desktop);

// Starts the first candidate found on PATH, detached. false when none is installed; nothing else
// happens then.
bool Open();

}  // namespace default_apps_panel
