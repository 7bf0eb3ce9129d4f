#include "image/image_format.h"

#include "basic_lib/paths.h"
#include "basic_lib/strings.h"

namespace {

struct FormatGroup {
  int code;
  const char* extensions;  // comma-framed, so ",jpg," cannot match inside ",jpgx,"
};

// Order matters: jng and j2c are listed again in the "other" group but must win here first.
constexpr FormatGroup kGroups[] = {
    {IMAGE_FORMAT_BMP, ",bmp,dib,"},
    {IMAGE_FORMAT_JPEG, ",jpg,jpeg,jfif,jpe,"},
    {IMAGE_FORMAT_GIF, ",gif,"},
    {IMAGE_FORMAT_TIFF, ",tiff,tif,"},
    {IMAGE_FORMAT_PNG, ",png,"},
    {IMAGE_FORMAT_ICO, ",ico,"},
    {IMAGE_FORMAT_PSD, ",psd,"},
    {IMAGE_FORMAT_TGA, ",tga,"},
    {IMAGE_FORMAT_OXO, ",oxo,"},
    {IMAGE_FORMAT_WMF, ",wmf,"},
    {IMAGE_FORMAT_EMF, ",emf,"},
    {IMAGE_FORMAT_JNG, ",jng,"},
    {IMAGE_FORMAT_J2C, ",j2c,"},
    {IMAGE_FORMAT_RAW,
     ",3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,mdc,mef,mos,mrw,"
     "nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,x3f,cr3,"},
    {IMAGE_FORMAT_OTHER,
     ",cut,dds,exr,g3,hdr,iff,lbm,j2k,j2c,jng,jp2,jxr,wdp,hdp,koa,pcd,pcx,pfm,pct,pict,pic,pbm,pgm,ppm,ras,"
     "sgi,rgb,rgba,bw,wap,wbmp,wbm,webp,xbm,xpm,"
     // read by the first stage since, never written
     "heic,heif,avif,avifs,jxl,apng,"},
};

}  // namespace

QStringList ImageFileExtensions() {
  QStringList all;
  for (const FormatGroup& group : kGroups) {
    for (const QString& ext : QString::fromLatin1(group.extensions).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      if (!all.contains(ext)) all << ext;
    }
  }
  return all;
}

int GetImageFormat(const QString& path) {
  const QString ext = paths::Extension(path);
  // The dot is dropped; an empty extension frames as ",," which no group holds.
  const QString framed = QLatin1Char(',') + ext.mid(1) + QLatin1Char(',');
  for (const FormatGroup& group : kGroups) {
    if (strings::ContainsNoCase(QString::fromLatin1(group.extensions), framed)) return group.code;
  }
  return IMAGE_FORMAT_NONE;
}
