#!/usr/bin/env bash
# Tests the Windows installer and the Explorer program under Wine, as a Windows user meets
# them. The package's windows and Start-menu entries, read from its tables. A quiet install
# puts the files in place (the guide in French and in English, for Notepad), the guide in the
# Start menu, the folder on the PATH, an entry with its size in the list of installed
# programs, and the right-click entries (three on files, "Coller le fichier ici" on a folder
# and on its background), also read from the package's Registry table; the program runs by
# name from a new console.
# Each entry's command, as the registry holds it, runs the installed Explorer program, tested
# in explorer_program_tests.sh: what each entry does, on one file and several, and each box.
# A newer version and this one over 1.0.0 upgrade in place, the guide's files and Start-menu
# entries those of this one; the uninstall leaves the PATH, the registry and the Start menu as
# they were.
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

# The installer's windows, as the package's tables hold them (src/windows/installer_dialogs.tables):
# the welcome on a first install, the choice to repair or remove on an installed one, then the
# progress and the work, and the windows Windows Installer shows at the end (-1), on a cancel
# (-2) and on a failure (-3); every control a window or an event names is one of that window's,
# every window an event opens exists, the error window has the buttons Windows Installer asks
# for, every style a text names exists; every step of both sequences but the windows has its
# words in French (none shows Windows Installer's own English); the summary says French.
check_installer_windows() {
    local msi=$1 problems
    echo "The installer's windows, read from $(basename "$msi")"
    export_rows() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
    local sequence
    sequence=$(export_rows InstallUISequence | awk -F '\t' '{ print $3 "\t" $1 }' | sort -n)
    for wanted in '-3	FatalError' '-2	UserExit' '-1	ExitDialog'; do
        grep -q -x -F -e "$wanted" <<<"$sequence" || fail "the sequence lacks $wanted: $sequence"
    done
    [ "$(grep -E '	(WelcomeDlg|MaintenanceDlg|ProgressDlg|ExecuteAction)$' <<<"$sequence" | cut -f2 | xargs)" = \
        "WelcomeDlg MaintenanceDlg ProgressDlg ExecuteAction" ] || fail "the windows before the work: $sequence"
    [ "$(export_rows InstallUISequence | awk -F '\t' '$1 == "WelcomeDlg" { print $2 }')" = "NOT Installed" ] ||
        fail "the welcome shows on an installed package too"
    problems=$(
        {
            echo "#dialogs"; export_rows Dialog
            echo "#controls"; export_rows Control
            echo "#events"; export_rows ControlEvent
            echo "#conditions"; export_rows ControlCondition
            echo "#mappings"; export_rows EventMapping
            echo "#styles"; export_rows TextStyle
            echo "#properties"; export_rows Property
            echo "#sequences"; export_rows InstallUISequence; export_rows InstallExecuteSequence
            echo "#texts"; export_rows ActionText
        } | awk -F '\t' '
            /^#/ { part = $0; next }
            part == "#dialogs" { dialog[$1] = 1; attributes[$1] = $6
                                 for (i = 8; i <= 10; i++) if ($i != "") wanted[$1 "\t" $i] = "the window " $1 }
            part == "#controls" { control[$1 "\t" $2] = 1; controls[$1] = controls[$1] " " $2 " "
                                  while (match($10, /\{\\[A-Za-z_]+\}/)) { style_used[substr($10, RSTART + 2, RLENGTH - 3)] = 1
                                                                           $10 = substr($10, RSTART + RLENGTH) } }
            part == "#events" { wanted[$1 "\t" $2] = "an event"
                                if ($3 == "NewDialog" || $3 == "SpawnDialog") dialog_wanted[$4] = 1 }
            part == "#conditions" || part == "#mappings" { wanted[$1 "\t" $2] = "a condition or mapping" }
            part == "#styles" { style[$1] = 1 }
            part == "#properties" { property[$1] = $2 }
            part == "#sequences" { action[$1] = 1 }
            part == "#texts" { text[$1] = $2 }
            END {
                for (key in wanted) if (!(key in control)) print wanted[key] " names a control that does not exist: " key
                for (d in dialog_wanted) if (!(d in dialog)) print "an event opens a window that does not exist: " d
                for (s in style_used) if (!(s in style)) print "a text names a style that does not exist: " s
                if (!(property["DefaultUIFont"] in style)) print "the default font is no style: " property["DefaultUIFont"]
                error = property["ErrorDialog"]
                if (!(error in dialog) || int(attributes[error] / 65536) % 2 != 1) print "the error window is no error window: " error
                n = split("ErrorText Y N A C R I O", needed, " ")
                for (i = 1; i <= n; i++) if (index(controls[error], " " needed[i] " ") == 0) print "the error window lacks " needed[i]
                for (a in action) if (!(a in dialog) && (!(a in text) || text[a] == "")) print "a step without its words: " a
            }')
    [ -z "$problems" ] || fail "$problems"
    [ "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" = "x64;1036" ] || fail "$(msiinfo suminfo "$msi")"
}

# The guide's Start-menu entries, in the package's tables: one for each language, each leading to
# a guide the package installs.
check_start_menu_entries() {
    local rows guide
    rows=$(msiinfo export "$1" Shortcut | tr -d '\r' | tail -n +4 | awk -F '\t' '{ print $2 "\t" $3 "\t" $5 }' | sort)
    [ "$rows" = "$(printf 'ProgramMenuFolder\tPLOMTREN|Plomtrix - Read me\t[INSTALLDIR]README.txt\nProgramMenuFolder\tPLOMTRFR|Plomtrix - Lisez-moi\t[INSTALLDIR]LISEZMOI.txt')" ] ||
        fail "the Start menu's entries: $rows"
    local files
    files=$(msiinfo export "$1" File | tr -d '\r' | tail -n +4 | cut -f3 | sed 's/.*|//')
    for guide in LISEZMOI.txt README.txt; do
        grep -q -x -F "$guide" <<<"$files" || fail "the package holds no $guide: $files"
    done
}

# The guide's Start-menu entries once installed, present or absent: Wine puts them in the user's
# Start menu or all users', each a shortcut to the installed guide.
check_start_menu() {
    local entry guide
    for entry in 'Plomtrix - Lisez-moi:LISEZMOI.txt' 'Plomtrix - Read me:README.txt'; do
        guide=$(find "$WINEPREFIX/drive_c" -path "*/Start Menu/Programs/${entry%%:*}.lnk")
        if [ "$1" = absent ]; then
            [ -z "$guide" ] || fail "left in the Start menu: $guide"
        else
            [ -n "$guide" ] || fail "no ${entry%%:*} in the Start menu"
            strings -a "$guide" | grep -q -x -F "C:\\Program Files\\Plomtrix\\${entry#*:}" || fail "$guide: $(strings -a "$guide")"
        fi
    done
}

# The two guides in FOLDER as Notepad opens them: a UTF-8 byte-order mark, then each source with
# CR LF line ends.
check_guides() {
    local guide
    for guide in LISEZMOI.txt README.txt; do
        { printf '\357\273\277'; sed 's/$/\r/' "$source/doc/windows/$guide"; } | cmp - "$1/$guide"
    done
}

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

# The right-click entries in the package's Registry table: each key under HKLM's classes (root
# 2), its value's name and its data, and nothing else there.
check_right_click_rows() {
    local rows expected
    rows=$(msiinfo export "$1" Registry | tr -d '\r' | tail -n +4 |
        awk -F '\t' '$2 == 2 && $3 ~ /^Software\\Classes\\/ { print $3 "\t" $4 "\t" $5 }' | LC_ALL=C sort)
    expected=$(LC_ALL=C sort <<'ROWS'
Software\Classes\*\shell\Plomtrix		Convertir avec Plomtrix
Software\Classes\*\shell\Plomtrix\command		"[INSTALLDIR]Plomtrix-explorer.exe" "%1"
Software\Classes\*\shell\PlomtrixCopier		Copier la déclaration
Software\Classes\*\shell\PlomtrixCopier\command		"[INSTALLDIR]Plomtrix-explorer.exe" /copier "%1"
Software\Classes\SystemFileAssociations\.txt\shell\PlomtrixDecoder		Décoder avec Plomtrix
Software\Classes\SystemFileAssociations\.txt\shell\PlomtrixDecoder	AppliesTo	System.FileName:~<"tolpurk_"
Software\Classes\SystemFileAssociations\.txt\shell\PlomtrixDecoder\command		"[INSTALLDIR]Plomtrix-explorer.exe" /decoder "%1"
Software\Classes\Directory\shell\PlomtrixColler		Coller le fichier ici
Software\Classes\Directory\shell\PlomtrixColler\command		"[INSTALLDIR]Plomtrix-explorer.exe" /coller "%1"
Software\Classes\Directory\Background\shell\PlomtrixColler		Coller le fichier ici
Software\Classes\Directory\Background\shell\PlomtrixColler\command		"[INSTALLDIR]Plomtrix-explorer.exe" /coller "%V"
ROWS
)
    [ "$rows" = "$expected" ] || fail "the package's right-click entries: $(diff <(echo "$expected") <(echo "$rows"))"
}

check_installer_windows "$package"
check_start_menu_entries "$package"
check_right_click_rows "$package"

registry_before=$(registry_state)
path_before=$(system_path)
echo "Installing $(basename "$package") quietly: the files, the PATH entry, the list entry and its size, the right-click entries"
wine msiexec /i "$package" /qn
installed_files=$(printf 'LISEZMOI.txt\nPlomtrix-decode.exe\nPlomtrix-explorer.exe\nPlomtrix.exe\nREADME.txt')
[ "$(ls "$folder")" = "$installed_files" ] || fail "$(ls "$folder")"
check_guides "$folder"
check_start_menu present
[ "$(system_path)" = "C:\\Program Files\\Plomtrix\\;$path_before" ] || fail "PATH: $(system_path)"
entry=$(uninstall_entries)
[ "$(wc -l <<<"$entry")" -eq 1 ] && [ -n "$entry" ] || fail "list entries: $entry"
[ "$(registry_value "$entry" DisplayVersion)" = "$version" ] || fail "version: $(registry_value "$entry" DisplayVersion)"
[ "$(registry_value "$entry" Publisher)" = Plomtrix ] || fail "publisher: $(registry_value "$entry" Publisher)"
installed_kib=$(( ($(cat "$folder"/* | wc -c) + 1023) / 1024 ))
[ "$(registry_value "$entry" EstimatedSize)" = "$(printf '0x%x' "$installed_kib")" ] ||
    fail "size: $(registry_value "$entry" EstimatedSize), $installed_kib KiB installed"
explorer='C:\Program Files\Plomtrix\Plomtrix-explorer.exe'
# Every right-click entry: on files, on texts, on folders and on a folder's background.
right_click_entries() {
    for key in '*\shell' 'SystemFileAssociations\.txt\shell' 'Directory\shell' 'Directory\Background\shell'; do
        registry_export "HKLM\\Software\\Classes\\$key"
    done
}
entries=$(right_click_entries)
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

Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Classes\Directory\shell]

[HKEY_LOCAL_MACHINE\Software\Classes\Directory\shell\PlomtrixColler]
@="Coller le fichier ici"

[HKEY_LOCAL_MACHINE\Software\Classes\Directory\shell\PlomtrixColler\command]
@="\"C:\\Program Files\\Plomtrix\\Plomtrix-explorer.exe\" /coller \"%1\""

Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Classes\Directory\Background\shell]

[HKEY_LOCAL_MACHINE\Software\Classes\Directory\Background\shell\PlomtrixColler]
@="Coller le fichier ici"

[HKEY_LOCAL_MACHINE\Software\Classes\Directory\Background\shell\PlomtrixColler\command]
@="\"C:\\Program Files\\Plomtrix\\Plomtrix-explorer.exe\" /coller \"%V\""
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
check_start_menu absent
[ "$(system_path)" = "$path_before" ] || fail "PATH: $(system_path), before: $path_before"
registry_after=$(registry_state)
diff <(echo "$registry_before") <(echo "$registry_after") >"$scratch/registry.diff" ||
    fail "the registry changed: $(head -20 "$scratch/registry.diff")"

# The 1.0.0 package: its installer's source as released, with the programs of this build.
released=b3c7f9312de67894e63888cc0d8d9128abeb78ba
if ! git -C "$source" cat-file -e "$released" 2>/dev/null; then
    echo "Skipped: the upgrade from 1.0.0, which needs the project's history (a git clone) to make that package"
else
    echo "Installing $(basename "$package") over 1.0.0: one entry, one set of right-click entries, the PATH entry once"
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
    [ "$(ls "$folder")" = "$installed_files" ] || fail "$(ls "$folder")"
    check_start_menu present
    [ "$(right_click_entries)" = "$entries" ] ||
        fail "the right-click entries after the upgrade: $(diff <(echo "$entries") <(right_click_entries))"
    [ "$(grep -o -F 'C:\Program Files\Plomtrix\' <<<"$(system_path)" | wc -l)" -eq 1 ] || fail "PATH: $(system_path)"
    wine msiexec /x "$package" /qn
    # Wine leaves the separator of the entry 1.0.0 added after the others: the PATH may end
    # with a ';' it did not have.
    [ ! -e "$folder" ] && [ -z "$(uninstall_entries)" ] && ! grep -q Plomtrix <<<"$(system_path)" ||
        fail "left after the uninstall: $(uninstall_entries) $(system_path)"
    [ -z "$(registry_export 'HKLM\Software\Classes\*\shell\Plomtrix')" ] || fail "the right-click entry is left"
fi
echo "Windows installer: passed"
