# Gives a program run a fresh home, XDG folders and settings store in a
# temporary folder ($work), offscreen, with a 256 MB image cache and its
# scratch file in $work/scratch. Sourced by the program tests.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Ardenfield" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$work/scratch"
chmod 700 "$XDG_RUNTIME_DIR"
cat > "$XDG_CONFIG_HOME/Ardenfield/Sorvane.conf" <<CONF
[preferences]
scratch_dir=$work/scratch
image_cache_mbytes\\64bit=256
CONF
log=$XDG_DATA_HOME/Ardenfield/Sorvane/sorvane_log.html

fail() {
  echo "FAIL: $*" >&2
  [ -f "$log" ] && sed 's/<\/[a-z]*>/&\n/g' "$log" >&2
  exit 1
}

expect_log() {
  grep -qF -- "$1" "$log" || fail "the log lacks: $1"
}

# Under the address sanitizer: the font and web libraries keep their caches
# for the life of the process.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
