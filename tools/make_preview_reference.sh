#!/bin/sh
# Writes tests/formats/parsers/exiftool_previews.csv: where exiftool finds
# the embedded preview, thumbnail and full-size JPEG of every sample file
# (-n: positions and lengths in bytes), for the embedded-preview test. Run
# it once from the project root when the sample set changes; the test only
# reads the table it leaves. Files without any of the three are left out.
#   tools/make_preview_reference.sh [samples-folder]
set -eu
samples=${1:-../shared/samples}
out=$(pwd)/tests/formats/parsers/exiftool_previews.csv
cd "$samples"
find raw meta jpeg -type f | LC_ALL=C sort > /tmp/exiftool_previews_files.$$
exiftool -n -csv -PreviewImageStart -PreviewImageLength -ThumbnailOffset -ThumbnailLength \
    -JpgFromRawStart -JpgFromRawLength -@ /tmp/exiftool_previews_files.$$ \
    | awk -F, 'NR == 1 || $2 $3 $4 $5 $6 $7 != ""' > "$out" || true
rm -f /tmp/exiftool_previews_files.$$
