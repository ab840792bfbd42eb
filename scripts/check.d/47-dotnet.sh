#!/usr/bin/env bash
# The .NET package (dotnet/): its xunit tests against the library of the native
# build, once with the package's net8.0 build and once with its netstandard2.0
# build; dotnet pack, and the .nupkg's contents (both native assets, the Windows
# one a PE DLL with every export of src/tolsa64.def); then a fresh console
# project that restores the package from a local folder feed only, finds the
# library among the package's native assets and follows the C example producer;
# and one quick run of the benchmark (bench/dotnet).
# Where dotnet is missing the step says it is skipped, and fails under CI.
# Runs inside scripts/isolated.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "${TOLSA_ISOLATED:-}" = 1 ] || { echo "47-dotnet.sh: run through scripts/isolated.sh" >&2; exit 2; }
fail() { echo "47-dotnet.sh: $*" >&2; exit 1; }

if ! command -v dotnet >/dev/null; then
  [ "${CI:-}" = true ] && fail "dotnet is not installed, and CI must run the .NET tests"
  echo "47-dotnet.sh: SKIPPED: dotnet is not installed, so the .NET package is neither built nor tested"
  exit 0
fi
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# No build node outlives the step (one would hold the run's output open); the
# compiler server, shared by the builds here, is shut down at the end.
export MSBUILDDISABLENODEREUSE=1 DOTNET_CLI_USE_MSBUILD_SERVER=0

native=${TOLSA_DOTNET_NATIVE_BUILD:-build/native}
windows=${TOLSA_DOTNET_WINDOWS_BUILD:-build/windows}
cmake --build "$native" --target tolsa64 tolsa_producer >/dev/null
cmake --build "$windows" --target tolsa64 >/dev/null
library=$PWD/$native/lib/libtolsa64.so.4
dll=$PWD/$windows/bin/tolsa64.dll
version=$(sed -n 's/^#define TOLSA_VERSION "\(.*\)"$/\1/p' "$native/generated/tolsa_version.h")
[ -n "$version" ] || fail "no version in $native/generated/tolsa_version.h"
export TOLSA_LIBRARY=$library TOLSA_PRODUCER=$PWD/$native/bin/producer
work=$(mktemp -d)
clean() {
  dotnet build-server shutdown >/dev/null 2>&1 || true
  rm -rf "$work" /kestor/iorsh.mem /kestor/memsh.mem /kestor/tolsa_log.txt /dev/shm/tolsavariables*
}
trap clean EXIT

# The lock files pin every package, transitive ones included.
tests=dotnet/Tolsa.Tests
for framework in net8.0 netstandard2.0; do
  artifacts=build/dotnet/tests-$framework
  dotnet build "$tests" -c Release -p:RestoreLockedMode=true -p:TolsaFramework=$framework --artifacts-path "$artifacts" -v:q -nologo \
    >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the tests did not build against the $framework package"; }
  dotnet test "$tests" -c Release --no-build -p:TolsaFramework=$framework --artifacts-path "$artifacts" -nologo \
    || fail "dotnet test failed against the $framework package"
done

# The package: version, assets and dependencies. It is left in build/dotnet/packages,
# where cmake --install takes it from (60-packaging.sh).
feed=$PWD/build/dotnet/packages
rm -f "$feed"/Tolsa.*.nupkg
dotnet pack dotnet/Tolsa -c Release -p:RestoreLockedMode=true -o "$feed" -p:TolsaNativeLinux="${library%.4}" -p:TolsaNativeWindows="$dll" \
  -v:q -nologo >"$work/pack.log" 2>&1 || { cat "$work/pack.log" >&2; fail "dotnet pack failed"; }
nupkg=$feed/Tolsa.$version.nupkg
[ -f "$nupkg" ] || fail "no $nupkg"
python3 - "$nupkg" "$library" "$work/tolsa64.dll" <<'PY' || fail "the package is not as it should be"
import re, sys, zipfile
nupkg, library, dll = sys.argv[1:]
with zipfile.ZipFile(nupkg) as package:
    names = set(package.namelist())
    want = {"Tolsa.nuspec", "README.md", "lib/netstandard2.0/Tolsa.dll", "lib/netstandard2.0/Tolsa.xml",
            "lib/net8.0/Tolsa.dll", "lib/net8.0/Tolsa.xml",
            "runtimes/linux-x64/native/libtolsa64.so", "runtimes/win-x64/native/tolsa64.dll"}
    missing = want - names
    extra = {n for n in names - want if not re.match(r"(\[Content_Types\]\.xml|_rels/|package/services/)", n)}
    assert not missing and not extra, "missing %s, unexpected %s" % (sorted(missing), sorted(extra))
    assert package.read("runtimes/linux-x64/native/libtolsa64.so") == open(library, "rb").read(), "the Linux asset is not the built library"
    open(dll, "wb").write(package.read("runtimes/win-x64/native/tolsa64.dll"))
    nuspec = package.read("Tolsa.nuspec").decode()
    groups = dict(re.findall(r'<group targetFramework="([^"]+)"(.*?)(?:/>|</group>)', nuspec, re.S))
    assert set(groups) == {".NETStandard2.0", "net8.0"}, groups
    assert re.search(r'id="System.Memory" version="4.6.3"', groups[".NETStandard2.0"]) and "<dependency" not in groups["net8.0"], nuspec
    assert "<readme>README.md</readme>" in nuspec, nuspec
PY
grep -qx "<version>$version</version>" <(unzip -p "$nupkg" Tolsa.nuspec | tr -d ' \r') || fail "the package's version is not $version"
file -b "$work/tolsa64.dll" | grep -q "PE32+ executable (DLL).*x86-64" || fail "the win-x64 asset is no 64-bit PE DLL: $(file -b "$work/tolsa64.dll")"
exports=$(x86_64-w64-mingw32-objdump -p "$work/tolsa64.dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' | sort)
declared=$(sed -n 's/^    \([A-Za-z0-9_]*\)$/\1/p' src/tolsa64.def | sort)
[ "$exports" = "$declared" ] && [ "$(echo "$exports" | wc -l)" = 51 ] || fail "the DLL's exports are not the 51 of src/tolsa64.def: $exports"
echo "ok: Tolsa.$version.nupkg holds both builds, the built libtolsa64.so and a tolsa64.dll with its 51 exports"

# A fresh console project, restored from the folder feed alone into its own package
# folder (the machine's cache may hold an older Tolsa of the same version).
app=$work/app
mkdir "$app"
cat >"$app/app.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net10.0</TargetFramework>
    <ImplicitUsings>enable</ImplicitUsings>
    <Nullable>enable</Nullable>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Tolsa" Version="$version" />
  </ItemGroup>
</Project>
XML
cat >"$app/nuget.config" <<XML
<configuration>
  <packageSources>
    <clear />
    <add key="tolsa" value="$feed" />
  </packageSources>
</configuration>
XML
cp dotnet/Example/Program.cs "$app/"
dotnet build "$app" -c Release --packages "$work/packages" -v:q -nologo >"$work/app.log" 2>&1 \
  || { cat "$work/app.log" >&2; fail "the console project did not build with the package"; }
rm -f /dev/shm/tolsavariables*
cp examples/kestor/iorsh.mem /kestor/iorsh.mem
: >/kestor/memsh.mem
env -u TOLSA_LIBRARY -u LD_LIBRARY_PATH dotnet "$app/bin/Release/net10.0/app.dll" 20 >"$work/app.out" 2>&1 &
consumer=$!
for _ in $(seq 200); do grep -q '^watching$' "$work/app.out" && break; sleep 0.05; done
grep -q '^watching$' "$work/app.out" || { kill "$consumer" 2>/dev/null; cat "$work/app.out" >&2; fail "the console program never started watching"; }
"$TOLSA_PRODUCER" --count 20 --interval 20 || fail "the producer failed"
status=0
wait "$consumer" || status=$?
want="library $app/bin/Release/net10.0/runtimes/linux-x64/native/libtolsa64.so
3 variables: IORSH_Counter IORSH_Level IORSH_Status
watching
counter 20, status seen by C#, changes seen several"
[ "$status" = 0 ] && [ "$(cat "$work/app.out")" = "$want" ] || { cat "$work/app.out" >&2; fail "the console program exited $status"; }
echo "ok: a fresh project restores Tolsa $version from a folder feed, loads the package's library and follows the C producer"

# Without the package's asset and with a TOLSA_LIBRARY that names nothing, the
# first use says where it looked (unless the system has a libtolsa64.so.4 of its own).
if ! ldconfig -p | grep -q 'libtolsa64\.so\.4 '; then
  rm -r "$app/bin/Release/net10.0/runtimes"
  status=0
  # An unhandled exception aborts the process; the subshell keeps bash's notice of that quiet.
  (env -u LD_LIBRARY_PATH TOLSA_LIBRARY=/nonexistent/libtolsa64.so.4 dotnet "$app/bin/Release/net10.0/app.dll" 1 \
     >"$work/missing.out" 2>&1; exit $?) 2>/dev/null || status=$?
  grep -q 'Tolsa.TolsaLibraryNotFoundException: tolsa: cannot load the tolsa library; tried, in this order:' "$work/missing.out" \
    && grep -qx "  TOLSA_LIBRARY=/nonexistent/libtolsa64.so.4: /nonexistent/libtolsa64.so.4: cannot open shared object file: No such file or directory" "$work/missing.out" \
    && grep -q "^  $app/bin/Release/net10.0/runtimes/linux-x64/native/libtolsa64.so: no such file" "$work/missing.out" \
    && grep -q "^  the system's libtolsa64.so.4: " "$work/missing.out" && [ "$status" != 0 ] \
    || { cat "$work/missing.out" >&2; fail "with no library to load the program exited $status without naming every place"; }
  echo "ok: with no library anywhere, the program's first use lists every place it tried"
fi

# One quick run of the benchmark so that it never rots (the figures are not judged here).
dotnet build bench/dotnet -c Release -p:RestoreLockedMode=true -v:q -nologo >"$work/bench.log" 2>&1 \
  || { cat "$work/bench.log" >&2; fail "the benchmark did not build"; }
rm -f /kestor/* /dev/shm/tolsavariables*
dotnet build/dotnet/artifacts/bin/TolsaBench/release/TolsaBench.dll --quick >"$work/bench.log" 2>&1 \
  || { cat "$work/bench.log" >&2; fail "the benchmark failed"; }
echo "47-dotnet.sh: all passed"
