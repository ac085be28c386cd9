#!/usr/bin/env bash
# Builds the Windows Installer package from the Windows build with wixl, then adds what the
# wixl of Debian 12 cannot write from the WiX source: the installer's windows, in French
# (src/windows/installer_dialogs.tables, each table imported whole); the install folder on the
# system PATH (removed again on uninstall), as a row of the Environment table and its two
# actions; the registry written once the product is registered, so that the installed size
# stays; and an upgrade that also replaces an installed package of the same version. Given a
# code-signing certificate (cmake/sign_windows.sh), the programs are signed before they go in,
# and the package once made.
# Usage: windows_installer.sh VERSION WINDOWS_BUILD_DIR SOURCE_DIR OUTPUT.msi STRIP
set -euo pipefail
version=$1 build=$(realpath "$2") source=$(realpath "$3") output=$(realpath -m "$4") strip=$5

# wixl takes the files from the folder it runs in; the programs go in stripped, as in the zip.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/Plomtrix.exe" "$build/Plomtrix-decode.exe" "$build/Plomtrix-explorer.exe" "$build/LISEZMOI.txt" \
    "$build/README.txt" "$stage"
"$strip" "$stage"/*.exe
bash "$source/cmake/sign_windows.sh" "$stage"/*.exe
installed_size=$(( ($(cat "$stage"/* | wc -c) + 1023) / 1024 ))
(cd "$stage" && wixl --arch x64 -D Version="$version" -D InstalledSize="$installed_size" -o "$output" \
    "$source/src/windows/installer.wxs")
# The summary's language, which that wixl writes as 1033 whatever the product's, made the
# product's (its windows are in French); its subject kept.
language=$(msiinfo export "$output" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductLanguage" { print $2 }')
msibuild "$output" -s "$(msiinfo suminfo "$output" | sed -n 's/^Subject: //p')" Plomtrix "x64;$language"

# The windows: each table of the source, "|" between its columns, as the text form msibuild
# imports (tabs, CR LF), one file per table, named after it.
mkdir "$stage/tables"
awk -v folder="$stage/tables" 'BEGIN { RS = ""; FS = "\n" }
    {
        lines = 0
        for (i = 1; i <= NF; i++) if ($i !~ /^#/) line[++lines] = $i
        if (lines == 0) next
        split(line[3], name, / *\| */)
        file = folder "/" name[1] ".idt"
        for (i = 1; i <= lines; i++) {
            n = split(line[i], field, /\|/)
            out = ""
            for (j = 1; j <= n; j++) { gsub(/^ +| +$/, "", field[j]); out = out (j > 1 ? "\t" : "") field[j] }
            printf "%s\r\n", out > file
        }
        close(file)
    }' "$source/src/windows/installer_dialogs.tables"
for table in "$stage/tables"/*.idt; do
    msibuild "$output" -i "$table"
done

# "=-*PATH": set on install, removed on uninstall, the system's. The folder goes before what
# was there ("[~]"): Wine, removing a folder added after, leaves its separator behind.
# A newer wixl makes the table and the actions itself, empty and unused.
tables=$(msiinfo tables "$output")
if ! grep -q -x Environment <<<"$tables"; then
    msibuild "$output" -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL,
        `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL
        PRIMARY KEY `Environment`)'
fi
msibuild "$output" -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
    VALUES ('Path', '=-*PATH', '[INSTALLDIR];[~]', 'Programs')"
sequence=$(msiinfo export "$output" InstallExecuteSequence)
for action in RemoveEnvironmentStrings:3300 WriteEnvironmentStrings:5200; do
    grep -q "^${action%:*}[[:space:]]" <<<"$sequence" ||
        msibuild "$output" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('${action%:*}', ${action#*:})"
done
# The registry is written after RegisterProduct (6100), which would otherwise overwrite the
# installed size.
msibuild "$output" -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 6150 WHERE \`Action\` = 'WriteRegistryValues'"
# A package of the same version replaces the installed one, as a newer does: its upper
# bound taken in (msidbUpgradeAttributesVersionMaxInclusive, 512, besides migrating the
# features, 1).
# The attributes are part of the row's key: the row is made anew.
upgrade_code=$(msiinfo export "$output" Property | tr -d '\r' | awk -F '\t' '$1 == "UpgradeCode" { print $2 }')
msibuild "$output" -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
msibuild "$output" -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
    VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"
bash "$source/cmake/sign_windows.sh" "$output"
