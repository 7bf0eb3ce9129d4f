// Feeds arbitrary UTF-16 text (little-endian byte pairs) to the command-line parser and asks
// every question start-up and hand-overs ask of it.
#include "app/command_line.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text in a buffer of exactly its length, handed over without a copy, so that a read past its
  // end is a read past the buffer.
  std::vector<QChar> exact(size / 2);
  for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = QChar(char16_t(data[2 * i] | (data[2 * i + 1] << 8)));
  const QString text = QString::fromRawData(exact.data(), qsizetype(exact.size()));

  CCommandLine cl;
  cl.Parse(text);
  if (cl.GetRawCommandLine() != text) __builtin_trap();
  QString value;
  for (const QString name : {"setting", "--setting", "/install", "/-uninstall", "-show-existing", "--LockscreenSet",
                             "from", "--", "/-", "-", "", "x"}) {
    const bool has = cl.HasSwitch(name);
    if (cl.GetSwitchValue(name, value) != has) __builtin_trap();
    if (!has && !value.isEmpty()) __builtin_trap();
  }
  for (const auto& [name, v] : cl.Switches()) {
    if (!cl.HasSwitch(name) || !cl.GetSwitchValue(name, value) || value != v) __builtin_trap();
  }
  QStringList plain;
  cl.GetPlainArguments(plain);
  for (const QString& p : plain) {
    // Tokens are never empty, and a space survives only inside quotes.
    if (p.isEmpty()) __builtin_trap();
    if (p.contains(QLatin1Char(' ')) && !p.contains(QLatin1Char('"'))) __builtin_trap();
  }
  (void)cl.GetFilePath();
  // The joined form of the plain arguments parses again without a crash.
  CCommandLine again;
  again.Parse(CCommandLine::FromArguments(plain));
  (void)again.GetFilePath();
  return 0;
}
