#include "basic_lib/strings.h"

#include <limits>

namespace strings {
namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Sorting a large folder compares millions of characters; most are ASCII.
char16_t Folded(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
  return c.toCaseFolded().unicode();
}

// Classes of the logical compare, from lesser to greater: the period (so that "a.jpg" comes
// before "a (2).jpg" and "a1.jpg"), a run of digits, any other character.
enum class Class { kPeriod = 0, kNumber = 1, kChar = 2 };

Class ClassOf(QChar c) {
  if (c == QLatin1Char('.')) return Class::kPeriod;
  return IsDigit(c) ? Class::kNumber : Class::kChar;
}

}  // namespace

int CompareLogical(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  // Equal numbers spelt with different leading zeros decide only when all else is equal; the
  // first such pair decides, the one with more zeros being the lesser.
  int zero_tie = 0;
  while (i < a.size() && j < b.size()) {
    const Class ca = ClassOf(a[i]);
    const Class cb = ClassOf(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == Class::kNumber) {
      qsizetype ea = i;
      while (ea < a.size() && IsDigit(a[ea])) ++ea;
      qsizetype eb = j;
      while (eb < b.size() && IsDigit(b[eb])) ++eb;
      qsizetype za = i;
      while (za < ea - 1 && a[za] == QLatin1Char('0')) ++za;
      qsizetype zb = j;
      while (zb < eb - 1 && b[zb] == QLatin1Char('0')) ++zb;
      // Any length of digits: compare the significant digits by count, then digit by digit.
      const qsizetype la = ea - za;
      const qsizetype lb = eb - zb;
      if (la != lb) return la < lb ? -1 : 1;
      for (qsizetype k = 0; k < la; ++k)
        if (a[za + k] != b[zb + k]) return a[za + k] < b[zb + k] ? -1 : 1;
      const qsizetype zeros_a = za - i;
      const qsizetype zeros_b = zb - j;
      if (zero_tie == 0 && zeros_a != zeros_b) zero_tie = zeros_a > zeros_b ? -1 : 1;
      i = ea;
      j = eb;
      continue;
    }
    const char16_t fa = Folded(a[i]);
    const char16_t fb = Folded(b[j]);
    if (fa != fb) return fa < fb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return zero_tie;
}

int CompareNoCase(const QString& a, const QString& b) { return Sign(a.compare(b, Qt::CaseInsensitive)); }

int StrToInt(const QString& text) {
  // The shell's own rule (not its documentation): no white space, only "-" as a sign, the low
  // 32 bits of the value.
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == QLatin1Char('-')) {
    negative = true;
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + std::uint32_t(text[i].unicode() - u'0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

std::int64_t StrToInt64(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || (text[i] >= QLatin1Char('\t') && text[i] <= QLatin1Char('\r'))))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // Accumulate as a magnitude so that the most negative value is reachable.
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1u
                                       : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const std::uint64_t digit = std::uint64_t(text[i].unicode() - u'0');
    if (overflow || magnitude > (limit - digit) / 10u) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * 10u + digit;
  }
  if (overflow) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (negative) return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
  return std::int64_t(magnitude);
}

bool ContainsNoCase(const QString& haystack, const QString& needle) {
  // An empty needle finds nothing, as with the system function.
  return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

}  // namespace strings
