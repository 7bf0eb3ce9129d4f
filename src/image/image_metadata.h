#pragma once
// The EXIF and GPS values of a loaded picture, already turned into display text, plus the EXIF
// orientation that decides how the picture is turned upright.
#include "imaging/wic.h"

#include <QString>

#include <string>

struct ImageMetadata {
  QString date_taken;
  int orientation = 0;  // EXIF tag 274, 0 when absent
  QString gps;          // "latitude,longitude" in decimal degrees, empty when absent
  int resolution = 0;   // horizontal dots per inch, rounded
  QString maker;
  QString model;
  QString lens;
  QString fnumber;
  QString max_aperture;
  QString exposure_time;
  QString iso;
  QString focal_length;
  QString metering;
  QString flash;
  QString white_balance;
  QString exposure_program;
};

// Fills the record from the frame's metadata. A value that is missing leaves its field as it was;
// nothing is reported.
void ReadMetadata(ImageMetadata& record, imaging::IBitmapFrameDecode& frame);

// The same for every value that comes from a query reader (all but the resolution).
void ReadMetadataValues(ImageMetadata& record, imaging::IMetadataQueryReader& reader);

// The single-value readers, each answering whether it wrote its output.
namespace metadata_value {

// Query paths of the main directory, the EXIF and the GPS sub-directory.
std::string MainPath(int tag);
std::string ExifPath(int tag);
std::string GpsPath(int tag);

// ANSI, wide, or the first of a vector of ANSI strings; any other type writes an empty text.
bool ReadText(imaging::IMetadataQueryReader& reader, const std::string& path, QString* text);
// Only an unsigned 16-bit value, as "%d".
bool ReadInteger(imaging::IMetadataQueryReader& reader, const std::string& path, QString* text);
// A rational as "%.1f"; another type or a zero denominator gives "0.0".
bool ReadRational(imaging::IMetadataQueryReader& reader, const std::string& path, QString* text);
// A rational as "numerator/denominator", not reduced, both parts unsigned.
bool ReadFraction(imaging::IMetadataQueryReader& reader, const std::string& path, QString* text);
// The low 16 bits of an integer value.
bool ReadOrientation(imaging::IMetadataQueryReader& reader, const std::string& path, int* value);
// "latitude,longitude" from GPS tags 1 to 4.
bool ReadGpsPosition(imaging::IMetadataQueryReader& reader, QString* text);

}  // namespace metadata_value
