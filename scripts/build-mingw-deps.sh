#!/usr/bin/env bash
# build-mingw-deps.sh [PACKAGE...]
# Debian has no mingw-w64 builds of the libraries some Windows programs link,
# so each is built here, static, from Debian's own source package with the
# project's mingw-w64 toolchain (posix threads), and installed into
# build/PACKAGE-mingw/install. One line per package is printed: that prefix.
# A package whose install is there already is left as it is. Without
# arguments every package of the table is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# One row per package:
#   package    the Debian source package
#   version    the upstream version to build: a number, or debian:BINARY for
#              the version of that installed Debian package (a runtime that
#              must match its generator)
#   marks      the installed files that show it built (comma-separated)
#   steps      the function that builds it; it is given the unpacked source,
#              a scratch build directory and the install prefix
table=(
  "mosquitto 2.0.11        lib/libmosquitto_static.a,include/mosquitto.h steps_mosquitto"
  "nanopb    debian:nanopb lib/libprotobuf-nanopb.a,include/pb.h         steps_nanopb"
)

# libmosquitto, client only. Only the static library builds: the shared
# target hard-codes a C:\pthreads path. No TLS: the Windows bridge refuses
# mqtts:// (see README).
steps_mosquitto() {
  local src=$1 build=$2 prefix=$3
  cmake_release "$src" "$build" "$prefix" -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DWITH_TLS=OFF \
    -DWITH_CJSON=OFF -DDOCUMENTATION=OFF -DWITH_STATIC_LIBRARIES=ON -DWITH_PIC=ON
  cmake --build "$build" --target libmosquitto_static -j2 >&2
  put "$prefix/lib" "$build/lib/libmosquitto_static.a"
  put "$prefix/include" "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h"
}

# The nanopb runtime, for the Sparkplug B payloads; the generator is Debian's.
steps_nanopb() {
  local src=$1 build=$2 prefix=$3
  cmake_release "$src" "$build" "$prefix" -Dnanopb_BUILD_GENERATOR=OFF -Dnanopb_BUILD_RUNTIME=ON \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -Dnanopb_MSVC_STATIC_RUNTIME=OFF
  cmake --build "$build" -j2 >&2
  put "$prefix/lib" "$(find "$build" -name 'libprotobuf-nanopb.a' | head -n 1)"
  put "$prefix/include" "$src"/pb.h "$src"/pb_common.h "$src"/pb_decode.h "$src"/pb_encode.h
}

# ---- shared steps ------------------------------------------------------------

cmake_release() {  # source, build, prefix, options...
  local src=$1 build=$2 prefix=$3; shift 3
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >&2
}

put() {  # directory, files...
  local dir=$1; shift
  mkdir -p "$dir"
  cp "$@" "$dir/"
}

# Prints "SOURCE-ARGUMENT UPSTREAM" for fetch-debian-source.sh from a row's rule.
resolve_version() {  # package, rule
  local package=$1 rule=$2
  case "$rule" in
    debian:*)
      local binary=${rule#debian:} full
      full=$(dpkg-query -W -f '${Version}' "$binary" 2>/dev/null) ||
        { echo "build-mingw-deps.sh: $package follows Debian's $binary, which is not installed" >&2; return 1; }
      echo "$package=$full ${full%-*}" ;;
    *) echo "$package $rule" ;;
  esac
}

build_row() {  # package version marks steps
  local package=$1 rule=$2 marks=$3 steps=$4
  local dir=$root/build/$package-mingw prefix=$root/build/$package-mingw/install mark done=1
  for mark in ${marks//,/ }; do [ -f "$prefix/$mark" ] || done=0; done
  if [ "$done" = 1 ]; then echo "$prefix"; return; fi
  local request upstream src
  read -r request upstream < <(resolve_version "$package" "$rule") || return 1
  src=$(bash "$root/scripts/fetch-debian-source.sh" "$request" "$dir" "$upstream")
  "$steps" "$src" "$dir/build" "$prefix"
  for mark in ${marks//,/ }; do
    [ -f "$prefix/$mark" ] || { echo "build-mingw-deps.sh: $package built, but $prefix/$mark is missing" >&2; return 1; }
  done
  echo "$prefix"
}

wanted=("$@")
known=()
for row in "${table[@]}"; do
  read -r package _ <<<"$row"
  known+=("$package")
done
for name in "${wanted[@]}"; do
  [[ " ${known[*]} " == *" $name "* ]] || { echo "build-mingw-deps.sh: no package '$name' (known: ${known[*]})" >&2; exit 2; }
done
for row in "${table[@]}"; do
  read -r package rule marks steps <<<"$row"
  if [ ${#wanted[@]} -eq 0 ] || [[ " ${wanted[*]} " == *" $package "* ]]; then
    build_row "$package" "$rule" "$marks" "$steps"
  fi
done
