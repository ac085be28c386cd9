#!/usr/bin/env bash
# Builds the Windows Installer package from the Windows build with wixl, then puts the
# install folder on the system PATH (removed again on uninstall) as a row of the
# Environment table and its two actions, which the wixl of Debian 12 cannot write from the
# WiX source.
# Usage: windows_installer.sh VERSION WINDOWS_BUILD_DIR SOURCE_DIR OUTPUT.msi STRIP
set -euo pipefail
version=$1 build=$(realpath "$2") source=$(realpath "$3") output=$(realpath -m "$4") strip=$5

# wixl takes the files from the folder it runs in; the programs go in stripped, as in the zip.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/Plomtrix.exe" "$build/Plomtrix-decode.exe" "$build/Plomtrix-explorer.exe" "$stage"
# The Windows guide is the package's README.
cp "$source/doc/windows.md" "$stage/README.md"
"$strip" "$stage"/*.exe
(cd "$stage" && wixl --arch x64 -D Version="$version" -o "$output" "$source/src/windows/installer.wxs")
# "=-*PATH": set on install, removed on uninstall, the system's; "[~];" keeps what was there.
# A newer wixl makes the table and the actions itself, empty and unused.
tables=$(msiinfo tables "$output")
if ! grep -q -x Environment <<<"$tables"; then
    msibuild "$output" -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL,
        `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL
        PRIMARY KEY `Environment`)'
fi
msibuild "$output" -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
    VALUES ('Path', '=-*PATH', '[~];[INSTALLDIR]', 'Programs')"
sequence=$(msiinfo export "$output" InstallExecuteSequence)
for action in RemoveEnvironmentStrings:3300 WriteEnvironmentStrings:5200; do
    grep -q "^${action%:*}[[:space:]]" <<<"$sequence" ||
        msibuild "$output" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('${action%:*}', ${action#*:})"
done
