#!/usr/bin/env bash
# A second start hands its arguments to the running copy and exits at
# once; the running copy takes the readable files and reports the rest.
set -uo pipefail
program=$1
. "$(dirname "$0")/program_env.sh"

"$program" &
first=$!
trap 'kill "$first" 2>/dev/null; wait "$first" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 300); do
  grep -qF "Vector path: " "$log" 2>/dev/null && break
  sleep 0.1
done
expect_log "Vector path: "

# Names relative to the later start's folder reach the running copy whole:
# it has a folder of its own.
mkdir -p "$work/shots"
echo c > "$work/shots/rel1.jpg"
echo d > "$work/shots/rel2.jpg"
(cd "$work/shots" && timeout 20 "$program" rel1.jpg rel2.jpg) || fail "the relative start failed"
for _ in $(seq 1 200); do
  grep -qF "Open file $work/shots/rel2.jpg" "$log" && break
  sleep 0.1
done
expect_log "Open file $work/shots/rel1.jpg"
expect_log "Open file $work/shots/rel2.jpg"

one=$work/one.jpg two=$work/two.dng
echo a > "$one"
echo b > "$two"
start=$(date +%s%N)
timeout 20 "$program" "$one" "$two" "$work/missing.cr2" -foo
rc=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$rc" -eq 0 ] || fail "the second start exited with $rc"
[ "$elapsed" -lt 5000 ] || fail "the second start took $elapsed ms"

# Two clock ticks are a second; a machine loaded by parallel tests can
# hold the running copy's event loop back for several.
for _ in $(seq 1 200); do
  grep -qF "Open file $two" "$log" && break
  sleep 0.1
done
expect_log "Open file $one"
expect_log "Open file $two"
expect_log "Ignored $work/missing.cr2: not a readable file"
expect_log "Ignored option -foo"
kill -0 "$first" || fail "the first copy is gone"
echo "the running copy took the second start's files"
