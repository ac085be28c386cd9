#!/usr/bin/env bash
# Tests the Windows installer and the Explorer program under Wine: a quiet install puts the
# files in place, the folder on the PATH, an entry in the list of installed programs and the
# right-click entry; the program runs by name from a new console; the right-click command
# converts a file where it lies; the Explorer program, given full paths, writes the
# converter's bytes beside the file, and reports a missing file or a folder with the
# failure line and writes nothing; a newer version replaces the older in place; the
# uninstall removes files, PATH entry and keys.
# Usage: windows_installer_test.sh WINDOWS_BUILD_DIR LINUX_PROGRAM
set -euo pipefail
build=$(realpath "$1")
linux_program=$(realpath "$2")
source=$(realpath "$(dirname "$0")/..")
. "$source/tests/declaration.sh"
. "$source/tests/wine.sh"
start_wine "$(mktemp -d)"

fail() { echo "$*"; exit 1; }
# A registry value's data, or nothing; a key's own value is "(Default)".
registry_value() {
    local which=(/v "$2")
    [ "$2" = "(Default)" ] && which=(/ve)
    wine reg query "$1" "${which[@]}" 2>/dev/null | tr -d '\r' | sed -n "s/^ *${2//[()]/.} *REG_[A-Z_]* *//p"
}
system_path() { registry_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' PATH; }
# The keys of the list of installed programs that name Plomtrix.
uninstall_entries() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { key = $0 } /DisplayName +REG_SZ +Plomtrix$/ { print key }'
}
# A Linux path as Wine's drive Z names it.
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version"
newer_version=$major.$minor.$((patch + 1))
older=$build/plomtrix-$version-x64.msi
newer=$scratch/plomtrix-$newer_version-x64.msi
[ -f "$older" ] || fail "no installer: build it with cmake --workflow --preset windows-installer"
bash "$source/cmake/windows_installer.sh" "$newer_version" "$build" "$source" "$newer" x86_64-w64-mingw32-strip
folder="$WINEPREFIX/drive_c/Program Files/Plomtrix"

echo "Installing $(basename "$older") quietly: the files, the PATH entry, the list entry, the right-click entry"
wine msiexec /i "$older" /qn
[ "$(ls "$folder")" = "$(printf 'Plomtrix-decode.exe\nPlomtrix-explorer.exe\nPlomtrix.exe\nREADME.md')" ] || fail "$(ls "$folder")"
cmp "$folder/README.md" "$source/doc/windows.md"
grep -q -F ';C:\Program Files\Plomtrix\' <<<"$(system_path)" || fail "PATH: $(system_path)"
entry=$(uninstall_entries)
[ "$(wc -l <<<"$entry")" -eq 1 ] && [ -n "$entry" ] || fail "list entries: $entry"
[ "$(registry_value "$entry" DisplayVersion)" = "$version" ] || fail "version: $(registry_value "$entry" DisplayVersion)"
[ "$(registry_value "$entry" Publisher)" = Plomtrix ] || fail "publisher: $(registry_value "$entry" Publisher)"
[ "$(registry_value 'HKLM\Software\Classes\*\shell\Plomtrix' '(Default)')" = "Convertir avec Plomtrix" ]

echo "Plomtrix run by name from a new console, in the file's folder"
mkdir "$scratch/console"
printf 'ABC' > "$scratch/console/abc.bin"
(cd "$scratch/console" && wine cmd /c 'Plomtrix abc.bin')
abc_declaration | cmp - "$scratch/console/tolpurk_abc.bin.txt"

echo "The right-click command, as the registry holds it, converts a file where it lies"
command=$(registry_value 'HKLM\Software\Classes\*\shell\Plomtrix\command' '(Default)')
[ "$command" = '"C:\Program Files\Plomtrix\Plomtrix-explorer.exe" "%1"' ] || fail "command: $command"
explorer=$(sed 's/^"\([^"]*\)".*$/\1/' <<<"$command")
mkdir -p "$scratch/right click"
head -c 5000 /dev/urandom > "$scratch/right click/icon.ico"
mkdir "$scratch/expected"
cp "$scratch/right click/icon.ico" "$scratch/expected/icon.ico"
(cd "$scratch/expected" && "$linux_program" icon.ico)
wine "$explorer" "$(windows_path "$scratch/right click/icon.ico")"
cmp "$scratch/expected/tolpurk_icon.ico.txt" "$scratch/right click/tolpurk_icon.ico.txt"

echo "The Explorer program given full paths: spaces, accents, a folder with accents, a long path"
long=$scratch/long
for level in a b c; do long=$long/$(printf 'd%.0s' $(seq 100))$level; done
mkdir -p "$scratch/dossier é" "$long"
for file in "$scratch/with spaces.bin" "$scratch/icône.bin" "$scratch/dossier é/données.bin" "$long/data.bin"; do
    head -c 3000 /dev/urandom > "$file"
    cp "$file" "$scratch/expected/input"
    (cd "$scratch/expected" && rm -f tolpurk_input.txt && "$linux_program" input)
    wine "$explorer" "$(windows_path "$file")"
    cmp "$scratch/expected/tolpurk_input.txt" "$(dirname "$file")/tolpurk_$(basename "$file").txt" ||
        fail "$file: not the converter's bytes"
done

echo "The Explorer program on a file at a drive's root, E:\\logo.png, started in a folder of that drive"
mkdir -p "$scratch/drive/sub"
ln -s "$scratch/drive" "$WINEPREFIX/dosdevices/e:"
head -c 3000 /dev/urandom > "$scratch/drive/logo.png"
cp "$scratch/drive/logo.png" "$scratch/expected/input"
(cd "$scratch/expected" && rm -f tolpurk_input.txt && "$linux_program" input)
# "E:" alone is the drive's current folder, here E:\sub: the file lies in E:\, the root. A
# batch file keeps the quotes around the program's path as cmd reads them.
printf 'cd /d E:\\sub\r\n"%s" E:\\logo.png\r\n' "$explorer" > "$scratch/drive_root.bat"
wine cmd /c "$(windows_path "$scratch/drive_root.bat")"
cmp "$scratch/expected/tolpurk_input.txt" "$scratch/drive/tolpurk_logo.png.txt" || fail "E:\\logo.png: not the converter's bytes"

echo "The Explorer program given several files converts the first"
rm "$scratch/tolpurk_with spaces.bin.txt"
wine "$explorer" "$(windows_path "$scratch/with spaces.bin")" 'E:\logo.png' 'E:\absent.bin'
cp "$scratch/with spaces.bin" "$scratch/expected/input"
(cd "$scratch/expected" && rm -f tolpurk_input.txt && "$linux_program" input)
cmp "$scratch/expected/tolpurk_input.txt" "$scratch/tolpurk_with spaces.bin.txt" || fail "the first of several: not the converter's bytes"
[ "$(ls "$scratch/drive")" = "$(printf 'logo.png\nsub\ntolpurk_logo.png.txt')" ] || fail "the others: $(ls "$scratch/drive")"

echo "A missing file and a folder: the failure line, and nothing written"
for path in "$scratch/dossier é/absent.bin" "$scratch/dossier é"; do
    before=$(ls -A "$(dirname "$path")")
    status=0
    PLOMTRIX_EXPLORER_REPORT=$scratch/report.txt wine "$explorer" "$(windows_path "$path")" || status=$?
    [ "$status" -eq 1 ] || fail "$path: status $status"
    [ "$(cat "$scratch/report.txt")" = "file <$(basename "$path")> fichier introuvable !" ] || fail "$path: $(cat "$scratch/report.txt")"
    [ "$(ls -A "$(dirname "$path")")" = "$before" ] || fail "$path: something was written"
done

echo "Installing $(basename "$newer") over it: one entry, the newer version, the PATH entry once"
wine msiexec /i "$newer" /qn
entry=$(uninstall_entries)
[ "$(wc -l <<<"$entry")" -eq 1 ] && [ "$(registry_value "$entry" DisplayVersion)" = "$newer_version" ] ||
    fail "after the upgrade: $entry"
[ "$(grep -o -F 'C:\Program Files\Plomtrix\' <<<"$(system_path)" | wc -l)" -eq 1 ] || fail "PATH: $(system_path)"
[ -f "$folder/Plomtrix.exe" ]

echo "Uninstalling: no files, no PATH entry, no keys"
wine msiexec /x "$newer" /qn
[ ! -e "$folder" ] || fail "left: $(ls -A "$folder")"
! grep -q Plomtrix <<<"$(system_path)" || fail "PATH: $(system_path)"
[ -z "$(uninstall_entries)" ] || fail "list entries left: $(uninstall_entries)"
! wine reg query 'HKLM\Software\Classes\*\shell\Plomtrix' >/dev/null 2>&1 || fail "the right-click entry is left"
echo "Windows installer: passed"
