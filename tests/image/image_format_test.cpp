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
  };
  for (const Case& c : cases) EXPECT_EQ(GetImageFormat(QString::fromUtf8(c.path)), c.code) << c.path;
}
