/*
 * Picks and starts the desktop's default-applications settings tool. CandidateCommands orders the
 * known tools: first those matching the desktop names in XDG_CURRENT_DESKTOP, then every other
 * known tool once. Open walks that order and starts the first tool found on PATH.
 */
#include "popup_dialog/default_apps_panel.h"

#include "app/log/my_log.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace default_apps_panel {

std::vector<Command> CandidateCommands(const QString& desktop) {
  const Command gnome{QStringLiteral("gnome-control-center"), {QStringLiteral("default-apps")}};
  const Command plasma{QStringLiteral("systemsettings"), {QStringLiteral("kcm_componentchooser")}};
  const Command plasma5{QStringLiteral("systemsettings5"), {QStringLiteral("componentchooser")}};
  const Command xfce{QStringLiteral("xfce4-mime-settings"), {}};
  const Command cinnamon{QStringLiteral("cinnamon-settings"), {QStringLiteral("default")}};
  const Command mate{QStringLiteral("mate-default-applications-properties"), {}};
  const Command lxqt{QStringLiteral("lxqt-config-file-associations"), {}};

  std::vector<Command> all = {gnome, plasma, plasma5, xfce, cinnamon, mate, lxqt};
  std::vector<Command> first;
  for (const QString& name : desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    // Names are matched case-insensitively after trimming, so "ubuntu:GNOME" yields the GNOME
    // tool, while "ubuntu" matches nothing.
    const QString d = name.trimmed().toUpper();
    if (d == QLatin1String("GNOME") || d == QLatin1String("UNITY") || d == QLatin1String("BUDGIE"))
      first.push_back(gnome);
    else if (d == QLatin1String("KDE"))
      first.insert(first.end(), {plasma, plasma5});
    else if (d == QLatin1String("XFCE"))
      first.push_back(xfce);
    else if (d == QLatin1String("X-CINNAMON") || d == QLatin1String("CINNAMON"))
      first.push_back(cinnamon);
    else if (d == QLatin1String("MATE"))
      first.push_back(mate);
    else if (d == QLatin1String("LXQT"))
      first.push_back(lxqt);
  }
  // Another desktop's tool still shows the same freedesktop choices, so the rest follow.
  for (const Command& c : all) {
    bool listed = false;
    // Tools are compared by program only, so a tool already put first by a desktop name is not
    // added again. For example, "KDE" gives both systemsettings tools first, then the GNOME, Xfce,
    // Cinnamon, MATE and LXQt ones.
    for (const Command& f : first) listed = listed || f.program == c.program;
    if (!listed) first.push_back(c);
  }
  return first;
}

bool Open() {
  const QString desktop = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
  for (const Command& c : CandidateCommands(desktop)) {
    const QString program = QStandardPaths::findExecutable(c.program);
    if (program.isEmpty()) continue;
    // A tool that is installed but fails to start is logged, and the next candidate is tried.
    if (QProcess::startDetached(program, c.arguments)) return true;
    VLOG() << "could not start " << program;
  }
  VLOG() << "no default-applications settings found for desktop " << desktop;
  return false;
}

}  // namespace default_apps_panel
