#!/usr/bin/env bash
# Checks that the tests fail when the program is wrong. Builds a copy of the sources and runs
# the quick tests on it unchanged (the Linux suite less the 2 GiB test, and the Windows suites
# under Wine); stops if they fail there. Then applies deliberate faults, one at a time, and
# runs the tests that can see each: a fault counts as caught only when a test fails for it. A
# fault that no longer applies, or does not build, stops the check. Prints a table, then ends
# with status 1 if a fault survived. Run on demand, as root, once the tests' packages are
# installed.
# Usage: tests/scripts/mutation_check.sh [FAULTS]   (FAULTS: a file of faults in the form of
#        tests/scripts/mutation_faults.txt, which is the default)
set -euo pipefail
project=$(realpath "$(dirname "$0")/../..")
faults_file=$(realpath "${1:-$project/tests/scripts/mutation_faults.txt}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The sources as they are now, kept apart from the copy that is built and mutated.
original=$scratch/original copy=$scratch/copy
mkdir "$original" "$copy"
git -C "$project" ls-files -z --cached --others --exclude-standard | (cd "$project" && xargs -0 cp --parents -t "$original")
cp -r "$original/." "$copy"
cd "$copy"

# The faults, each as four NUL-ended fields: file, what it breaks, old text, new text.
perl -0777 -ne '
    for my $record (split /^== /m) {
        next unless $record =~ /\A(\S+): (.*)\n--- old\n(.*?)\n\+\+\+ new\n(.*?)\n*\z/s;
        print join("\0", $1, $2, $3, $4), "\0";
    }' "$faults_file" > "$scratch/faults"

# Each run of the tests leaves its output in $log, shown when the unchanged sources fail.
log=$scratch/tests.log
linux_tests() { cmake --build --preset test >"$log" 2>&1 && ctest --preset test -LE big >"$log" 2>&1; }
windows_tests() {
    cmake --build --preset windows >"$log" 2>&1 &&
        bash tests/windows/windows_tests.sh build/test/tests/plomtrix_converter_tests build/windows >"$log" 2>&1
}
explorer_tests() {
    cmake --build --preset windows-installer >"$log" 2>&1 &&
        bash tests/windows/windows_installer_test.sh build/windows build/test/Plomtrix >"$log" 2>&1
}
release_tests() { bash tests/scripts/release_packages_test.sh >"$log" 2>&1; }
installer_tests() { explorer_tests && release_tests; }

echo "Building the copy and running its tests unchanged"
# A fault is caught by a failing test, not by a compiler warning (a check it drops may leave
# a parameter unused), so the copy builds with warnings as warnings.
cmake --preset test -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF >/dev/null
cmake --build --preset test >/dev/null
cmake --preset windows -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF >/dev/null
linux_tests || { tail -30 "$log"; echo "the Linux tests fail on the unchanged sources"; exit 1; }
windows_tests || { tail -30 "$log"; echo "the Windows tests fail on the unchanged sources"; exit 1; }
explorer_tests || { tail -30 "$log"; echo "the installer's tests fail on the unchanged sources"; exit 1; }
release_tests || { tail -30 "$log"; echo "the packages to publish fail on the unchanged sources"; exit 1; }

count=0 survived=0
printf '| Fault | Caught |\n|---|---|\n'
while IFS= read -r -d '' file && IFS= read -r -d '' what && IFS= read -r -d '' old && IFS= read -r -d '' new; do
    count=$((count + 1))
    cp "$original/$file" "$file"
    applied=$(OLD=$old NEW=$new perl -0pi -e '$n = s/\Q$ENV{OLD}\E/$ENV{NEW}/g; END { print $n + 0 }' "$file")
    if [ "$applied" != 1 ]; then
        echo "the fault \"$what\" stands $applied times in $file, not once"
        exit 1
    fi
    # Windows' own calls are tried under Wine, the Explorer program and the installer by the
    # installer's test, the signing by the test of the packages to publish; the rest, shared or
    # Linux's own, by the Linux tests (the Windows name rules have their unit tests there, the
    # guides theirs).
    build=test tests=linux_tests
    case $file in
    src/explorer_*.cpp | src/explorer_words.h | src/clipboard_windows.cpp | src/windows/installer*)
        build=windows-installer tests=explorer_tests ;;
    cmake/windows_installer.sh) build=windows-installer tests=installer_tests ;;
    cmake/sign_* | cmake/release_packages.sh) build=windows tests=release_tests ;;
    src/*_windows.cpp | src/windows_files.h) build=windows tests=windows_tests ;;
    esac
    if ! cmake --build --preset "$build" >/dev/null 2>&1; then
        echo "the fault \"$what\" does not build"
        exit 1
    fi
    caught=yes
    $tests && caught=no
    cp "$original/$file" "$file"
    printf '| %s | %s |\n' "$what" "$caught"
    [ $caught = yes ] || survived=$((survived + 1))
done < "$scratch/faults"
cmake --build --preset test >/dev/null
echo "mutations: $((count - survived)) caught, $survived survived"
[ "$survived" -eq 0 ]
