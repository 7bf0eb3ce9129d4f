#pragma once
// How the settings file's numbers and flags are read: shared by the configuration and by the
// hand-over a start tries before the viewer's libraries load, which must read a flag the same way
// without building a configuration (and without the user-interface libraries it needs).
#include <QString>

#include <cstdint>
#include <optional>

namespace config_values {

// A stored number, or nothing when the key is missing or empty.
std::optional<std::int64_t> ReadNumber(const QString& section, const QString& key, const QString& file);
// The low 32 bits, as a DWORD read into an int.
int Low32(std::int64_t value);
// Missing keys leave field as it is.
void ReadInt(const QString& section, const QString& key, const QString& file, int& field);
// Any non-zero number is 1.
void ReadFlag(const QString& section, const QString& key, const QString& file, int& field);

// Whether "only_one_instance" of section "app" turns single-window mode on (off when missing).
bool SingleWindowIn(const QString& config_file);

}  // namespace config_values
