#!/usr/bin/env bash
# build-modbus-mingw.sh [DIR]
# Debian has no mingw build of libmodbus, so tolsa-modbus.exe links a static
# libmodbus built here from Debian's own source package (the version of the
# installed libmodbus-dev) with the project's mingw-w64 toolchain. It links
# ws2_32 only.
# Installs into DIR/install (default build/modbus-mingw); does nothing when
# that install is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/modbus-mingw}
mkdir -p "$dir"; dir=$(cd "$dir" && pwd)
prefix=$dir/install
full=$(dpkg-query -W -f '${Version}' libmodbus-dev 2>/dev/null)
[ -n "$full" ] || { echo "$0: Debian's libmodbus-dev is not installed" >&2; exit 1; }
version=$(echo "$full" | sed 's/-[^-]*$//')
if [ -f "$prefix/lib/libmodbus.a" ] && [ -f "$prefix/include/modbus/modbus.h" ]; then
  echo "$prefix"; exit 0
fi
# The mirror may serve only the release's revision; the upstream version must match.
src=$(bash "$root/scripts/fetch-debian-source.sh" libmodbus "$dir" "$version")
# The source package has no generated configure; its own Windows config.h
# (src/win32) stands in for one, and the four library sources build as they are.
build=$dir/build
rm -rf "$build"; mkdir -p "$build" "$prefix/lib" "$prefix/include/modbus"
sed "s/@LIBMODBUS_VERSION@/$version/g" "$src/src/win32/config.h.win32" >"$build/config.h"
IFS=. read -r major minor micro <<<"$version"
sed -e "s/@LIBMODBUS_VERSION_MAJOR@/$major/; s/@LIBMODBUS_VERSION_MINOR@/$minor/; s/@LIBMODBUS_VERSION_MICRO@/$micro/" \
  -e "s/@LIBMODBUS_VERSION@/$version/g" "$src/src/modbus-version.h.in" >"$build/modbus-version.h"
for c in modbus modbus-data modbus-rtu modbus-tcp; do
  x86_64-w64-mingw32-gcc-posix -O2 -std=gnu99 -I"$build" -I"$src/src" -c "$src/src/$c.c" -o "$build/$c.o" >&2
done
x86_64-w64-mingw32-ar rcs "$prefix/lib/libmodbus.a" "$build"/*.o
cp "$src/src/modbus.h" "$src/src/modbus-rtu.h" "$src/src/modbus-tcp.h" "$build/modbus-version.h" "$prefix/include/modbus/"
echo "$prefix"
