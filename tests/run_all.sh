#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite with fault injection, the same under
# the sanitizers, a minute of fuzzing, the Windows programs and installer under Wine, the
# release packages, signed and unsigned, and a smoke run of the benchmark; then checks that
# the run left nothing in the temporary folders or the home folder. As root, installs the
# Debian packages it needs when they are missing; then, in a clone that belongs to someone
# else (run through sudo, say), builds and tests as that user, so that the clone stays
# theirs. As anyone else, names the missing packages and stops. Each suite says one line,
# with its figures; its whole output goes to a log file, and a suite that fails shows the
# end of its own.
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
mkdir -p build
log=$PWD/build/run_all.log
: > "$log"
echo "The whole output goes to $log"

# What was in the temporary folders and the home folder (but this clone) before the run.
temporary_folders=$(printf '%s\n' /tmp /var/tmp /dev/shm "${TMPDIR:-/tmp}" | sort -u)
listed_places() {
    for folder in $temporary_folders; do
        find "$folder" -mindepth 1 -maxdepth 2 2>/dev/null || true
    done
    find "$HOME" -mindepth 1 -maxdepth 5 -path "$PWD" -prune -o -print 2>/dev/null || true
}
listed_places | sort > build/places_before

passed=0
# Runs a suite, its output to the log; says its name, its verdict, its time and the figures
# FIGURES finds in its output. A failure shows the end of the output and stops the run.
suite() {
    local name=$1 figures=$2 start=$SECONDS first_line
    shift 2
    first_line=$(($(wc -l < "$log") + 1))
    echo "== $name" >> "$log"
    printf '%s: ' "$name"
    if ! "$@" >> "$log" 2>&1; then
        echo "FAILED after $((SECONDS - start)) s; its output ends:"
        tail -n +"$first_line" "$log" | tail -60 | sed 's/^/    /'
        echo "The whole output: $log"
        echo "suites: $passed passed, 1 failed, in $SECONDS s"
        exit 1
    fi
    passed=$((passed + 1))
    printf 'passed in %d s' $((SECONDS - start))
    tail -n +"$first_line" "$log" | "$figures"
    echo
}

# The figures of each kind of suite, read from its output.
built() { cat >/dev/null; }
ctest_counts() {
    awk '/tests passed, [0-9]+ tests failed out of/ { total = $NF } / \(Skipped\)$/ { skipped++ }
         END { printf "; tests: %d passed, %d skipped", total - skipped, skipped }'
}
gtest_counts() {
    awk '/^\[  PASSED  \] [0-9]+ test/ { passed = $4 } /^\[  SKIPPED \] [0-9]+ test/ { skipped = $4 }
         END { printf "; tests: %d passed, %d skipped, then the checks of Windows alone", passed, skipped }'
}
fuzz_runs() { sed -n 's/^Done \([0-9]*\) runs .*/; \1 inputs, nothing found/p' | tr -d '\n'; }
targets() { sed -n 's/^Targets: /; targets: /p' | tr -d '\n'; }

# Each test that skipped itself in CTest's last run in BUILD, one line for each reason.
skipped_tests() {
    bash tests/scripts/skip_reasons.sh "$1" |
        awk -F': ' '{ test = substr($1, 3); reason = substr($0, length($1) + 3); tests[reason] = tests[reason] (tests[reason] == "" ? "" : ", ") test }
                    END { for (reason in tests) printf "    skipped (%s): %s\n", reason, tests[reason] }' | sort
}

suite "Linux program" built cmake --workflow --preset release
suite "Linux tests, with fault injection" ctest_counts cmake --workflow --preset test
skipped_tests build/test
suite "A 2 GiB input" ctest_counts ctest --test-dir build/test -L big --output-on-failure
suite "Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer" ctest_counts cmake --workflow --preset sanitize
suite "Fuzz targets" built cmake --workflow --preset fuzz
# A minute of fuzzing in all; new inputs go to scratch folders, the seed corpora stay as they are.
# New functions reached are not listed: naming them wants a symbolizer a minimal system lacks.
fuzz() {
    local target=$1 corpus=$2 findings
    findings=$(mktemp -d)
    "build/fuzz/$target" -max_total_time=30 -max_len=100000 -print_funcs=0 -artifact_prefix="$findings/" \
        "$findings" "$corpus" >"$findings/log" 2>&1 || { tail -60 "$findings/log"; echo "what it found is kept in $findings"; return 1; }
    tail -1 "$findings/log"
    rm -rf "$findings"
}
suite "Writer fuzzing, 30 seconds" fuzz_runs fuzz plomtrix_writer_fuzz tests/fuzz/corpus_writer
suite "Reader fuzzing, 30 seconds" fuzz_runs fuzz plomtrix_reader_fuzz tests/fuzz/corpus_reader
suite "Windows build, with its installer" built cmake --workflow --preset windows-installer
suite "Windows programs under Wine" gtest_counts bash tests/windows/windows_tests.sh build/test/tests/plomtrix_converter_tests build/windows
suite "Windows installer and Explorer program under Wine" built bash tests/windows/windows_installer_test.sh build/windows build/release/Plomtrix
suite "Debian package" built bash tests/scripts/deb_package_test.sh
suite "Packages to publish, signed" built bash tests/scripts/release_packages_test.sh
suite "Benchmark, smoke run" targets bash bench/run.sh --smoke build/test

# Whatever a test made outside its own temporary folders, and did not remove.
left_behind() {
    listed_places | sort | comm -13 build/places_before - > build/places_new
    [ -s build/places_new ] || return 0
    echo "New since the run began, in the temporary folders or the home folder (a test's, or another program's):"
    cat build/places_new
    return 1
}
suite "Nothing left in /tmp, /var/tmp, /dev/shm or the home folder" built left_behind
echo "The whole output: $log"
echo "suites: $passed passed, 0 failed, in $SECONDS s"
