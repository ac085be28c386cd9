#!/usr/bin/env bash
# Checks that the tests fail when the program is wrong: applies deliberate one-line faults,
# one at a time, to a copy of the sources, builds it and runs the quick tests against it
# (the Linux suite less the 2 GiB test; the Windows suite under Wine for Windows faults).
# Prints each fault and whether the tests caught it; ends with status 1 if one survived.
# Run on demand (a few minutes), after the tests' packages are installed.
# Usage: tests/mutation_check.sh
set -euo pipefail
project=$(realpath "$(dirname "$0")/..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The sources as they are now, kept apart from the copy that is built and mutated.
original=$scratch/original copy=$scratch/copy
mkdir "$original" "$copy"
git -C "$project" ls-files -z | (cd "$project" && xargs -0 cp --parents -t "$original")
cp -r "$original/." "$copy"
cd "$copy"

# Each fault: the file, the exact text it replaces, the text put in its place, and what it
# breaks. Separated by "|".
faults=(
"src/file_io_posix.cpp|const bool closed = ::close(file) == 0;|const bool closed = (::close(file), true);|a failed close of the output ignored"
"src/file_io_posix.cpp|!= 0 \|\| !S_ISREG(named.st_mode))|!= 0)|the input's type not checked before it is opened"
"src/file_io_posix.cpp|O_RDONLY \| O_NONBLOCK \| O_NOCTTY|O_RDONLY \| O_NOCTTY|O_NONBLOCK dropped from the input's open"
"src/literal_writer.cpp|    if (last_line_count > 0)
        --out;|    if (last_line_count > 1)
        --out;|the comma rule broken on the last line"
"src/literal_writer.cpp|            failed = true;|            failed = false;|a failed write of the output ignored"
"src/literal_writer.cpp|        else
            shared.write(slot);|        else
            (void)slot;|nothing written when no second thread can be had"
"src/file_io_posix.cpp|        ::unlink(name.c_str());
        forget_temporary();
        return false;|        forget_temporary();
        return false;|the temporary file left behind when it cannot be put in place"
"src/file_io_posix.cpp|    if (temporary_is_named)
        ::unlink(named_temporary);|    (void)temporary_is_named;|the temporary file left behind when the run is stopped"
"src/output_commit.cpp|status.identity == input \|\| |false \|\| |an output name leading to the input accepted"
"src/output_commit.cpp|        !set_attributes(|        false && !set_attributes(|the earlier output's permission bits dropped"
"src/file_io_windows.cpp|    return !names_a_data_stream(name) && |    return |an output name with a colon accepted on Windows"
"src/file_io_windows.cpp|    const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN \| FILE_ATTRIBUTE_SYSTEM);|    const DWORD kept = 0;|a hidden or system output's attributes dropped on Windows"
"src/file_io_windows.cpp|name.empty() \|\| is_windows_device_name(name) \|\| |name.empty() \|\| |a Windows device name opened as an input"
"src/file_io_windows.cpp|constexpr DWORD share_all = FILE_SHARE_READ \| FILE_SHARE_WRITE \| FILE_SHARE_DELETE;|constexpr DWORD share_all = 0;|the Windows share mode narrowed"
)

cmake --preset test >/dev/null
cmake --build --preset test >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null

survived=0
printf '| Fault | Caught |\n|---|---|\n'
for fault in "${faults[@]}"; do
    IFS='|' read -r -d '' file old new what < <(printf '%s' "$fault" | sed -z 's/\\|/\x01/g') || true
    old=${old//$'\x01'/|} new=${new//$'\x01'/|}
    cp "$original/$file" "$file"
    OLD=$old NEW=$new perl -0pi -e 's/\Q$ENV{OLD}\E/$ENV{NEW}/' "$file"
    if cmp -s "$original/$file" "$file"; then
        echo "the fault \"$what\" no longer applies to $file"
        exit 1
    fi
    caught=no
    if [[ $file == *windows* ]]; then
        if ! cmake --build --preset windows >/dev/null 2>&1 ||
            ! bash tests/windows_tests.sh build/test/tests/plomtrix_converter_tests build/windows >/dev/null 2>&1; then
            caught=yes
        fi
    elif ! cmake --build --preset test >/dev/null 2>&1 ||
        ! ctest --preset test -E big_input >/dev/null 2>&1; then
        caught=yes
    fi
    cp "$original/$file" "$file"
    printf '| %s | %s |\n' "$what" "$caught"
    [ $caught = yes ] || survived=$((survived + 1))
done
cmake --build --preset test >/dev/null
echo "mutations: $((${#faults[@]} - survived)) caught, $survived survived"
[ "$survived" -eq 0 ]
