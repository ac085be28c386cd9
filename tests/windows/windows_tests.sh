#!/usr/bin/env bash
# Tests the Windows build under Wine: the end-to-end suite against Plomtrix.exe and
# Plomtrix-decode.exe, attributes, a run ended from outside, the programs' properties,
# sharing, then the release .zip, unpacked into C:\Tools\Plomtrix as the guide says, its
# programs run by name, its guides those of doc/windows.
# Usage: windows_tests.sh CONVERTER_TESTS WINDOWS_BUILD_DIR
set -euo pipefail
converter_tests=$(realpath "$1")
build=$(realpath "$2")
. "$(dirname "$0")/../scripts/declaration.sh"
. "$(dirname "$0")/wine.sh"
start_wine "$(mktemp -d)"

PLOMTRIX_PROGRAM=$build/Plomtrix.exe PLOMTRIX_DECODE_PROGRAM=$build/Plomtrix-decode.exe "$converter_tests"

echo "A new output is an ordinary file; an earlier output that is hidden or a system file is replaced and stays so; a read-only one is not"
mkdir "$scratch/attributes"
cd "$scratch/attributes"
printf 'ABC' > data
# attrib's letters before the name: A for archive, then S, H, R where set.
letters() { wine cmd /c attrib "$1" | tr -d '\r' | sed 's/ *[A-Z]:\\.*//'; }
wine "$build/Plomtrix.exe" data
[ "$(letters tolpurk_data.txt)" = A ] || { echo "a new output has the attributes '$(letters tolpurk_data.txt)'"; exit 1; }
for attribute in +h +s; do
    rm tolpurk_data.txt
    printf 'an earlier output' > tolpurk_data.txt
    wine cmd /c attrib "$attribute" tolpurk_data.txt
    wine "$build/Plomtrix.exe" data
    abc_declaration | cmp - tolpurk_data.txt
    letter=$(tr a-z A-Z <<<"${attribute#+}")
    [ "$(letters tolpurk_data.txt | tr -d ' ')" = "A$letter" ] ||
        { echo "replacing an output marked $letter left '$(letters tolpurk_data.txt)'"; exit 1; }
done
rm tolpurk_data.txt
printf 'an earlier output' > tolpurk_data.txt
wine cmd /c attrib +r tolpurk_data.txt
status=0
said=$(wine "$build/Plomtrix.exe" data | tr -d '\r') || status=$?
[ "$status" -eq 1 ] && [ "$said" = "file <data> fichier introuvable !" ] && [ "$(cat tolpurk_data.txt)" = "an earlier output" ]
[ "$(ls -A)" = "$(printf 'data\ntolpurk_data.txt')" ]
cd - >/dev/null

echo "A device's name is never opened: COM7, made to lead to a FIFO whose writer waits for a reader"
mkdir "$scratch/device"
mkfifo "$scratch/device/fifo"
ln -sfn "$scratch/device/fifo" "$WINEPREFIX/dosdevices/com7"
(exec 3>"$scratch/device/fifo" && touch "$scratch/device/opened") &
writer=$!
status=0
said=$(cd "$scratch/device" && wine "$build/Plomtrix.exe" COM7 | tr -d '\r') || status=$?
sleep 0.3
opened=$([ -e "$scratch/device/opened" ] && echo yes || echo no)
kill $writer 2>/dev/null || true
wait $writer 2>/dev/null || true
rm "$WINEPREFIX/dosdevices/com7"
[ "$status" -eq 1 ] && [ "$said" = "file <COM7> fichier introuvable !" ] && [ $opened = no ] ||
    { echo "COM7: status $status, '$said', opened: $opened"; exit 1; }

echo "A run ended from outside part-way leaves the earlier output and no temporary file"
mkdir "$scratch/killed"
cd "$scratch/killed"
head -c $((256 << 20)) /dev/urandom > input
printf 'an earlier output' > tolpurk_input.txt
wine "$build/Plomtrix.exe" input &
run=$!
for _ in $(seq 1000); do
    ls -A | grep -q '^\.tolpurk-' && break
    sleep 0.01
done
ls -A | grep -q '^\.tolpurk-' || { echo "no temporary file seen"; exit 1; }
kill -9 $run
wait $run 2>/dev/null || true
# The server closes what the ended program held: its temporary file goes with it.
for _ in $(seq 200); do
    [ "$(ls -A)" = "$(printf 'input\ntolpurk_input.txt')" ] && break
    sleep 0.01
done
[ "$(ls -A)" = "$(printf 'input\ntolpurk_input.txt')" ] || { ls -A; exit 1; }
[ "$(cat tolpurk_input.txt)" = "an earlier output" ]
cd - >/dev/null

echo "Each program's properties and manifest carry its name and the project's version"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in "Plomtrix:Writes a file's bytes as a string declaration" \
    "Plomtrix-decode:Writes the bytes a string declaration spells"; do
    name=${program%%:*} description=${program#*:}
    properties=$(wrestool -x --raw --type=16 "$build/$name.exe" | iconv -f UTF-16LE -t UTF-8 | tr -c '[:print:]' '\n' | grep -v '^$')
    for field in "ProductName Plomtrix" "FileVersion $version" "ProductVersion $version" \
        "FileDescription $description" "InternalName $name" "OriginalFilename $name.exe"; do
        grep -A1 -x "${field%% *}" <<<"$properties" | grep -q -x "${field#* }" || { echo "$name: no $field"; exit 1; }
    done
    grep -q 'LegalCopyright' <<<"$properties"
    manifest=$(wrestool -x --raw --type=24 --name=1 "$build/$name.exe")
    for wanted in "name=\"$name\" version=\"$version.0\"" 'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
        '>true</longPathAware>'; do
        grep -q -F "$wanted" <<<"$manifest" || { echo "$name: the manifest lacks $wanted"; exit 1; }
    done
done

x86_64-w64-mingw32-g++ -O2 -municode -static -o "$scratch/other.exe" "$(dirname "$0")/windows_other_program.cpp"
# Starts the other program with the arguments given, here, and waits until it says what it
# did: then it is watching, however slowly Wine starts it.
start_other() {
    local said=$1
    shift
    wine "$scratch/other.exe" "$@" > "$scratch/other.txt" &
    other=$!
    for _ in $(seq 2000); do
        grep -q "$said" "$scratch/other.txt" && return
        sleep 0.01
    done
    echo "the other program never said $said: $(cat "$scratch/other.txt")"
    exit 1
}

echo "Other programs can open the input and the earlier output for reading and writing during a run"
mkdir "$scratch/share"
cd "$scratch/share"
head -c $((64 << 20)) /dev/urandom > input
printf 'an earlier output' > tolpurk_input.txt
start_other ready share input tolpurk_input.txt
wine "$build/Plomtrix.exe" input
wait $other || true
[ "$(tr -d '\r' < "$scratch/other.txt")" = "$(printf 'ready\nshared')" ] || { cat "$scratch/other.txt"; exit 1; }
cd - >/dev/null

echo "An earlier output another program holds open: replaced once it lets go, within a second; kept if it does not"
mkdir "$scratch/held"
cd "$scratch/held"
printf 'ABC' > data
for hold in 600:0 6000:1; do
    milliseconds=${hold%:*} wanted=${hold#*:}
    printf 'an earlier output' > tolpurk_data.txt
    start_other held hold tolpurk_data.txt "$milliseconds"
    status=0
    said=$(wine "$build/Plomtrix.exe" data | tr -d '\r') || status=$?
    wait $other
    [ "$status" -eq "$wanted" ] || { echo "held $milliseconds ms: status $status, '$said'"; exit 1; }
    if [ "$wanted" -eq 0 ]; then
        abc_declaration | cmp - tolpurk_data.txt
    else
        [ "$said" = "file <tolpurk_data.txt> ecriture impossible !" ] && [ "$(cat tolpurk_data.txt)" = "an earlier output" ]
    fi
    [ "$(ls -A)" = "$(printf 'data\ntolpurk_data.txt')" ] || { ls -A; exit 1; }
done
cd - >/dev/null

echo "A name another program takes while a decode runs: existe deja, the other file kept"
mkdir "$scratch/taken"
cd "$scratch/taken"
head -c $((16 << 20)) /dev/urandom > input
wine "$build/Plomtrix.exe" input
start_other ready take back
status=0
said=$(wine "$build/Plomtrix-decode.exe" tolpurk_input.txt back | tr -d '\r') || status=$?
# A machine so loaded that the decode ends before the other program sees it fails below,
# with what that program said.
wait $other || true
[ "$status" -eq 1 ] && [ "$said" = "file <back> existe deja !" ] && [ "$(cat back)" = taken ] ||
    { echo "status $status, '$said', other program: $(cat "$scratch/other.txt")"; exit 1; }
[ "$(ls -A)" = "$(printf 'back\ninput\ntolpurk_input.txt')" ] || { ls -A; exit 1; }
cd - >/dev/null

echo "Windows package: unpacked into C:\\Tools\\Plomtrix as the guide says, its folder on the PATH, the programs run by name"
(cd "$build" && cpack -G ZIP >/dev/null)
package=$(ls "$build"/plomtrix-*-win64.zip)
tools=$WINEPREFIX/drive_c/Tools/Plomtrix
mkdir -p "$tools"
unzip -q "$package" -d "$tools"
[ "$(ls "$tools")" = "$(printf 'LISEZMOI.txt\nPlomtrix-decode.exe\nPlomtrix-explorer.exe\nPlomtrix.exe\nREADME.txt')" ] ||
    { echo "unpacked: $(ls "$tools")"; exit 1; }
# The guides for Notepad: a UTF-8 byte-order mark, then each source with CR LF line ends.
for guide in LISEZMOI.txt README.txt; do
    { printf '\357\273\277'; sed 's/$/\r/' "$(dirname "$0")/../../doc/windows/$guide"; } | cmp - "$tools/$guide"
done
mkdir "$scratch/run"
printf 'ABC' > "$scratch/run/abc.bin"
printf 'set PATH=%%PATH%%;C:\\Tools\\Plomtrix\r\ncd /d %s\r\nPlomtrix abc.bin\r\nPlomtrix-decode tolpurk_abc.bin.txt back.bin\r\n' \
    "$(printf 'Z:%s' "$scratch/run" | tr '/' '\\')" > "$scratch/by_name.bat"
wine cmd /c "$(printf 'Z:%s' "$scratch/by_name.bat" | tr '/' '\\')" >/dev/null
abc_declaration | cmp - "$scratch/run/tolpurk_abc.bin.txt"
cmp "$scratch/run/abc.bin" "$scratch/run/back.bin"
echo "Windows package: passed"
