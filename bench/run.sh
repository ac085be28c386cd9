#!/usr/bin/env bash
# Times the whole program against the reference commands on this machine and prints the
# ratios: each ratio is taken from medians measured in one hyperfine run.
# Then runs the writer's own benchmark.
# Usage: bench/run.sh [--smoke] [BUILD_DIR]   (BUILD_DIR defaults to build/test)
# --smoke runs tiny inputs once or twice each, only to keep the script working; a command
# that fails, or a ratio of 0, fails it too.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

big=$((256 << 20)) medium=$((64 << 20)) small=1024 runs=10 small_runs=500 min_time=0.5
if [ "${1:-}" = --smoke ]; then
    shift
    big=$((256 << 10)) medium=$((64 << 10)) runs=2 small_runs=2 min_time=0.01
fi
build=$(realpath "${1:-build/test}")
program=$build/Plomtrix

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
head -c "$big" /dev/urandom > big.bin
head -c "$medium" /dev/urandom > medium.bin
head -c "$small" /dev/urandom > small.bin
size_label() { if [ "$1" -ge $((1 << 20)) ]; then echo "$(($1 >> 20)) MiB"; else echo "$(($1 >> 10)) KiB"; fi; }
# The output's size for n input bytes.
output_size() { echo $((44 + 3 * $1 + 8 * ($1 / 20))); }

# Prints the median time of command 2 divided by that of command 1, each run RUNS times.
# Standard output goes to a file, as a user's redirection would send it.
ratio() {
    hyperfine --style none -N --warmup $(($3 / 5)) --runs "$3" --output=./stdout.txt \
        --export-csv times.csv "$1" "$2" >/dev/null
    awk -F, 'NR == 2 { ours = $4 } NR == 3 { theirs = $4 }
             END { if (!(ours > 0 && theirs > 0)) exit 1; printf "%.2f", theirs / ours }' times.csv
}

versus_dd=$(ratio "$program big.bin" \
    "dd if=/dev/zero of=out bs=1M count=$(output_size "$big") iflag=count_bytes status=none" "$runs")
versus_xxd_medium=$(ratio "$program medium.bin" "xxd -i medium.bin" "$runs")
# Start-up dominates a small input: many runs steady the figure.
versus_xxd_small=$(ratio "$program small.bin" "xxd -i small.bin" "$small_runs")

peak_kib=$(/usr/bin/time -f %M "$program" big.bin 2>&1)
allowed_kib=$(((big >> 10) + 16384))

printf '| Measure | Result | Target |\n|---|---|---|\n'
printf '| %s input: dd writing as many bytes, time / ours | %s | at least 0.50 (ours at most 2x dd) |\n' \
    "$(size_label "$big")" "$versus_dd"
printf '| %s input: xxd -i time / ours | %s | at least 40 |\n' "$(size_label "$medium")" "$versus_xxd_medium"
printf '| %s input: xxd -i time / ours | %s | at least 1.00 |\n' "$(size_label "$small")" "$versus_xxd_small"
printf '| %s input: peak resident memory | %s KiB | at most %s KiB (input + 16 MiB) |\n' \
    "$(size_label "$big")" "$peak_kib" "$allowed_kib"

echo
"$build/bench/plomtrix_writer_benchmark" --benchmark_min_time="$min_time" 2>&1 |
    grep -E '^(Benchmark|write_declaration)'
