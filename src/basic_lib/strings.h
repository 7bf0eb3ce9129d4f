#pragma once
// String helpers with the documented Windows shell behaviour.
#include <QString>

#include <cstdint>

namespace strings {

// StrCmpLogicalW: case-insensitive comparison in which runs of digits compare as numbers
// ("img2" < "img10"); a period sorts before digits and digits before other characters; of equal
// numbers the one with more leading zeros is the lesser, when the strings are otherwise equal.
// Returns -1, 0 or 1.
int CompareLogical(const QString& a, const QString& b);

// StrCmpIW: case-insensitive ordinal-like comparison. Returns <0, 0 or >0.
int CompareNoCase(const QString& a, const QString& b);

// StrToIntW as the shell implements it: an optional leading "-" (a "+" is not a sign), then
// decimal digits up to the first non-digit, the low 32 bits of the value; no leading white space
// is skipped; text without digits gives 0.
int StrToInt(const QString& text);

// _wcstoi64 base 10 as the configuration reads numbers: leading white space skipped, optional
// sign, digits up to the first non-digit, 0 without digits, saturating on overflow.
std::int64_t StrToInt64(const QString& text);

// true when haystack contains needle, ignoring case (StrStrIW != null).
bool ContainsNoCase(const QString& haystack, const QString& needle);

}  // namespace strings
