#!/usr/bin/env bash
# Builds the Windows Installer package from the Windows build with wixl, then adds what the
# wixl of Debian 12 cannot write from the WiX source: the install folder on the system PATH
# (removed again on uninstall), as a row of the Environment table and its two actions; the
# registry written once the product is registered, so that the installed size stays; and an
# upgrade that also replaces an installed package of the same version.
# Usage: windows_installer.sh VERSION WINDOWS_BUILD_DIR SOURCE_DIR OUTPUT.msi STRIP
set -euo pipefail
version=$1 build=$(realpath "$2") source=$(realpath "$3") output=$(realpath -m "$4") strip=$5

# wixl takes the files from the folder it runs in; the programs go in stripped, as in the zip.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/Plomtrix.exe" "$build/Plomtrix-decode.exe" "$build/Plomtrix-explorer.exe" "$build/LISEZMOI.txt" "$stage"
# The Windows guide is the package's README.
cp "$source/doc/windows.md" "$stage/README.md"
"$strip" "$stage"/*.exe
installed_size=$(( ($(cat "$stage"/* | wc -c) + 1023) / 1024 ))
(cd "$stage" && wixl --arch x64 -D Version="$version" -D InstalledSize="$installed_size" -o "$output" \
    "$source/src/windows/installer.wxs")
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
