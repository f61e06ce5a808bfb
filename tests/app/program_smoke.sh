#!/usr/bin/env bash
# The program starts offscreen, opens its window, quits at the first
# exposure with code 0, and leaves its log, its plug-in entries and no
# scratch file behind.
set -uo pipefail
program=$1
. "$(dirname "$0")/program_env.sh"

SORVANE_QUIT_AFTER_EXPOSE=1 timeout 120 "$program"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
expect_log "256 megabytes allocated for image cache"
expect_log "Scratch file at $work/scratch/"
expect_log "CPU-specific modules loaded: [None]"
expect_log "Vector path: "
conf=$XDG_CONFIG_HOME/Ardenfield/Sorvane.conf
grep -qF "exe_path=$program" "$conf" || fail "no exe_path in $conf"
grep -q "^exe_version=[0-9]" "$conf" || fail "no exe_version in $conf"
left=$(find "$work/scratch" -type f)
[ -z "$left" ] || fail "scratch files left: $left"
grep -qF "Startup failed" "$log" && fail "start-up failed"
echo "program started and quit cleanly"
