#!/usr/bin/env bash
# Builds the Windows Installer package from the Windows build with wixl, then puts the
# install folder on the system PATH (removed again on uninstall) as the Environment table
# and its two actions, which the wixl of Debian 12 cannot write from the WiX source.
# Usage: windows_installer.sh VERSION WINDOWS_BUILD_DIR SOURCE_DIR OUTPUT.msi STRIP
set -euo pipefail
version=$1 build=$(realpath "$2") source=$(realpath "$3") output=$(realpath -m "$4") strip=$5

# wixl takes the files from the folder it runs in; the programs go in stripped, as in the zip.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/Plomtrix.exe" "$build/Plomtrix-decode.exe" "$build/Plomtrix-explorer.exe" "$source/README.md" "$stage"
"$strip" "$stage"/*.exe
(cd "$stage" && wixl --arch x64 -D Version="$version" -o "$output" "$source/src/windows/installer.wxs")
# "=-*PATH": set on install, removed on uninstall, the system's; "[~];" keeps what was there.
msibuild "$output" \
    -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE,
        `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
    -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
        VALUES ('Path', '=-*PATH', '[~];[INSTALLDIR]', 'Programs')" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
