#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite with fault injection, the same under
# the sanitizers, a minute of fuzzing, the Windows programs and installer under Wine, the
# release packages, and a smoke run of the benchmark. As root, installs the Debian packages it needs when they
# are missing; then, in a clone that belongs to someone else (run through sudo, say), builds
# and tests as that user, so that the clone stays theirs. As anyone else, names the missing
# packages and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=$(for package in $(cat tests/debian_packages.txt); do
    dpkg -s "$package" >/dev/null 2>&1 || echo "$package"
done | xargs)
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "The tests need these Debian packages: $missing"
        echo "Install them as root with:"
        echo "    apt-get install -y --no-install-recommends $missing"
        exit 1
    fi
    apt-get update -qq
    for package in $missing; do
        candidate=$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')
        if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
            echo "The tests need the Debian package $package, which this system's package lists do not offer"
            exit 1
        fi
    done
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
    echo "Installed the packages in $SECONDS s"
fi

owner=$(stat -c %U .)
if [ "$(id -u)" -eq 0 ] && [ "$owner" != root ]; then
    echo "The packages are in place; building and testing as $owner, who owns this clone"
    exec runuser -u "$owner" -- bash tests/run_all.sh
fi

# The presets refuse to build through sudo, which would leave root's files in the owner's
# clone; here the builds run as the clone's owner already.
unset SUDO_USER
SECONDS=0
passed=0
suite() {
    echo "== $1"
    shift
    "$@"
    passed=$((passed + 1))
}

suite "Linux program" cmake --workflow --preset release
suite "Linux tests, with fault injection" cmake --workflow --preset test
echo "Skipped, and why:"
bash tests/skip_reasons.sh build/test
suite "A 2 GiB input" ctest --test-dir build/test -L big --output-on-failure
suite "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer" cmake --workflow --preset sanitize
suite "Fuzz targets" cmake --workflow --preset fuzz
# A minute of fuzzing in all; new inputs go to scratch folders, the seed corpora stay as they are.
# The fuzzer's running account is shown only when it finds something; new functions reached are
# not listed: naming them wants a symbolizer a minimal system lacks.
fuzz() {
    local target=$1 corpus=$2 findings
    findings=$(mktemp -d)
    "build/fuzz/$target" -max_total_time=30 -max_len=100000 -print_funcs=0 -artifact_prefix="$findings/" \
        "$findings" "$corpus" >"$findings/log" 2>&1 || { tail -60 "$findings/log"; echo "what it found is kept in $findings"; return 1; }
    tail -1 "$findings/log"
    rm -rf "$findings"
}
suite "Writer fuzzing, 30 seconds" fuzz plomtrix_writer_fuzz tests/fuzz_corpus
suite "Reader fuzzing, 30 seconds" fuzz plomtrix_reader_fuzz tests/fuzz_corpus_reader
suite "Windows build, with its installer" cmake --workflow --preset windows-installer
suite "Windows programs under Wine" bash tests/windows_tests.sh build/test/tests/plomtrix_converter_tests build/windows
suite "Windows installer and Explorer program under Wine" bash tests/windows_installer_test.sh build/windows build/release/Plomtrix
suite "Debian package" bash tests/deb_package_test.sh
suite "Benchmark, smoke run" bash bench/run.sh --smoke build/test
echo "suites: $passed passed, 0 failed, in $SECONDS s"
