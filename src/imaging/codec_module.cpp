#include "imaging/codec_module.h"

#include "basic_lib/paths.h"
#include "imaging/bitmap_source.h"
#include "imaging/decoder_jpeg.h"
#include "imaging/exif_reader.h"
#include "imaging/exif_writer.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"
#include "imaging/tiff_ifd.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace imaging::codec_module {
namespace {

// The program's own code that the module uses, one name of each archive member it needs: a member
// that nothing in a program names is not linked into it, and the module would not load there. The
// test "codec_module_names" checks that every program has all the module asks for.
[[gnu::used]] const void* const kUsedByModule[] = {
    reinterpret_cast<const void*>(&RenderSourceReduced), reinterpret_cast<const void*>(&CByteSource::FromMemory),
    reinterpret_cast<const void*>(&CreateJpegDecoder),   reinterpret_cast<const void*>(&FindJpegExif),
    reinterpret_cast<const void*>(&MakeOrientationExif), reinterpret_cast<const void*>(&ResolutionFromExif),
    reinterpret_cast<const void*>(&AllocateImage),       reinterpret_cast<const void*>(&GatherTiffMetadata),
};

struct Module {
  EntryFunction entry = nullptr;
};

// Beside the program; a program of the build tree (a test, a tool) also finds the one built there.
QStringList Candidates() {
  QStringList candidates{paths::ProgramFolder() + QStringLiteral("codecs.so")};
#ifdef VISTRA_CODECS_BUILD_PATH
  candidates.append(QStringLiteral(VISTRA_CODECS_BUILD_PATH));
#endif
  candidates.removeDuplicates();
  return candidates;
}

Module Load() {
  Module module;
  for (const QString& candidate : Candidates()) {
    const QByteArray path = candidate.toLocal8Bit();
    // Its unresolved names are this program's own (exported for it): resolved now, so that a module
    // that needs a name this program lacks fails here rather than at a call.
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = ::dlerror();
      if (::access(path.constData(), F_OK) == 0) qWarning("codec module %s: %s", path.constData(), error ? error : "");
      continue;
    }
    const auto version = reinterpret_cast<VersionFunction>(::dlsym(handle, kVersionEntry));
    const auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, kEntry));
    if (!version || !entry || std::strcmp(version(), VISTRA_VERSION) != 0) {
      qWarning("codec module %s is not of this version", path.constData());
      ::dlclose(handle);
      continue;
    }
    // Kept loaded for the life of the process: its decoders may outlive any one caller.
    module.entry = entry;
    return module;
  }
  qWarning("no codec module: HEIF, AVIF, JPEG XL and RAW pictures cannot be opened");
  return module;
}

const Module& Get() {
  static const Module module = Load();
  return module;
}

}  // namespace

HRESULT CreateDecoder(ContainerFormat format, const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  if (!decoder) return E_INVALIDARG;
  *decoder = nullptr;
  const Module& module = Get();
  if (!module.entry) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return module.entry(format, &bytes, decoder);
}

}  // namespace imaging::codec_module
