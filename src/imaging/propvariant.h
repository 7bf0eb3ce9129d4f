#pragma once
// A typed metadata value, as the metadata query reader hands it out. The type tags keep the
// numbers of the Windows PROPVARIANT so that code written against those rules reads the same.
#include "basic_lib/win_types.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace imaging {

enum VarType : std::uint16_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_BLOB = 65,
  VT_UNKNOWN = 13,  // a nested metadata block (sub-directory)
  VT_VECTOR = 0x1000,
};

// TIFF/EXIF field types map to these tags: BYTE → VT_UI1, ASCII → VT_LPSTR, SHORT → VT_UI2,
// LONG → VT_UI4, RATIONAL → VT_UI8 (numerator low 32 bits, denominator high 32 bits),
// SBYTE → VT_I1, UNDEFINED → VT_BLOB, SSHORT → VT_I2, SLONG → VT_I4,
// SRATIONAL → VT_I8 (same packing), FLOAT → VT_R4, DOUBLE → VT_R8. A field with more than one
// value is the same tag | VT_VECTOR (ASCII and UNDEFINED are always single values).
struct PropVariant {
  std::uint16_t vt = VT_EMPTY;
  std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, std::u16string,
               std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<double>,
               std::vector<std::string>, std::vector<std::uint8_t>>
      value;

  bool IsVector() const { return (vt & VT_VECTOR) != 0; }
  std::uint16_t BaseType() const { return std::uint16_t(vt & ~VT_VECTOR); }

  // Scalar integer types (VT_I1..VT_UI8 without VT_VECTOR) keep their value here; unsigned ones
  // in uint64, signed in int64.
  static PropVariant UI2(std::uint16_t v) { return {VT_UI2, std::uint64_t(v)}; }
  static PropVariant UI4(std::uint32_t v) { return {VT_UI4, std::uint64_t(v)}; }
  static PropVariant UI8(std::uint64_t v) { return {VT_UI8, v}; }
  static PropVariant Rational(std::uint32_t num, std::uint32_t den) {
    return {VT_UI8, std::uint64_t(num) | (std::uint64_t(den) << 32)};
  }
  static PropVariant LPSTR(std::string s) { return {VT_LPSTR, std::move(s)}; }
  static PropVariant LPWSTR(std::u16string s) { return {VT_LPWSTR, std::move(s)}; }
  static PropVariant Rationals(std::vector<std::uint64_t> v) {
    return {std::uint16_t(VT_VECTOR | VT_UI8), std::move(v)};
  }
};

}  // namespace imaging
