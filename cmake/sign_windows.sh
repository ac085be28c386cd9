#!/usr/bin/env bash
# Signs Windows programs and packages in place with the maintainer's code-signing certificate,
# when one is given: PLOMTRIX_SIGNING_PKCS12 names it (a PKCS#12 file, key included) and
# PLOMTRIX_SIGNING_PASSWORD_FILE a file holding its password; PLOMTRIX_TIMESTAMP_URL, if set,
# a time-stamping server, whose stamp keeps the signature valid once the certificate expires.
# Without a certificate it does nothing.
# Usage: sign_windows.sh FILE...
set -euo pipefail
[ -n "${PLOMTRIX_SIGNING_PKCS12:-}" ] || exit 0
timestamp=()
[ -z "${PLOMTRIX_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$PLOMTRIX_TIMESTAMP_URL")
for file in "$@"; do
    rm -f "$file.signed"
    # -n: the name Windows shows for the signed file, in the rights prompt among others.
    osslsigncode sign -pkcs12 "$PLOMTRIX_SIGNING_PKCS12" -readpass "$PLOMTRIX_SIGNING_PASSWORD_FILE" -h sha256 \
        -n Plomtrix "${timestamp[@]}" -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
done
