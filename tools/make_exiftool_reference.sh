#!/bin/sh
# Writes tests/formats/parsers/exiftool_reference.csv: the values that
# exiftool reads from every sample file, in its numeric form (-n), for the
# sample-parsing test to hold the parsers' values against. Run it once from
# the project root when the sample set changes; the test only reads the
# table it leaves. Dates and GPS values are those of the file's own
# directories (exiftool's "Main" document), not of embedded JPEGs or XMP.
#   tools/make_exiftool_reference.sh [samples-folder]
set -eu
samples=${1:-../shared/samples}
out=$(pwd)/tests/formats/parsers/exiftool_reference.csv
cd "$samples"
find raw meta jpeg -type f | LC_ALL=C sort > /tmp/exiftool_reference_files.$$
exiftool -n -fast -csv \
    -Make -Model -ExposureTime -FNumber -ISO -FocalLength -Main:EXIF:DateTimeOriginal -Orientation \
    -Main:ExifIFD:CreateDate -Main:IFD0:ModifyDate \
    -Main:GPS:GPSLatitude -Main:GPS:GPSLatitudeRef -Main:GPS:GPSLongitude -Main:GPS:GPSLongitudeRef \
    -Main:GPS:GPSAltitude -Main:GPS:GPSAltitudeRef -Main:GPS:GPSDateStamp -Main:GPS:GPSTimeStamp \
    -WB_RGGBLevels -WB_RBLevels -SR2SubIFD:WhiteLevel \
    -@ /tmp/exiftool_reference_files.$$ > "$out" || true
rm -f /tmp/exiftool_reference_files.$$
