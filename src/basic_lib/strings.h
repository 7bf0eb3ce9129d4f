#pragma once
// String helpers with the documented Windows shell behaviour.
#include <QString>

#include <cstdint>

namespace strings {

// StrCmpLogicalW: case-insensitive comparison in which runs of digits compare as numbers
// ("img2" < "img10"). Returns <0, 0 or >0.
int CompareLogical(const QString& a, const QString& b);

// StrCmpIW: case-insensitive ordinal-like comparison. Returns <0, 0 or >0.
int CompareNoCase(const QString& a, const QString& b);

// StrToIntW: optional leading "-" (or "+"), then decimal digits up to the first non-digit; no
// leading white space is skipped; text without digits gives 0.
int StrToInt(const QString& text);

// _wcstoi64 base 10 as the configuration reads numbers: leading white space skipped, optional
// sign, digits up to the first non-digit, 0 without digits, saturating on overflow.
std::int64_t StrToInt64(const QString& text);

// true when haystack contains needle, ignoring case (StrStrIW != null).
bool ContainsNoCase(const QString& haystack, const QString& needle);

}  // namespace strings
