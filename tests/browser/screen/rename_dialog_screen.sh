#!/usr/bin/env bash
# The template editor and the rename dialog with its preview list under
# Xvfb, captured with ImageMagick's import. Each capture must show its
# window drawn (most of its area unlike the empty screen); the editor's
# example must show the inserted sequence token expanded, and the preview
# must list all six files, counting from the sequence start.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1280x800
[ "$(echo "$report" | wc -l)" -eq 2 ] || fail "expected two captures"
while read -r shot covered _; do
  [ -f "$shot" ] || fail "no capture at $shot"
  [ "$covered" -gt 40000 ] || fail "$shot shows too little of its window ($covered pixels)"
done <<<"$report"
echo "$report" | grep -q "template_editor_xvfb.png [0-9]* Example: Coast_IMG_4100_0012.CR2" || fail "editor example"
echo "$report" | grep -q "rename_preview_xvfb.png [0-9]* 6 IMG_4100.CR2  -->  Coast_007.CR2" || fail "preview lines"
echo "captures in $outdir"
