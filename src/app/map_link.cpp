#include "app/map_link.h"

namespace map_link {

// The two query forms are those of Baidu Maps' web "marker" page (WGS-84 coordinates, plain HTTP)
// and Tencent Maps' URI API (type-1 coordinates, HTTPS); the hosts are those services' public
// endpoints.
QString Address(int gps_map_vendor, const QString& coordinates) {
  if (gps_map_vendor == 1) {
    return QStringLiteral("http://api.map.baidu.com/marker?location=") + coordinates +
           QStringLiteral("&title=Here&content=拍摄地&output=html&coord_type=wgs84&src=ZadeDovez");
  }
  return QStringLiteral("https://apis.map.qq.com/uri/v1/marker?marker=coord:") + coordinates +
         QStringLiteral(";title:Here&coord_type=1&referer=ZadeDovez");
}

}  // namespace map_link
