#!/usr/bin/env bash
# Builds the .deb as the README says (the deb preset, in build/deb) and checks it without
# installing it: lintian finds nothing to report, the man pages are clean, read as man pages
# and read the same without a locale, and the packaged program converts a file.
# Usage: deb_package_test.sh
set -euo pipefail
source=$(realpath "$(dirname "$0")/../..")
. "$source/tests/scripts/declaration.sh"

(cd "$source" && cmake --workflow --preset deb >/dev/null)
package=$(ls "$source"/build/deb/plomtrix_*_amd64.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Lintian prints nothing, overrides aside, when it finds no error, warning or hint. Its
# temporary files, and those of the programs it runs, go to the scratch folder.
mkdir "$scratch/lintian"
report=$(TMPDIR=$scratch/lintian lintian --fail-on error,warning,info,pedantic --info --pedantic "$package" 2>&1 |
    grep -v 'running with root privileges' || true)
[ -z "$report" ] || { echo "$report"; exit 1; }
[ -z "$(mandoc -T lint "$source"/doc/*.1)" ]
# Without a locale (as after su -) a terminal shows ASCII: no sentence may rest on a letter
# it lacks, such as an accent, which man-db's groff would drop and mandoc spell out.
for page in "$source"/doc/*.1; do
    cmp -s <(mandoc -T ascii "$page") <(mandoc -T utf8 "$page") || {
        echo "$(basename "$page") shows characters an ASCII terminal lacks:"
        diff <(mandoc -T ascii "$page") <(mandoc -T utf8 "$page") | grep '^>' | sed 's/.\x08//g'
        exit 1
    }
done

dpkg-deb -x "$package" "$scratch/root"
page=$(MANWIDTH=200 man -l "$scratch/root/usr/share/man/man1/Plomtrix.1.gz" 2>/dev/null)
grep -q '^PLOMTRIX(1)' <<<"$page"
grep -q "Plomtrix - write a file's bytes as a string declaration" <<<"$page"
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
    grep -q "^$section\$" <<<"$page" || { echo "the man page has no $section section"; exit 1; }
done

decoder_page=$(MANWIDTH=200 man -l "$scratch/root/usr/share/man/man1/Plomtrix-decode.1.gz" 2>/dev/null)
grep -q "Plomtrix-decode - write the bytes a string declaration spells" <<<"$decoder_page"

mkdir "$scratch/run"
cd "$scratch/run"
printf 'ABC' > abc.bin
"$scratch/root/usr/bin/Plomtrix" abc.bin
abc_declaration | cmp - tolpurk_abc.bin.txt
"$scratch/root/usr/bin/Plomtrix-decode" tolpurk_abc.bin.txt back.bin
cmp abc.bin back.bin
echo "Debian package: passed"
