#!/usr/bin/env bash
# Checks that the tests fail when the program is wrong. Builds a copy of the sources and runs
# the quick tests on it unchanged (the Linux suite less the 2 GiB test, and the Windows suite
# under Wine); stops if they fail there. Then applies deliberate faults, one at a time, and
# runs the same tests: a fault counts as caught only when a test fails for it. A fault that no
# longer applies, or does not build, stops the check. Prints a table, then ends with status 1
# if a fault survived. Run on demand (a quarter of an hour), as root, once the tests'
# packages are installed.
# Usage: tests/mutation_check.sh
set -euo pipefail
project=$(realpath "$(dirname "$0")/..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The sources as they are now, kept apart from the copy that is built and mutated.
original=$scratch/original copy=$scratch/copy
mkdir "$original" "$copy"
git -C "$project" ls-files -z --cached --others --exclude-standard | (cd "$project" && xargs -0 cp --parents -t "$original")
cp -r "$original/." "$copy"
cd "$copy"

# Each fault: the file, the exact text it replaces, the text put in its place, and what it
# breaks. Separated by "|"; a "|" inside a text is written "\|".
faults=(
"src/file_io_posix.cpp|bool close_temporary_file(native_handle file)
{
    return ::close(file) == 0;|bool close_temporary_file(native_handle file)
{
    return (::close(file), true);|a failed close of the output ignored"
"src/file_io_posix.cpp|!= 0 \|\| !S_ISREG(named.st_mode))|!= 0)|the input's type not checked before it is opened"
"src/file_io_posix.cpp|O_RDONLY \| O_NONBLOCK \| O_NOCTTY|O_RDONLY \| O_NOCTTY|O_NONBLOCK dropped from the input's open"
"src/literal_writer.cpp|    if (last_line_count > 0)
        --out;|    if (last_line_count > 1)
        --out;|the comma rule broken on the last line"
"src/literal_writer.cpp|        const bool ends_input = count < chunk;|        const bool ends_input = count <= chunk;|a full chunk taken for the input's end"
"src/line_codec.cpp|        layout.fixed[character] = group < bytes_per_line ? ',' :|        layout.fixed[character] = group < bytes_per_line ? ';' :|a wrong comma from the AVX-512 formatter"
"src/output_commit.cpp|    if (!write_all(output.file, text, size))
        return false;|    write_all(output.file, text, size);|a failed write of the output ignored"
"src/output_commit.cpp|    if (!close_temporary_file(output.file) \|\| !replace_file(output.temporary_name, output.target)) {
        remove_temporary_file(output.temporary_name);|    if (!close_temporary_file(output.file) \|\| !replace_file(output.temporary_name, output.target)) {
        forget_temporary_file();|the temporary file left behind when it cannot be put in place"
"src/file_io_posix.cpp|    if (temporary_is_named)
        ::unlink(named_temporary);|    (void)temporary_is_named;|the temporary file left behind when the run is stopped"
"src/file_io_posix.cpp|    for (const int signal_number : stopping_signals)|    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM})|only SIGHUP, SIGINT and SIGTERM remove the temporary file"
"src/file_io_posix.cpp|    if (::sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
        ::sigaction(signal_number, &previous, nullptr);|    ::sigaction(signal_number, &action, &previous);|a handler installed for a signal ignored from the start"
"src/file_io_posix.cpp|    ::sigprocmask(SIG_BLOCK, &all, &before);|    ::sigprocmask(SIG_BLOCK, nullptr, &before);
    (void)all;|signals not held back while a temporary name is handed over"
"src/file_io_posix.cpp|    ::sigprocmask(SIG_BLOCK, &all, &mask_before_deferral);|    ::sigprocmask(SIG_BLOCK, nullptr, &mask_before_deferral);
    (void)all;|signals not held back while the output is put in place"
"src/file_io_posix.cpp|    ::signal(SIGXFSZ, SIG_IGN);|    (void)0;|a file-size limit left to end the program"
"src/file_io_posix.cpp|    file = ::open(name.c_str(), O_WRONLY \| O_NOCTTY \| O_CLOEXEC);|    file = ::open(name.c_str(), O_WRONLY \| O_TRUNC \| O_NOCTTY \| O_CLOEXEC);|an output written in place truncated on opening"
"src/file_io_posix.cpp|S_ISREG(opened.st_mode) \|\| S_ISDIR(opened.st_mode)|S_ISDIR(opened.st_mode)|an output written in place not checked once opened"
"src/output_commit.cpp|status.identity == input \|\| |(status.identity == input && false) \|\| |an output name leading to the input accepted"
"src/output_commit.cpp|    if (status.kind == file_kind::regular && !keep_attributes(|    if (false && !keep_attributes(|the earlier output's owner and bits dropped"
"src/file_io_posix.cpp|    if (::fchown(file, earlier.owner, earlier.group) != 0)|    if (true)|the earlier output's owner dropped by root"
"src/file_io_posix.cpp|    if (made.st_uid != earlier.owner)|    if (false)|a setuid bit given to a new owner"
"src/file_io_posix.cpp|    return ::fchmod(file, bits) == 0 \|\| (made.st_mode & 07777) == bits;|    return ::fchmod(file, bits) == 0;|a file system without permission bits failing the run"
"src/file_io_posix.cpp| && (found.st_mode & 0222) != 0;|;|root replacing a read-only output"
"src/windows_names.h|full.size() < 248)|full.size() < 100000)|the long form of a long path never used"
"src/declaration_reader.cpp|                if (line[0] != '\"' \|\||                if (|a converter line's opening quotation mark not checked in bulk"
"src/declaration_reader.cpp|(good == 1 ? text.here().column : 1) + 3 * bytes_per_line|(good == 1 ? text.here().column : 1) + 3 * bytes_per_line + 1|the place of a comma ending the string off by one after lines taken in bulk"
"src/declaration_reader.cpp|        lines_until_bulk = bulk_pause;|        lines_until_bulk = 0;|lines that differ compared in blocks again and again"
"src/declaration_reader.cpp|    if (in('A', 'Z') \|\| (in(0xC0, 0xDE) && c != 0xD7))|    if (in('A', 'Z'))|accented capitals not matched by their small letters"
"src/declaration_text.cpp|    return count >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;|    return 0;|a UTF-8 byte-order mark taken as part of the text"
"src/declaration_text.cpp|        count_characters(start, available());
        position = end;|        position = end;|the place at the text's end not counted on its last line"
"src/line_codec.cpp|_mm_mullo_epi16(letters, _mm_set1_epi16(9))|_mm_mullo_epi16(letters, _mm_set1_epi16(8))|a wrong nibble from the vectorised decoder"
"src/line_codec.cpp|_mm_or_si128(_mm_and_si128(commas_wanted, comma),|_mm_or_si128(_mm_and_si128(commas_wanted, _mm_or_si128(comma, commas_wanted)),|commas not checked by the SSSE3 group reader"
"src/line_codec.cpp|(found_commas & group_characters) != commas|(found_commas & 0) != 0|commas not checked by the AVX-512 group reader"
"src/file_io_posix.cpp|target.c_str(), RENAME_NOREPLACE) == 0)|target.c_str(), 0) == 0)|a new output renamed over a name taken meanwhile"
"src/output_commit.cpp|        if (!close_file(output.file)) {
            remove_temporary_file(output.target);|        if (!close_file(output.file)) {
            forget_temporary_file();|a decoded output kept when it cannot be closed"
"src/windows_names.h|        start += 2;|        start += 0;|a drive letter read as a data stream"
"src/file_io_windows.cpp|    return !names_a_data_stream(name) && |    return |an output name with a data stream accepted on Windows"
"src/file_io_windows.cpp|    basic.FileAttributes = earlier.attributes & (FILE_ATTRIBUTE_HIDDEN \| FILE_ATTRIBUTE_SYSTEM);|    basic.FileAttributes = earlier.attributes & 0;|a hidden or system output's attributes dropped on Windows"
"src/file_io_windows.cpp|name.empty() \|\| is_windows_device_name(name) \|\| |name.empty() \|\| |a Windows device name opened as an input"
"src/file_io_windows.cpp|constexpr DWORD share_all = FILE_SHARE_READ \| FILE_SHARE_WRITE \| FILE_SHARE_DELETE;|constexpr DWORD share_all = 0;|the Windows share mode narrowed"
"src/file_io_windows.cpp|    if (!mark_for_deletion(file, true)) {|    if (false) {|the Windows temporary file not marked for deletion"
)

# Each run of the tests leaves its output in $log, shown when the unchanged sources fail.
log=$scratch/tests.log
linux_tests() { cmake --build --preset test >"$log" 2>&1 && ctest --preset test -LE big >"$log" 2>&1; }
windows_tests() {
    cmake --build --preset windows >"$log" 2>&1 &&
        bash tests/windows_tests.sh build/test/tests/plomtrix_converter_tests build/windows >"$log" 2>&1
}

echo "Building the copy and running its tests unchanged"
cmake --preset test >/dev/null
cmake --build --preset test >/dev/null
cmake --preset windows >/dev/null
linux_tests || { tail -30 "$log"; echo "the Linux tests fail on the unchanged sources"; exit 1; }
windows_tests || { tail -30 "$log"; echo "the Windows tests fail on the unchanged sources"; exit 1; }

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
    # Windows' own calls are tried under Wine; the rest, shared or Linux's own, by the Linux
    # tests (the Windows name rules have their unit tests there).
    build=test tests=linux_tests
    if [ "$file" = src/file_io_windows.cpp ]; then
        build=windows tests=windows_tests
    fi
    if ! cmake --build --preset "$build" >/dev/null 2>&1; then
        echo "the fault \"$what\" does not build"
        exit 1
    fi
    caught=yes
    $tests && caught=no
    cp "$original/$file" "$file"
    printf '| %s | %s |\n' "$what" "$caught"
    [ $caught = yes ] || survived=$((survived + 1))
done
cmake --build --preset test >/dev/null
echo "mutations: $((${#faults[@]} - survived)) caught, $survived survived"
[ "$survived" -eq 0 ]
