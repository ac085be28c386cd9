#!/usr/bin/env bash
# Times the whole program on this machine against what bounds it, in memory (tmpfs) and on
# the disk, for a new and for an overwritten output: dd writing as many bytes, and a static
# program that reads the input and writes as many bytes unformatted through the same
# temporary file and commit (the floor). Every time is a median of paired rounds, and every
# ratio is taken between commands timed in the same rounds. Then the minor page faults and
# the peak memory of each run, the decoder against the converter, a chart of throughput
# against input size, and the writer's and the reader's own benchmarks.
# Usage: bench/run.sh [--smoke] [BUILD_DIR]   (BUILD_DIR defaults to build/test)
# --smoke runs tiny inputs for a few rounds, only to keep the script working; a command that
# fails, a time of 0, or a count of faults or memory past its target fails it too, and its
# times are not measured (tiny inputs on a machine doing other work say nothing). The full
# run writes bench/throughput.svg. The last line counts the targets by verdict.
# PLOMTRIX_BENCH_MEMORY and PLOMTRIX_BENCH_DISK name the two places (default /dev/shm and
# /var/tmp).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. tests/scripts/declaration.sh

smoke=false
if [ "${1:-}" = --smoke ]; then
    smoke=true
    shift
fi
build=$(realpath "${1:-build/test}")
program=$build/Plomtrix
decoder=$build/Plomtrix-decode
floor=$build/bench/plomtrix_write_floor
paired=$build/bench/plomtrix_paired_runs
chart=$PWD/bench/throughput.svg

# Input sizes, each with its number of paired rounds.
sizes="1024:200 65536:100 1048576:40 16777216:20 268435456:9 1073741824:5"
huge=$(((1 << 31) + 17)) decoded=$((16 << 20)) small_rounds=300 decode_rounds=20 min_time=0.5
if $smoke; then
    sizes="1024:3 65536:3 1048576:2" huge=$((1 << 20)) decoded=$((64 << 10)) small_rounds=3 decode_rounds=2 min_time=0.01
fi
dd_block=256K

memory_place=$(mktemp -d "${PLOMTRIX_BENCH_MEMORY:-/dev/shm}/plomtrix-bench-XXXXXX")
disk_place=$(mktemp -d "${PLOMTRIX_BENCH_DISK:-/var/tmp}/plomtrix-bench-XXXXXX")
trap 'rm -rf "$memory_place" "$disk_place"' EXIT
if $smoke; then
    chart=$disk_place/throughput.svg
fi
# The file systems by name, as mounted: statfs gives ext2, ext3 and ext4 one type.
echo "In memory: $(df --output=fstype "$memory_place" | tail -1); on the disk: $(df --output=fstype "$disk_place" | tail -1)"

size_label() {
    if [ "$1" -ge $((1 << 30)) ] && [ $(($1 & ((1 << 30) - 1))) -ne 0 ]; then
        echo "$(($1 >> 30)) GiB + $(($1 & ((1 << 30) - 1))) bytes"
    elif [ "$1" -ge $((1 << 30)) ]; then echo "$(($1 >> 30)) GiB"
    elif [ "$1" -ge $((1 << 20)) ]; then echo "$(($1 >> 20)) MiB"
    else echo "$(($1 >> 10)) KiB"; fi
}
dd_writing() { echo "dd if=/dev/zero of=dd.out bs=$dd_block count=$(declaration_length "$1") iflag=count_bytes status=none"; }
floor_writing() { echo "$floor in_$1 floor.out $(declaration_length "$1")"; }
# Divides the first number by the second, to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (!(a > 0 && b > 0)) exit 1; printf "%.2f", a / b }'; }
# The minor page faults and the peak resident memory (KiB) of one run of a command.
faults_and_peak() { /usr/bin/time -f '%R %M' "$@" 2>&1 >/dev/null | tail -1; }

# For each place, then each size: the ratios to dd for each kind of output, ours against
# the floor for a new output, then the minor faults and the peak memory of a run. All of
# memory first, so that the disk's writing back does not fall on it. Every figure is
# assigned before it is printed: a failed measurement stops the script.
declare -A ratios faults peaks
most_faults_memory=0 most_faults_disk=0 most_peak=0
for place in memory disk; do
    place_directory=$memory_place
    [ $place = disk ] && place_directory=$disk_place
    sync
    for entry in $sizes; do
        size=${entry%:*} rounds=${entry#*:}
        cd "$place_directory"
        head -c "$size" /dev/urandom > "in_$size"
        ours="$program in_$size"
        # A new output: nothing left of the one before, nothing left to write back to disk.
        times=$("$paired" "$rounds" "rm -f tolpurk_in_$size.txt dd.out floor.out; sync" "$ours" "$(dd_writing "$size")" "$(floor_writing "$size")")
        read -r new_ours new_dd new_floor <<<"$times"
        ratios[$place,new,$size]=$(ratio "$new_ours" "$new_dd")
        ratios[$place,floor,$size]=$(ratio "$new_ours" "$new_floor")
        echo "$size $new_ours $new_dd" >> "$disk_place/throughput.$place"
        times=$("$paired" "$rounds" "" "$ours" "$(dd_writing "$size")")
        read -r over_ours over_dd <<<"$times"
        ratios[$place,overwritten,$size]=$(ratio "$over_ours" "$over_dd")
        # What was timed wrote the whole output.
        [ "$(stat -c %s "tolpurk_in_$size.txt")" -eq "$(declaration_length "$size")" ]
        read -r fault_count peak < <(faults_and_peak $ours)
        faults[$place,$size]=$fault_count
        if [ $place = memory ]; then
            [ "$fault_count" -le "$most_faults_memory" ] || most_faults_memory=$fault_count
        else
            [ "$fault_count" -le "$most_faults_disk" ] || most_faults_disk=$fault_count
        fi
        [ "$peak" -le "${peaks[$size]:-0}" ] || peaks[$size]=$peak
        [ "$peak" -le "$most_peak" ] || most_peak=$peak
        rm -f "in_$size" "tolpurk_in_$size.txt" dd.out floor.out
        cd - >/dev/null
    done
done
printf '| Input | memory, new | memory, overwritten | disk, new | disk, overwritten | disk, new: ours / floor | minor faults (memory / disk) | peak memory |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for entry in $sizes; do
    size=${entry%:*}
    printf '| %s | %s | %s | %s | %s | %s | %s / %s | %s KiB |\n' "$(size_label "$size")" \
        "${ratios[memory,new,$size]}" "${ratios[memory,overwritten,$size]}" "${ratios[disk,new,$size]}" \
        "${ratios[disk,overwritten,$size]}" "${ratios[disk,floor,$size]}" "${faults[memory,$size]}" \
        "${faults[disk,$size]}" "${peaks[$size]}"
done

cd "$disk_place"
# Start-up is everything for a small input: ours against the floor, both static.
small=1024
head -c "$small" /dev/urandom > "in_$small"
times=$("$paired" "$small_rounds" "" "$program in_$small" "$(floor_writing "$small")")
read -r ours floor_time <<<"$times"
small_ratio=$(ratio "$ours" "$floor_time")

# The way back, against the way there, both writing a new file.
head -c "$decoded" /dev/urandom > "in_$decoded"
"$program" "in_$decoded"
mv "tolpurk_in_$decoded.txt" declaration.txt
times=$("$paired" "$decode_rounds" "rm -f tolpurk_in_$decoded.txt back; sync" "$decoder declaration.txt back" "$program in_$decoded")
read -r decoding encoding <<<"$times"
cmp back "in_$decoded"
decode_ratio=$(ratio "$decoding" "$encoding")
read -r decode_faults decode_peak < <(rm -f back && faults_and_peak "$decoder" declaration.txt back)

# The same declaration as an editor may leave it, each against the converter's own text.
sed '2~2s/\r$/ \r/' declaration.txt > every_other_line.txt
sed '3~3s/\r$/ \r/' declaration.txt > every_third_line.txt
awk 'BEGIN { srand(1) } NR > 1 && rand() < 0.5 { sub(/\r$/, " \r") } { print }' declaration.txt > random_lines.txt
sed '2,$s/\r$/ \r/' declaration.txt > every_line.txt
sed 's/\r$//' declaration.txt > lf_line_ends.txt
sed '2,$y/ABCDEF/abcdef/' declaration.txt > small_letters.txt
patterns="every_other_line every_third_line random_lines every_line lf_line_ends small_letters"
decodes=("$decoder declaration.txt back")
for pattern in $patterns; do
    decodes+=("$decoder $pattern.txt back")
done
times=$("$paired" "$decode_rounds" "rm -f back" "${decodes[@]}")
read -r own_text pattern_times <<<"$times"
pattern_rows=""
worst_pattern=0
for pattern in $patterns; do
    read -r pattern_time pattern_times <<<"$pattern_times"
    rm -f back
    "$decoder" "$pattern.txt" back
    cmp back "in_$decoded"
    pattern_ratio=$(ratio "$pattern_time" "$own_text")
    pattern_rows+="| ${pattern//_/ } | $pattern_ratio |"$'\n'
    worst_pattern=$(awk -v a="$worst_pattern" -v b="$pattern_ratio" 'BEGIN { print (b > a ? b : a) }')
done
rm -f "in_$decoded" declaration.txt back ./*_line*.txt random_lines.txt small_letters.txt

# A sparse input past 2 GiB: its bytes cost no disk, its declaration does.
truncate -s "$huge" huge.bin
read -r huge_faults huge_peak < <(faults_and_peak "$program" huge.bin)
mv tolpurk_huge.bin.txt huge.txt
read -r huge_decode_faults huge_decode_peak < <(faults_and_peak "$decoder" huge.txt huge.back)
cmp huge.bin huge.back
rm -f huge.bin huge.txt huge.back
cd - >/dev/null

# The targets, each with the worst figure it covers.
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }
# The largest ratio of KIND (new, overwritten, floor) in PLACES for SIZES, of those measured.
worst() {
    local kind=$1 places=$2 sizes_covered=$3 place size largest=0
    for place in $places; do
        for size in $sizes_covered; do
            [ -z "${ratios[$place,$kind,$size]:-}" ] || largest=$(larger "$largest" "${ratios[$place,$kind,$size]}")
        done
    done
    echo "$largest"
}
# Whether VALUE is at most MOST; a ratio of 0 is one that this run did not measure.
verdict() { awk -v value="$1" -v most="$2" 'BEGIN { print (value == 0 ? "not measured" : value <= most ? "met" : "missed") }'; }
# The same for a time, which a smoke run does not measure.
time_verdict() { if $smoke; then echo "not measured here"; else verdict "$@"; fi; }
declare -A verdicts
target_row() {
    printf '| %s | %s | %s |\n' "$1" "$2" "$3"
    verdicts[$3]=$((${verdicts[$3]:-0} + 1))
}
all_sizes=$(for entry in $sizes; do echo "${entry%:*}"; done)
echo
echo "| Target | Result | |"
echo "|---|---|---|"
faults_verdict=missed
[ "$(verdict "$most_faults_memory" 150)" = met ] && [ "$(verdict "$most_faults_disk" 400)" = met ] && faults_verdict=met
target_row "minor faults: at most 150 a run in memory, 400 on the disk, for any input size" \
    "$most_faults_memory / $most_faults_disk" "$faults_verdict"
peak_of_all=$(printf '%s\n' "$most_peak" "$decode_peak" "$huge_peak" "$huge_decode_peak" | sort -n | tail -1)
target_row "peak memory: at most 2 MiB for any input size, $(size_label "$huge") included, both programs" \
    "$peak_of_all KiB" "$(verdict "$peak_of_all" 2048)"
result=$(larger "$(worst new "memory disk" 1048576)" "$(worst overwritten "memory disk" 1048576)")
target_row "1 MiB: at most 1.00 times dd (worst of the four)" "$result" "$(time_verdict "$result" 1.00)"
result=$(larger "$(worst new memory "16777216 268435456")" "$(worst overwritten memory "16777216 268435456")")
target_row "16 MiB and 256 MiB in memory: at most 1.10 times dd, new and overwritten (worst)" "$result" "$(time_verdict "$result" 1.10)"
result=$(worst overwritten disk "16777216 268435456")
target_row "16 MiB and 256 MiB on the disk, overwritten: at most 1.15 times dd (worst)" "$result" "$(time_verdict "$result" 1.15)"
result=$(worst floor disk "$all_sizes")
target_row "a new output on the disk: at most 1.05 times the floor (worst of any size)" "$result" "$(time_verdict "$result" 1.05)"
target_row "$(size_label "$small") input: at most 1.05 times the floor" "$small_ratio" "$(time_verdict "$small_ratio" 1.05)"
target_row "decoding a $(size_label "$decoded") input's declaration: at most 0.80 times converting it" \
    "$decode_ratio" "$(time_verdict "$decode_ratio" 0.80)"
target_row "decoding it re-saved, lines changed in any pattern: at most 2.00 times its own text (worst)" \
    "$worst_pattern" "$(time_verdict "$worst_pattern" 2.00)"
echo
echo "Decoding a $(size_label "$decoded") input's declaration re-saved, against its own text:"
echo
echo "| Lines changed | Time / the converter's own text |"
echo "|---|---|"
printf '%s' "$pattern_rows"
echo
echo "Decoding a $(size_label "$decoded") input's declaration: $decode_faults minor faults, $decode_peak KiB."
echo "$(size_label "$huge") input: $huge_faults minor faults, $huge_peak KiB; decoding its declaration: $huge_decode_faults minor faults, $huge_decode_peak KiB."

# Throughput, input MiB a second, against input size, for new outputs.
gnuplot <<EOF
set terminal svg size 720,440 font "sans,12"
set output "$chart"
set title "Throughput against input size, new outputs (input MiB a second; higher is better)"
set logscale xy
set xlabel "input size (bytes)"
set ylabel "input MiB / s"
set key top left
set grid
set format x "%.0s%cB"
plot "$disk_place/throughput.memory" using 1:(\$1 / 1048576 / \$2) with linespoints title "Plomtrix, memory", \
     "" using 1:(\$1 / 1048576 / \$3) with linespoints title "dd writing as many bytes, memory", \
     "$disk_place/throughput.disk" using 1:(\$1 / 1048576 / \$2) with linespoints title "Plomtrix, disk", \
     "" using 1:(\$1 / 1048576 / \$3) with linespoints title "dd writing as many bytes, disk"
EOF
[ -s "$chart" ]

echo
"$build/bench/plomtrix_declaration_benchmark" --benchmark_min_time="$min_time" 2>&1 |
    grep -E '^(Benchmark|write_declaration|read_declaration)'

echo
counted=""
for kind in met missed "not measured" "not measured here"; do
    [ -z "${verdicts[$kind]:-}" ] || counted+="${counted:+, }${verdicts[$kind]} $kind"
done
if $smoke; then
    echo "Targets: $counted (a smoke run times nothing)"
    [ -z "${verdicts[missed]:-}" ] || { echo "A smoke run fails where a count misses its target"; exit 1; }
else
    echo "Targets: $counted"
fi
