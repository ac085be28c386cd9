#!/usr/bin/env bash
# Tests the packages a maintainer publishes, as cmake/release_packages.sh makes them in
# build/packages: without a certificate, the Debian package, the Windows installer and zip and
# their SHA256SUMS, none signed; with a code-signing certificate made here (openssl), the
# installer and each of the three programs in it and in the zip signed by that certificate, as
# osslsigncode verify reads them, and by no other; a certificate whose password is wrong stops
# it before anything is built.
# Usage: release_packages_test.sh   (in a clone where the Windows and Debian builds can run)
set -euo pipefail
source=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$source/build/windows/CMakeCache.txt")
packages=$source/build/packages

# The folder holds the three packages and SHA256SUMS, which checks them all.
check_folder() {
    [ "$(LC_ALL=C ls "$packages")" = "$(printf 'SHA256SUMS\nplomtrix-%s-win64.zip\nplomtrix-%s-x64.msi\nplomtrix_%s_amd64.deb' \
        "$version" "$version" "$version")" ] || fail "in $packages: $(ls "$packages")"
    [ "$(cut -d ' ' -f 3 "$packages/SHA256SUMS" | sort | xargs)" = \
        "plomtrix-$version-win64.zip plomtrix-$version-x64.msi plomtrix_${version}_amd64.deb" ] || fail "$(cat "$packages/SHA256SUMS")"
    (cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check"
}
# What must be signed: the installer, and the programs in it and in the zip, unpacked here.
signed_files() {
    rm -rf "$scratch/zip" "$scratch/msi"
    unzip -q "$packages/plomtrix-$version-win64.zip" -d "$scratch/zip"
    mkdir "$scratch/msi"
    (cd "$scratch/msi" && msiextract "$packages/plomtrix-$version-x64.msi" >/dev/null)
    echo "$packages/plomtrix-$version-x64.msi"
    find "$scratch/zip" "$scratch/msi" -name '*.exe' | sort
}
# Whether FILE is signed by the certificate CA, as osslsigncode verify reads it.
signed_by() { osslsigncode verify -CAfile "$2" -in "$1" > "$scratch/verify.log" 2>&1; }

echo "Without a certificate: the three packages and SHA256SUMS, nothing signed"
bash "$source/cmake/release_packages.sh" > "$scratch/said.txt" || { cat "$scratch/said.txt"; exit 1; }
check_folder
mapfile -t files < <(signed_files)
[ ${#files[@]} -eq 7 ] || fail "the programs in the packages: ${files[*]}"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/key.pem" -out "$scratch/certificate.pem" -days 2 \
    -subj "/CN=Plomtrix test signing" -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature 2>/dev/null
for file in "${files[@]}"; do
    ! signed_by "$file" "$scratch/certificate.pem" || fail "$file: signed without a certificate"
done

echo "With a certificate made here: the installer and the three programs in each package signed by it, and by no other"
printf 'mot de passe' > "$scratch/password"
openssl pkcs12 -export -inkey "$scratch/key.pem" -in "$scratch/certificate.pem" -passout "file:$scratch/password" \
    -out "$scratch/signing.p12"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/other_key.pem" -out "$scratch/other.pem" -days 2 \
    -subj "/CN=Plomtrix test signing" -addext extendedKeyUsage=codeSigning 2>/dev/null
bash "$source/cmake/release_packages.sh" "$scratch/signing.p12" "$scratch/password" > "$scratch/said.txt" ||
    { cat "$scratch/said.txt"; exit 1; }
check_folder
mapfile -t files < <(signed_files)
for file in "${files[@]}"; do
    signed_by "$file" "$scratch/certificate.pem" || fail "$file: not signed: $(tail -5 "$scratch/verify.log")"
    grep -q -x 'Signature verification: ok' "$scratch/verify.log" && grep -q 'Text description: Plomtrix' "$scratch/verify.log" ||
        fail "$file: $(cat "$scratch/verify.log")"
    ! signed_by "$file" "$scratch/other.pem" || fail "$file: verified by another certificate of the same name"
done

echo "A wrong password: refused at once, the packages made before left as they were"
printf 'autre chose' > "$scratch/wrong"
before=$(cd "$packages" && sha256sum -- *)
status=0
said=$(bash "$source/cmake/release_packages.sh" "$scratch/signing.p12" "$scratch/wrong") || status=$?
[ "$status" -eq 1 ] && [ "$said" = "$scratch/signing.p12 does not open with the password in $scratch/wrong" ] ||
    fail "status $status: $said"
[ "$(cd "$packages" && sha256sum -- *)" = "$before" ] || fail "the packages changed"
echo "Packages to publish: passed"
