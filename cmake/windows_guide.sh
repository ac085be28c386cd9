#!/usr/bin/env bash
# Writes a Windows guide as a text that Notepad opens as it is: CR LF line ends, and a UTF-8
# byte-order mark, without which Notepad before Windows 10 version 1903 misreads its accented
# letters.
# Usage: windows_guide.sh GUIDE.txt OUTPUT.txt
set -euo pipefail
{ printf '\357\273\277'; sed 's/$/\r/' "$1"; } > "$2"
