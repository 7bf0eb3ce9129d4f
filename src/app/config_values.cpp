#include "app/config_values.h"

#include "basic_lib/profile.h"
#include "basic_lib/strings.h"

namespace config_values {
namespace {

// The private-profile default that tells a missing key from an empty one.
const QString kMissing = QStringLiteral("\n");
constexpr std::size_t kNumberBuffer = 32;

}  // namespace

std::optional<std::int64_t> ReadNumber(const QString& section, const QString& key, const QString& file) {
  const QString text = profile::GetString(section, key, kMissing, kNumberBuffer, file);
  if (text == kMissing || text.isEmpty()) return std::nullopt;
  return strings::StrToInt64(text);
}

int Low32(std::int64_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }

void ReadInt(const QString& section, const QString& key, const QString& file, int& field) {
  if (auto v = ReadNumber(section, key, file)) field = Low32(*v);
}

void ReadFlag(const QString& section, const QString& key, const QString& file, int& field) {
  if (auto v = ReadNumber(section, key, file)) field = *v != 0 ? 1 : 0;
}

bool SingleWindowIn(const QString& config_file) {
  int on = 0;
  ReadFlag(QStringLiteral("app"), QStringLiteral("only_one_instance"), config_file, on);
  return on != 0;
}

}  // namespace config_values
