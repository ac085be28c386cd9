#!/usr/bin/env bash
# Holds the Windows guide's two languages to each other and to Notepad: LISEZMOI.txt (French) and
# README.txt (English) have the same numbered sections, in the same order, each listed in the
# guide's list of sections, and each section the same indented lines (the commands, the
# messages, the examples), in the same order; both are plain text as Notepad shows it: no tab,
# no Markdown table, emphasis or code marks, no line of prose past 78 characters.
# Usage: windows_guides_test.sh GUIDES_FOLDER
set -euo pipefail
folder=$1
failed=0
fail() { echo "$*"; failed=1; }

# The guide's sections: a title, then a line of "=" as long; each title, then its indented
# lines. Lengths are in characters: perl reads the guides as UTF-8.
sections() {
    perl -CSD -ne 'chomp; if ($. > 1 && /^=+$/ && length($_) == length($previous)) { print "#$previous\n"; $previous = ""; next }
                   print "$_\n" if /^    /; $previous = $_' "$1"
}
# The titles the guide's list of sections names: its lines "N. Title", indented less than a
# command.
listed() { perl -CSD -ne 'print "#$1\n" if /^ {1,3}([0-9]+\. .*)$/' "$1"; }

for guide in LISEZMOI.txt README.txt; do
    file=$folder/$guide
    [ "$(grep -c '^#[0-9]' <(sections "$file"))" -gt 0 ] || fail "$guide: no numbered section"
    [ "$(listed "$file")" = "$(sections "$file" | grep '^#[0-9]')" ] ||
        fail "$guide: its list of sections is not its sections: $(diff <(listed "$file") <(sections "$file" | grep '^#[0-9]'))"
    grep -n -P '\t' "$file" && fail "$guide: a tab, which Notepad shows as it likes"
    grep -n -E '^ *\|.*\| *$|`|\*\*|^#' "$file" && fail "$guide: Markdown, which Notepad shows raw"
    perl -CSD -ne 'chomp; if (length($_) > 78 && !/^    /) { print "$ARGV:$.: ", length($_), " characters: $_\n"; $bad = 1 }
                   END { exit $bad }' "$file" || fail "$guide: lines past 78 characters"
done
# The two languages: the same section numbers, and in each the same indented lines.
shape() { sections "$1" | sed -E 's/^#([0-9]+)\. .*/#\1/; /^#[^0-9]/d'; }
diff <(shape "$folder/LISEZMOI.txt") <(shape "$folder/README.txt") > /dev/null ||
    fail "the guides differ in their sections or their commands:
$(diff <(shape "$folder/LISEZMOI.txt") <(shape "$folder/README.txt"))"
exit $failed
