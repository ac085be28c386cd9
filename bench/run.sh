#!/usr/bin/env bash
# Times the whole program on this machine against what bounds it: dd writing as many bytes,
# a program that reads the input and writes as many bytes unformatted, and xxd -i. Each
# ratio is taken from medians measured in one hyperfine run. Then peak memory, a chart of
# throughput against input size, and the writer's own benchmark.
# Usage: bench/run.sh [--smoke] [BUILD_DIR]   (BUILD_DIR defaults to build/test)
# --smoke runs tiny inputs once or twice each, only to keep the script working; a command
# that fails, or a time of 0, fails it too. The full run writes bench/throughput.svg.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. tests/declaration.sh

smoke=false
if [ "${1:-}" = --smoke ]; then
    smoke=true
    shift
fi
build=$(realpath "${1:-build/test}")
program=$build/Plomtrix
decoder=$build/Plomtrix-decode
floor=$build/bench/plomtrix_write_floor
chart=$PWD/bench/throughput.svg

big=$((256 << 20)) medium=$((64 << 20)) mid=$((16 << 20)) small=1024 huge=$(((1 << 31) + 17))
runs=10 small_runs=500 min_time=0.5
chart_sizes="1024 16384 262144 4194304 67108864 268435456"
if $smoke; then
    big=$((256 << 10)) medium=$((64 << 10)) mid=$((16 << 10)) huge=$((1 << 20))
    runs=2 small_runs=2 min_time=0.01
    chart_sizes="1024 16384"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
if $smoke; then
    chart=$scratch/throughput.svg
fi
for size in $big $medium $mid $small $chart_sizes; do
    [ -e "in_$size" ] || head -c "$size" /dev/urandom > "in_$size"
done
size_label() {
    if [ "$1" -ge $((1 << 30)) ]; then echo "$(($1 >> 30)) GiB + $(($1 & ((1 << 30) - 1))) bytes"
    elif [ "$1" -ge $((1 << 20)) ]; then echo "$(($1 >> 20)) MiB"
    else echo "$(($1 >> 10)) KiB"; fi
}
dd_writing() { echo "dd if=/dev/zero of=out bs=1M count=$(declaration_length "$1") iflag=count_bytes status=none"; }

# Prints the median times, in seconds, of the commands after the first two arguments, each
# run RUNS times after PREPARE (a command, or "" for none). Standard output goes to a file,
# as a user's redirection would send it.
medians() {
    local runs=$1 prepare=$2
    shift 2
    local options=(--style none -N --warmup $((runs / 5 + 1)) --runs "$runs" --output=./stdout.txt --export-csv times.csv)
    if [ -n "$prepare" ]; then
        options+=(--prepare "$prepare")
    fi
    hyperfine "${options[@]}" "$@" >/dev/null
    awk -F, 'NR > 1 { if (!($4 > 0)) exit 1; printf "%s ", $4 } END { print "" }' times.csv
}
# Divides the first number by the second, to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (!(a > 0 && b > 0)) exit 1; printf "%.2f", a / b }'; }

# Every figure is assigned before it is printed: a failed measurement stops the script.
table_row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }
printf '| Measure | Result | Target |\n|---|---|---|\n'
for size in $big $mid; do
    for output in new overwritten; do
        prepare=""
        # Each run starts with no earlier output and nothing left to write back to disk.
        [ $output = new ] && prepare="sh -c 'rm -f tolpurk_in_$size.txt out; sync'"
        times=$(medians "$runs" "$prepare" "$program in_$size" "$(dd_writing "$size")")
        read -r ours dd_time <<<"$times"
        result=$(ratio "$ours" "$dd_time")
        table_row "$(size_label "$size") input, $output output: time ours / dd writing as many bytes" "$result" "at most 1.15"
    done
done
# What was timed wrote the whole output.
[ "$(stat -c %s "tolpurk_in_$big.txt")" -eq "$(declaration_length "$big")" ]
# Start-up dominates a small input: many runs steady the figure.
times=$(medians "$small_runs" "" "$program in_$small" "$floor in_$small out $(declaration_length "$small")" "xxd -i in_$small")
read -r ours floor_time xxd_time <<<"$times"
result=$(ratio "$ours" "$floor_time")
table_row "$(size_label "$small") input: time ours / reading it and writing as many bytes unformatted" "$result" "at most 1.10"
result=$(ratio "$xxd_time" "$ours")
table_row "$(size_label "$small") input: time xxd -i / ours" "$result" "at least 1.00"
times=$(medians "$runs" "" "$program in_$medium" "xxd -i in_$medium")
read -r ours xxd_time <<<"$times"
result=$(ratio "$xxd_time" "$ours")
table_row "$(size_label "$medium") input: time xxd -i / ours" "$result" "at least 40"

# The way back, against the way there, both writing a new file.
"$program" "in_$big"
mv "tolpurk_in_$big.txt" declaration.txt
times=$(medians "$runs" "sh -c 'rm -f tolpurk_in_$big.txt back; sync'" "$decoder declaration.txt back" "$program in_$big")
read -r decoding encoding <<<"$times"
rm -f back
"$decoder" declaration.txt back
cmp back "in_$big"
result=$(ratio "$decoding" "$encoding")
table_row "$(size_label "$big") input: time decoding its declaration / converting it" "$result" "at most 1.50"
rm -f declaration.txt back

peak_kib() { /usr/bin/time -f %M "$program" "$1" 2>&1 >/dev/null; }
result=$(peak_kib "in_$big")
table_row "$(size_label "$big") input: peak resident memory" "$result KiB" "at most 16384 KiB"
# A sparse input: its bytes cost no disk, its declaration does.
truncate -s "$huge" huge.bin
result=$(peak_kib huge.bin)
table_row "$(size_label "$huge") input: peak resident memory" "$result KiB" "at most 16384 KiB"
rm -f huge.bin tolpurk_huge.bin.txt

# Throughput, input MiB a second, against input size; xxd takes seconds a run on large inputs.
for size in $chart_sizes; do
    chart_runs=$runs
    if [ "$size" -ge $((64 << 20)) ]; then
        chart_runs=3
    elif [ "$size" -le 16384 ] && ! $smoke; then
        chart_runs=100
    fi
    times=$(medians "$chart_runs" "" "$program in_$size" "xxd -i in_$size" "$(dd_writing "$size")")
    echo "$size $times"
done > throughput.dat
gnuplot <<EOF
set terminal svg size 720,440 font "sans,12"
set output "$chart"
set title "Throughput against input size (input MiB a second; higher is better)"
set logscale xy
set xlabel "input size (bytes)"
set ylabel "input MiB / s"
set key top left
set grid
set format x "%.0s%cB"
plot "throughput.dat" using 1:(\$1 / 1048576 / \$2) with linespoints title "Plomtrix", \
     "" using 1:(\$1 / 1048576 / \$4) with linespoints title "dd writing as many bytes", \
     "" using 1:(\$1 / 1048576 / \$3) with linespoints title "xxd -i"
EOF
[ -s "$chart" ]

echo
"$build/bench/plomtrix_declaration_benchmark" --benchmark_min_time="$min_time" 2>&1 |
    grep -E '^(Benchmark|write_declaration|read_declaration)'
