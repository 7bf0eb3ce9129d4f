/*
 * Builds test inputs. MakeZip uses libzip to write named entries into a zip held wholly in memory
 * and returns its bytes; it returns an empty array when the archive cannot be opened or read back.
 * Layout wraps widget markup in a minimal Qt Designer .ui document with a QDialog root of the
 * given size. ResourceFolder writes given zip bytes as res.zip in its own directory.
 */
#include "toolkit_test_util.h"

#include "common/test_env.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace toolkit_test {

QByteArray MakeZip(const Entries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (!archive) return QByteArray();
  // Adds a reference to the buffer source so that zip_close does not free it, which leaves the
  // written bytes readable afterwards.
  zip_source_keep(out);
  for (const auto& [name, bytes] : entries) {
    // libzip frees the copy once the archive is written.
    void* copy = std::malloc(static_cast<size_t>(bytes.size()) + 1);
    std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    zip_source_t* s = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
    zip_file_add(archive, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
  }
  // zip_close writes the whole archive into the buffer source, so the bytes can only be read out
  // after it.
  zip_close(archive);
  QByteArray result;
  zip_stat_t st;
  // Reads the finished archive back in one call, sized from the source's stat.
  if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
    result.resize(static_cast<qsizetype>(st.size));
    zip_source_read(out, result.data(), st.size);
    zip_source_close(out);
  }
  zip_source_free(out);
  zip_error_fini(&error);
  return result;
}

QByteArray Layout(const QString& children, int width, int height) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>root</class>"
             "<widget class=\"QDialog\" name=\"root\">"
             "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>%1</width><height>%2</height></rect></property>"
             "%3</widget><resources/><connections/></ui>")
      .arg(width)
      .arg(height)
      .arg(children)
      .toUtf8();
}

ResourceFolder::ResourceFolder(const QByteArray& zip_bytes) {
  // Writes the bytes under the name res.zip, the file the tests expect SetResourceFolder to load
  // from the folder.
  test_env::WriteAll(dir_.path() + QStringLiteral("/res.zip"), zip_bytes);
}

}  // namespace toolkit_test
