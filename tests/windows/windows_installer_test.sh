#!/usr/bin/env bash
# Tests the Windows installer and the Explorer program under Wine, as a Windows user meets
# them. A quiet install puts the files in place (the guide also as LISEZMOI.txt), the folder
# on the PATH, an entry with its size in the list of installed programs, and the three
# right-click entries; the program runs by name from a new console. Each entry's command, as
# the registry holds it, runs the installed Explorer program, tested in
# explorer_program_tests.sh: what each entry does, on one file and several, and each box.
# A newer version and this one over 1.0.0 upgrade in place; the uninstall leaves the PATH and
# the registry as they were.
# Usage: windows_installer_test.sh WINDOWS_BUILD_DIR LINUX_PROGRAM
set -euo pipefail
build=$(realpath "$1")
linux_program=$(realpath "$2")
source=$(realpath "$(dirname "$0")/../..")
. "$source/tests/scripts/declaration.sh"
. "$source/tests/windows/wine.sh"
start_wine "$(mktemp -d)"

fail() { echo "$*"; exit 1; }
# A registry value's data, or nothing; a key's own value is "(Default)".
registry_value() {
    local which=(/v "$2")
    [ "$2" = "(Default)" ] && which=(/ve)
    wine reg query "$1" "${which[@]}" 2>/dev/null | tr -d '\r' | sed -n "s/^ *${2//[()]/.} *REG_[A-Z_]* *//p"
}
# A key and all below it as text, in UTF-8; nothing when it is missing.
registry_export() {
    rm -f "$scratch/export.reg"
    wine reg export "$1" "$scratch/export.reg" /y >/dev/null 2>&1 || return 0
    iconv -f UTF-16 -t UTF-8 "$scratch/export.reg" | tr -d '\r'
}
system_path() { registry_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' PATH; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# What an install may change and the uninstall must put back, a key to a paragraph; less the
# empty keys of Windows Installer's own store, which Windows always has and Wine makes when
# it first installs.
registry_state() {
    for key in 'HKLM\Software\Classes' "$uninstall_key" 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment'; do
        registry_export "$key"
    done | awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer[^]]*\]$/'
}
# The keys of the list of installed programs that name Plomtrix.
uninstall_entries() {
    wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { key = $0 } /DisplayName +REG_SZ +Plomtrix$/ { print key }'
}
# A Linux path as Wine's drive Z names it.
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version"
newer_version=$major.$minor.$((patch + 1))
package=$build/plomtrix-$version-x64.msi
newer=$scratch/plomtrix-$newer_version-x64.msi
[ -f "$package" ] || fail "no installer: build it with cmake --workflow --preset windows-installer"
bash "$source/cmake/windows_installer.sh" "$newer_version" "$build" "$source" "$newer" x86_64-w64-mingw32-strip
folder="$WINEPREFIX/drive_c/Program Files/Plomtrix"
x86_64-w64-mingw32-g++ -O2 -municode -static -o "$scratch/helper.exe" "$source/tests/windows/windows_explorer_helper.cpp"
helper() { wine "$scratch/helper.exe" "$@" | tr -d '\r'; }

registry_before=$(registry_state)
path_before=$(system_path)
echo "Installing $(basename "$package") quietly: the files, the PATH entry, the list entry and its size, the right-click entries"
wine msiexec /i "$package" /qn
[ "$(ls "$folder")" = "$(printf 'LISEZMOI.txt\nPlomtrix-decode.exe\nPlomtrix-explorer.exe\nPlomtrix.exe\nREADME.md')" ] || fail "$(ls "$folder")"
cmp "$folder/README.md" "$source/doc/windows.md"
# The guide for Notepad: a UTF-8 byte-order mark, then the guide with CR LF line ends.
{ printf '\357\273\277'; sed 's/$/\r/' "$source/doc/windows.md"; } | cmp - "$folder/LISEZMOI.txt"
[ "$(system_path)" = "C:\\Program Files\\Plomtrix\\;$path_before" ] || fail "PATH: $(system_path)"
entry=$(uninstall_entries)
[ "$(wc -l <<<"$entry")" -eq 1 ] && [ -n "$entry" ] || fail "list entries: $entry"
[ "$(registry_value "$entry" DisplayVersion)" = "$version" ] || fail "version: $(registry_value "$entry" DisplayVersion)"
[ "$(registry_value "$entry" Publisher)" = Plomtrix ] || fail "publisher: $(registry_value "$entry" Publisher)"
installed_kib=$(( ($(cat "$folder"/* | wc -c) + 1023) / 1024 ))
[ "$(registry_value "$entry" EstimatedSize)" = "$(printf '0x%x' "$installed_kib")" ] ||
    fail "size: $(registry_value "$entry" EstimatedSize), $installed_kib KiB installed"
explorer='C:\Program Files\Plomtrix\Plomtrix-explorer.exe'
entries=$(registry_export 'HKLM\Software\Classes\*\shell'; registry_export 'HKLM\Software\Classes\SystemFileAssociations\.txt\shell')
expected_entries=$(cat <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Classes\*\shell]

[HKEY_LOCAL_MACHINE\Software\Classes\*\shell\Plomtrix]
@="Convertir avec Plomtrix"

[HKEY_LOCAL_MACHINE\Software\Classes\*\shell\Plomtrix\command]
@="\"C:\\Program Files\\Plomtrix\\Plomtrix-explorer.exe\" \"%1\""

[HKEY_LOCAL_MACHINE\Software\Classes\*\shell\PlomtrixCopier]
@="Copier la déclaration"

[HKEY_LOCAL_MACHINE\Software\Classes\*\shell\PlomtrixCopier\command]
@="\"C:\\Program Files\\Plomtrix\\Plomtrix-explorer.exe\" /copier \"%1\""

Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Classes\SystemFileAssociations\.txt\shell]

[HKEY_LOCAL_MACHINE\Software\Classes\SystemFileAssociations\.txt\shell\PlomtrixDecoder]
@="Décoder avec Plomtrix"
"AppliesTo"="System.FileName:~<\"tolpurk_\""

[HKEY_LOCAL_MACHINE\Software\Classes\SystemFileAssociations\.txt\shell\PlomtrixDecoder\command]
@="\"C:\\Program Files\\Plomtrix\\Plomtrix-explorer.exe\" /decoder \"%1\""
EOF
)
[ "$entries" = "$expected_entries" ] || fail "the right-click entries: $(diff <(echo "$expected_entries") <(echo "$entries"))"

echo "Plomtrix run by name from a new console, in the file's folder"
mkdir "$scratch/console"
printf 'ABC' > "$scratch/console/abc.bin"
(cd "$scratch/console" && wine cmd /c 'Plomtrix abc.bin')
abc_declaration | cmp - "$scratch/console/tolpurk_abc.bin.txt"

# The Explorer program, installed, as the right-click entries run it.
. "$source/tests/windows/explorer_program_tests.sh"
explorer_program_tests "$explorer"

echo "Installing $(basename "$newer") over it: one entry, the newer version, the PATH entry once"
wine msiexec /i "$newer" /qn
entry=$(uninstall_entries)
[ "$(wc -l <<<"$entry")" -eq 1 ] && [ "$(registry_value "$entry" DisplayVersion)" = "$newer_version" ] ||
    fail "after the upgrade: $entry"
[ "$(system_path)" = "C:\\Program Files\\Plomtrix\\;$path_before" ] || fail "PATH: $(system_path)"
[ -f "$folder/Plomtrix.exe" ]

echo "Uninstalling: no files; the PATH and the registry as they were before installing"
wine msiexec /x "$newer" /qn
[ ! -e "$folder" ] || fail "left: $(ls -A "$folder")"
[ "$(system_path)" = "$path_before" ] || fail "PATH: $(system_path), before: $path_before"
registry_after=$(registry_state)
diff <(echo "$registry_before") <(echo "$registry_after") >"$scratch/registry.diff" ||
    fail "the registry changed: $(head -20 "$scratch/registry.diff")"

# The 1.0.0 package: its installer's source as released, with the programs of this build.
released=b3c7f9312de67894e63888cc0d8d9128abeb78ba
if ! git -C "$source" cat-file -e "$released" 2>/dev/null; then
    echo "Skipped: the upgrade from 1.0.0, which needs the project's history (a git clone) to make that package"
else
    echo "Installing $(basename "$package") over 1.0.0: one entry, the three right-click entries, the PATH entry once"
    mkdir -p "$scratch/released/cmake" "$scratch/released/src/windows" "$scratch/released/doc"
    for file in cmake/windows_installer.sh src/windows/installer.wxs doc/windows.md; do
        git -C "$source" show "$released:$file" > "$scratch/released/$file"
    done
    bash "$scratch/released/cmake/windows_installer.sh" 1.0.0 "$build" "$scratch/released" "$scratch/released/plomtrix-1.0.0-x64.msi" \
        x86_64-w64-mingw32-strip
    wine msiexec /i "$scratch/released/plomtrix-1.0.0-x64.msi" /qn
    [ -n "$(uninstall_entries)" ] && [ -z "$(registry_export 'HKLM\Software\Classes\*\shell\PlomtrixCopier')" ] ||
        fail "1.0.0 is not installed as released"
    wine msiexec /i "$package" /qn
    entry=$(uninstall_entries)
    [ "$(wc -l <<<"$entry")" -eq 1 ] && [ "$(registry_value "$entry" DisplayVersion)" = "$version" ] || fail "after the upgrade: $entry"
    [ "$(registry_value "$entry" EstimatedSize)" = "$(printf '0x%x' "$installed_kib")" ] || fail "size: $(registry_value "$entry" EstimatedSize)"
    [ "$(ls "$folder")" = "$(printf 'LISEZMOI.txt\nPlomtrix-decode.exe\nPlomtrix-explorer.exe\nPlomtrix.exe\nREADME.md')" ] || fail "$(ls "$folder")"
    [ "$(registry_export 'HKLM\Software\Classes\*\shell'; registry_export 'HKLM\Software\Classes\SystemFileAssociations\.txt\shell')" = "$entries" ] ||
        fail "the right-click entries after the upgrade"
    [ "$(grep -o -F 'C:\Program Files\Plomtrix\' <<<"$(system_path)" | wc -l)" -eq 1 ] || fail "PATH: $(system_path)"
    wine msiexec /x "$package" /qn
    # Wine leaves the separator of the entry 1.0.0 added after the others: the PATH may end
    # with a ';' it did not have.
    [ ! -e "$folder" ] && [ -z "$(uninstall_entries)" ] && ! grep -q Plomtrix <<<"$(system_path)" ||
        fail "left after the uninstall: $(uninstall_entries) $(system_path)"
    [ -z "$(registry_export 'HKLM\Software\Classes\*\shell\Plomtrix')" ] || fail "the right-click entry is left"
fi
echo "Windows installer: passed"
