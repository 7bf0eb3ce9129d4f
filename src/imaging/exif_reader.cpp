#include "imaging/exif_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace imaging {

namespace {

constexpr BYTE kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

bool ConsumePrefix(std::string_view* text, std::string_view prefix) {
  if (text->size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = (*text)[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  text->remove_prefix(prefix.size());
  return true;
}

struct QueryPath {
  CTiffDirectories::Directory directory;
  std::uint16_t tag;
};

// "[/app1]/ifd[/exif|/gps]/{ushort=N}" or "[/app1]/thumb/{ushort=N}", words without regard to case.
std::optional<QueryPath> ParseQueryPath(std::string_view path) {
  ConsumePrefix(&path, "/app1");
  QueryPath query{CTiffDirectories::kMain, 0};
  if (ConsumePrefix(&path, "/ifd")) {
    if (ConsumePrefix(&path, "/exif")) {
      query.directory = CTiffDirectories::kExif;
    } else if (ConsumePrefix(&path, "/gps")) {
      query.directory = CTiffDirectories::kGps;
    }
  } else if (ConsumePrefix(&path, "/thumb")) {
    query.directory = CTiffDirectories::kThumb;
  } else {
    return std::nullopt;
  }
  if (!ConsumePrefix(&path, "/{ushort=")) return std::nullopt;
  std::uint32_t number = 0;
  std::size_t digits = 0;
  while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') {
    number = number * 10 + std::uint32_t(path[digits] - '0');
    if (number > 0xFFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || path.substr(digits) != "}") return std::nullopt;
  query.tag = std::uint16_t(number);
  return query;
}

}  // namespace

std::shared_ptr<CExifQueryReader> CExifQueryReader::Create(const BYTE* tiff, std::size_t size) {
  if (tiff == nullptr) return nullptr;
  if (size >= sizeof kExifPrefix && std::memcmp(tiff, kExifPrefix, sizeof kExifPrefix) == 0) {
    tiff += sizeof kExifPrefix;
    size -= sizeof kExifPrefix;
  }
  // Check the header before copying: a whole picture handed in by mistake costs nothing then.
  if (size < 8 || (std::memcmp(tiff, "II*\0", 4) != 0 && std::memcmp(tiff, "MM\0*", 4) != 0)) return nullptr;
  std::shared_ptr<CExifQueryReader> reader(new CExifQueryReader);
  reader->bytes_.assign(tiff, tiff + size);
  if (!reader->directories_.Parse(reader->bytes_.data(), reader->bytes_.size())) return nullptr;
  return reader;
}

HRESULT CExifQueryReader::GetMetadataByName(const std::string& name, PropVariant* value) {
  if (value == nullptr) return E_POINTER;
  *value = PropVariant{};
  const std::optional<QueryPath> query = ParseQueryPath(name);
  if (!query) return E_INVALIDARG;
  const CTiffDirectories::Entry* entry = directories_.Find(query->directory, query->tag);
  if (entry == nullptr) return E_FAIL;
  if (query->directory == CTiffDirectories::kMain &&
      (query->tag == CTiffDirectories::kExifPointerTag ||
       query->tag == CTiffDirectories::kGpsPointerTag)) {
    // A sub-directory is a nested block, not a number.
    value->vt = VT_UNKNOWN;
    return S_OK;
  }
  return directories_.Value(*entry, value) ? S_OK : E_FAIL;
}

MetadataQueryReaderPtr CreateExifQueryReader(const BYTE* tiff, std::size_t size) {
  return CExifQueryReader::Create(tiff, size);
}

bool FindJpegExif(const BYTE* jpeg, std::size_t size, std::size_t* offset, std::size_t* length) {
  if (jpeg == nullptr || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos < size) {
    if (jpeg[pos] != 0xFF) return false;
    while (pos < size && jpeg[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return false;
    const BYTE marker = jpeg[pos++];
    if (marker == 0xDA || marker == 0xD9) return false;  // image data or end: no EXIF before it
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length field
    if (size - pos < 2) return false;
    const std::size_t segment = (std::size_t(jpeg[pos]) << 8) | jpeg[pos + 1];
    if (segment < 2) return false;
    const std::size_t payload = pos + 2;
    const std::size_t payload_length = segment - 2;
    if (marker == 0xE1 && payload_length >= sizeof kExifPrefix && size - payload >= sizeof kExifPrefix &&
        std::memcmp(jpeg + payload, kExifPrefix, sizeof kExifPrefix) == 0) {
      *offset = payload + sizeof kExifPrefix;
      // A file cut short inside the segment still offers what it has; the reader checks bounds.
      *length = std::min(payload_length, size - payload) - sizeof kExifPrefix;
      return true;
    }
    if (segment > size - pos) return false;
    pos += segment;
  }
  return false;
}

bool FindJpegOrientationTag(const BYTE* jpeg, std::size_t size, std::size_t* value_offset,
                            bool* big_endian) {
  std::size_t offset = 0;
  std::size_t length = 0;
  if (!FindJpegExif(jpeg, size, &offset, &length)) return false;
  CTiffDirectories directories;
  if (!directories.Parse(jpeg + offset, length)) return false;
  const CTiffDirectories::Entry* entry = directories.Find(CTiffDirectories::kMain, 274);
  constexpr std::uint16_t kShort = 3;
  if (entry == nullptr || entry->type != kShort || entry->count < 1) return false;
  *value_offset = offset + entry->value_offset;
  *big_endian = directories.BigEndian();
  return true;
}

}  // namespace imaging
