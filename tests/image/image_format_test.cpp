#include "image/image_format.h"

#include <gtest/gtest.h>

TEST(ImageFormat, ExtensionTable) {
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"/p/a.JPEG", IMAGE_FORMAT_JPEG},  {"/p/a.jpe", IMAGE_FORMAT_JPEG},   {"/p/a.Jfif", IMAGE_FORMAT_JPEG},
      {"/p/a.dib", IMAGE_FORMAT_BMP},    {"/p/a.gif", IMAGE_FORMAT_GIF},    {"/p/a.TIF", IMAGE_FORMAT_TIFF},
      {"/p/a.png", IMAGE_FORMAT_PNG},    {"/p/a.ico", IMAGE_FORMAT_ICO},    {"/p/a.NEF", IMAGE_FORMAT_RAW},
      {"/p/a.webp", IMAGE_FORMAT_OTHER}, {"/p/a.jng", IMAGE_FORMAT_JNG},    {"/p/a.j2c", IMAGE_FORMAT_J2C},
      {"/p/a.emf", IMAGE_FORMAT_EMF},    {"/p/a.rgba", IMAGE_FORMAT_OTHER}, {"/p/a.rgb", IMAGE_FORMAT_OTHER},
      {"/p/noext", IMAGE_FORMAT_NONE},   {"/p/trailing.", IMAGE_FORMAT_NONE}, {"/p/a.jpgx", IMAGE_FORMAT_NONE},
      {"/p/a.jp", IMAGE_FORMAT_NONE},    {"/p/a.txt", IMAGE_FORMAT_NONE},   {"/p.jpg/noext", IMAGE_FORMAT_NONE},
      {"/p/a.bmp,jpg", IMAGE_FORMAT_NONE},
      // read, never written: new codes would change what codes 1 to 5 allow elsewhere
      {"/p/a.HEIC", IMAGE_FORMAT_OTHER}, {"/p/a.heif", IMAGE_FORMAT_OTHER}, {"/p/a.avif", IMAGE_FORMAT_OTHER},
      {"/p/a.avifs", IMAGE_FORMAT_OTHER}, {"/p/a.JXL", IMAGE_FORMAT_OTHER}, {"/p/a.apng", IMAGE_FORMAT_OTHER},
      {"/p/a.CR3", IMAGE_FORMAT_RAW},    {"/p/a.cr2", IMAGE_FORMAT_RAW},    {"/p/a.dng", IMAGE_FORMAT_RAW},
      {"/p/a.arw", IMAGE_FORMAT_RAW},    {"/p/a.raf", IMAGE_FORMAT_RAW},    {"/p/a.orf", IMAGE_FORMAT_RAW},
      {"/p/a.rw2", IMAGE_FORMAT_RAW},    {"/p/a.psd", IMAGE_FORMAT_PSD},    {"/p/a.tga", IMAGE_FORMAT_TGA},
      {"/p/a.exr", IMAGE_FORMAT_OTHER},  {"/p/a.hdr", IMAGE_FORMAT_OTHER},  {"/p/a.pfm", IMAGE_FORMAT_OTHER},
      {"/p/a.dds", IMAGE_FORMAT_OTHER},  {"/p/a.pcx", IMAGE_FORMAT_OTHER},  {"/p/a.jp2", IMAGE_FORMAT_OTHER},
      {"/p/a.j2k", IMAGE_FORMAT_OTHER},  {"/p/a.xpm", IMAGE_FORMAT_OTHER},  {"/p/a.heicx", IMAGE_FORMAT_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(GetImageFormat(QString::fromUtf8(c.path)), c.code) << c.path;
}

TEST(ImageFormat, ExtensionListKnowsEveryReadableExtensionOnce) {
  const QStringList all = ImageFileExtensions();
  for (const QString& ext : all) {
    EXPECT_NE(GetImageFormat("/p/a." + ext), IMAGE_FORMAT_NONE) << qPrintable(ext);
    EXPECT_EQ(all.count(ext), 1) << qPrintable(ext);
  }
  for (const char* ext : {"jpg", "heic", "heif", "avif", "avifs", "jxl", "apng", "cr3", "nef", "psd", "exr", "tga"}) {
    EXPECT_TRUE(all.contains(QString::fromLatin1(ext))) << ext;
  }
}
