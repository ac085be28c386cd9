#!/usr/bin/env bash
# Makes every package there is to publish, in build/packages: the Debian package, the Windows
# installer and zip, and SHA256SUMS, the SHA-256 of each, as sha256sum writes and checks them.
# Given a code-signing certificate, a PKCS#12 file (key included) and a file holding its
# password, the three Windows programs are signed before they go into the installer and the
# zip, and the installer once made; PLOMTRIX_TIMESTAMP_URL, if set, names a time-stamping
# server. Each step's output goes to build/packages.log.
# Usage: release_packages.sh [CERTIFICATE.p12 PASSWORD_FILE]   (in a clone, as yourself)
set -euo pipefail
cd "$(dirname "$0")/.."
case $# in
    0) unset PLOMTRIX_SIGNING_PKCS12 PLOMTRIX_SIGNING_PASSWORD_FILE ;;
    2) PLOMTRIX_SIGNING_PKCS12=$(realpath "$1") PLOMTRIX_SIGNING_PASSWORD_FILE=$(realpath "$2")
       export PLOMTRIX_SIGNING_PKCS12 PLOMTRIX_SIGNING_PASSWORD_FILE
       # A certificate that does not open fails here, before anything is built.
       openssl pkcs12 -in "$PLOMTRIX_SIGNING_PKCS12" -passin "file:$PLOMTRIX_SIGNING_PASSWORD_FILE" -nokeys \
           -out /dev/null 2>/dev/null || { echo "$1 does not open with the password in $2"; exit 1; } ;;
    *) echo "Usage: release_packages.sh [CERTIFICATE.p12 PASSWORD_FILE]"; exit 1 ;;
esac
version=$(sed -n 's/^project(Plomtrix VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
packages=build/packages
log=build/packages.log
mkdir -p build
: > "$log"
step() {
    echo "$1"
    shift
    "$@" >> "$log" 2>&1 || { echo "failed; its output ends:"; tail -30 "$log"; exit 1; }
}
step "The Debian package" cmake --workflow --preset deb
# The installer is made anew, signed or not as asked; the zip always is.
rm -f "build/windows/plomtrix-$version-x64.msi"
step "The Windows installer and zip${PLOMTRIX_SIGNING_PKCS12:+, signed}" cmake --workflow --preset windows-installer
rm -rf "$packages"
mkdir "$packages"
cp "build/deb/plomtrix_${version}_amd64.deb" "build/windows/plomtrix-$version-x64.msi" \
    "build/windows/plomtrix-$version-win64.zip" "$packages"
(cd "$packages" && sha256sum -- *.deb *.msi *.zip > SHA256SUMS)
echo "In $packages:"
ls "$packages" | sed 's/^/    /'
