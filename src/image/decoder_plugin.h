#pragma once
// The C entry point of the optional decoder plug-in module (the third decoding stage): a shared
// library named kDecoderPluginFile in the program folder that exports kDecoderPluginExport.
#include "imaging/factory.h"
#include "imaging/wic.h"

// Decodes the file at path (UTF-16, NUL-terminated) with the help of the process's imaging factory.
// Returns a new source that the caller owns and deletes, or null when the file is not understood.
// The caller copies the pixels out and deletes the object while the module is still loaded.
extern "C" {
typedef imaging::IBitmapSource* (*VistraDecoderPluginLoadImage)(const char16_t* path,
                                                                 imaging::ImagingFactory* factory);
}

inline constexpr char kDecoderPluginExport[] = "load_image";
inline constexpr char kDecoderPluginFile[] = "FreeImage.so";
