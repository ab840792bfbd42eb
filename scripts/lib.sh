# The helpers the project's scripts share; sourced, never run:
#   . "$(dirname "$0")/lib.sh"         (from scripts/)
#   . "$(dirname "$0")/../lib.sh"      (from scripts/check.d/)
# It sets nothing but the names below and changes no shell option.

tolsa_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The name of the script that sourced this file, for its messages.
tolsa_script=$(basename "$0")

# as_root "$0" "$@": packages, namespaces and mounts need root, so anyone
# else runs the script again through sudo. Returns when already root.
as_root() {
  [ "$(id -u)" = 0 ] && return 0
  command -v sudo >/dev/null || { echo "$tolsa_script: run it as root (there is no sudo here)" >&2; exit 1; }
  exec sudo bash "$@"
}

# require_isolated: stops unless inside scripts/isolated.sh, where /kestor
# and /dev/shm are private tmpfs mounts.
require_isolated() {
  [ "${TOLSA_ISOLATED:-}" = 1 ] || { echo "$tolsa_script: run through scripts/isolated.sh" >&2; exit 2; }
}

# The area's name, as include/tolsa.h defines it.
tolsa_area_name=$(sed -n 's/^#define TOLSA_AREA_NAME "\(.*\)"$/\1/p' "$tolsa_root/include/tolsa.h")

# reset_area: no definition files, no log and no shared area left by the
# last program. Only inside scripts/isolated.sh: it empties /kestor.
reset_area() {
  require_isolated
  rm -f /kestor/* "/dev/shm/$tolsa_area_name"*
}

# Checks that go on after a failure and are counted: ok TEXT, fail TEXT, and
# at the end finish, which exits 1 when any failed.
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -gt 0 ]; then echo "$tolsa_script: $failures failure(s)" >&2; exit 1; fi
  echo "$tolsa_script: all passed"
}
# A check that ends the script at once.
die() { echo "$tolsa_script: $*" >&2; exit 1; }
