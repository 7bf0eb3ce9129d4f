#pragma once
// What happens when the process dies of a fatal signal: the crash reporter beside the program is
// started (if there is one) and waited for; without one, or when it could not run, a report with
// the signal and a backtrace is written into the per-user crash folder. The crash folder keeps at
// most kMaxReports reports.
//
// The handler itself only makes async-signal-safe calls: everything it needs (paths, argument
// texts) is prepared by Install.
#include <QString>
#include <QStringList>

namespace crash_handler {

constexpr int kMaxReports = 10;
constexpr const char* kReporterName = "CrashReporter";
constexpr const char* kReportSuffix = ".dmp";

struct Options {
  QString program_folder;  // where the reporter is looked for first
  QString crash_folder;    // where the report goes when no reporter runs
  QString source = QStringLiteral("vistramain");
  QString version;
  int report_flag = 0;
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS and SIGTRAP (replacing
// an earlier installation). false when the options cannot be held (paths too long).
bool Install(const Options& options);
// Puts back the handlers that were there before Install.
void Uninstall();

// The places the reporter is looked for, in order: the program folder, its "Assist" subfolder, the
// same two in the parent folder, then the grandparent folder.
QStringList ReporterCandidates(const QString& program_folder);

// The reporter's parameters, as the handler builds them.
QString ReporterParameters(unsigned long long context_address, int pid, int tid, const QString& source,
                           const QString& version, int report_flag);

// Deletes "*.dmp" files of folder, the first ones in natural order of their full paths, until at
// most keep remain. Returns how many were deleted.
int PruneReports(const QString& folder, int keep = kMaxReports);

}  // namespace crash_handler
