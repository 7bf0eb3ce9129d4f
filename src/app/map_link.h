#pragma once
// Web-map addresses for a GPS position.
#include <QString>

namespace map_link {

// The address that shows coordinates ("lat,lon" in decimal degrees, inserted unchanged) on the
// map service chosen by gps_map_vendor: 1 picks the first service, any other value the second.
QString Address(int gps_map_vendor, const QString& coordinates);

}  // namespace map_link
