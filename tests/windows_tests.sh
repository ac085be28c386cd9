#!/usr/bin/env bash
# Tests the Windows build under Wine: the end-to-end suite against Plomtrix.exe, then the
# release .zip, unpacked alone, converting a file.
# Usage: windows_tests.sh CONVERTER_TESTS WINDOWS_BUILD_DIR
set -euo pipefail
converter_tests=$(realpath "$1")
build=$(realpath "$2")
. "$(dirname "$0")/declaration.sh"

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
# Wine takes its code page from the locale: pin one so that the expected bytes hold.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

# One persistent server and a prefix made up front keep each run to milliseconds.
mkdir "$WINEPREFIX"
wineserver -p
wine wineboot --init >/dev/null 2>&1

PLOMTRIX_PROGRAM=$build/Plomtrix.exe "$converter_tests"

echo "Other programs can open the input and the output for reading and writing during a run"
x86_64-w64-mingw32-g++ -O2 -municode -static -o "$scratch/share_probe.exe" "$(dirname "$0")/windows_share_probe.cpp"
mkdir "$scratch/share"
head -c $((64 << 20)) /dev/urandom > "$scratch/share/input"
(cd "$scratch/share" && wine "$build/Plomtrix.exe" input) &
run=$!
probe=$(cd "$scratch/share" && wine "$scratch/share_probe.exe" input | tr -d '\r')
wait $run
[ "$probe" = shared ] || { echo "$probe"; exit 1; }

echo "Windows package: the program runs with no other file beside it"
(cd "$build" && cpack -G ZIP >/dev/null)
package=$(ls "$build"/plomtrix-*-win64.zip)
unzip -q "$package" -d "$scratch/unpacked"
program=$(find "$scratch/unpacked" -name Plomtrix.exe)
[ "$(ls "$(dirname "$program")")" = "$(printf 'Plomtrix.exe\nREADME.md')" ]
mkdir "$scratch/run"
printf 'ABC' > "$scratch/run/abc.bin"
(cd "$scratch/run" && wine "$program" abc.bin)
abc_declaration | cmp - "$scratch/run/tolpurk_abc.bin.txt"
echo "Windows package: passed"
