#!/usr/bin/env bash
# Lists the tests of CTest's last run in a build folder that skipped themselves, each with the
# reason it gave. Usage: tests/scripts/skip_reasons.sh BUILD_FOLDER
set -euo pipefail
awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 } /: Skipped$/ { getline reason; printf "  %s: %s\n", test, reason }' \
    "$1/Testing/Temporary/LastTest.log"
