# Every outside library is found here, once.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport DBus Network UiTools Svg)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian 12 ships libjpeg-turbo without its CMake config; pkg-config finds it.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
# The fast still-PNG path; libpng stays for what it does not read (APNG, writing).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(AVIF REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The thread-safe build: decoders run on several threads at once.
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
find_package(Threads REQUIRED)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h)
find_library(FREEIMAGE_LIBRARY freeimage)
if(VISTRA_BUILD_TESTS AND NOT VISTRA_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(VISTRA_BUILD_BENCH AND NOT VISTRA_FUZZ AND NOT VISTRA_SANITIZE)
  find_package(benchmark REQUIRED)
  # The whole-process benchmark's window probe.
  pkg_check_modules(XPROBE IMPORTED_TARGET x11 xtst)
endif()
