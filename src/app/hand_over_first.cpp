// The hand-over a start tries before the viewer's libraries are loaded (see app/launcher.cpp):
// in single-window mode, a start that names one picture and no switch gives it to the running
// window's receiver. Built into handover.so, which needs only Qt's core and network libraries;
// what it decides is what the viewer's own start-up would decide at that step.
#include "app/command_line.h"
#include "app/config_values.h"
#include "app/hand_over.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/paths.h"
#include "basic_lib/startup_trace.h"

#include <QString>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) int VistraHandOverFirst(int argc, char** argv) {
  startup_trace::Mark("hand-over tried before the libraries");
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  CCommandLine command_line;
  command_line.Parse(CCommandLine::FromArguments(arguments));
  // A switch has steps of its own before this one: the viewer takes those starts.
  if (!command_line.Switches().empty()) return 0;
  if (!config_values::SingleWindowIn(paths::UserDataFolder() + QStringLiteral("config.ini"))) return 0;
  const local_ipc::RemoteWindow receiver =
      local_ipc::FindWindow(QString::fromLatin1(hand_over::kSingleWindowReceiverName));
  if (!receiver.valid() || hand_over::SendHandOver(receiver, command_line.GetFilePath()) == 0) return 0;
  startup_trace::Mark("handed over to the running window");
  return 1;
}
