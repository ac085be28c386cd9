#!/usr/bin/env bash
# Builds the .deb, installs it with dpkg, checks the program and its man page, removes it.
# Usage: deb_package_test.sh RELEASE_BUILD_DIR   (as root)
set -euo pipefail
build=$(realpath "$1")

(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/plomtrix_*_amd64.deb)
dpkg -i "$package" >/dev/null
scratch=$(mktemp -d)
trap 'dpkg -r plomtrix >/dev/null; rm -rf "$scratch"' EXIT

[ "$(command -v Plomtrix)" = /usr/bin/Plomtrix ]
page=$(MANWIDTH=200 man Plomtrix 2>/dev/null)
grep -q '^PLOMTRIX(1)' <<<"$page"
grep -q 'Plomtrix - write a file.s bytes as a string declaration' <<<"$page"
cd "$scratch"
printf 'ABC' > abc.bin
Plomtrix abc.bin
printf 'code_binaire_texte est une cha\356ne=...\r\n"41,42,43"\r\n\r\n' | cmp - tolpurk_abc.bin.txt
echo "Debian package: passed"
