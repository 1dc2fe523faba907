#!/usr/bin/env bash
# Whole commands side by side as a user runs them, each pinned to a set of processors
# (taskset), the commands compared taking turns for RUNS rounds (default 5); every figure is a
# median, start-up included:
#  - ZALOHA of a data directory of real files (bench/data_sets.h, MakeRealData: licence texts,
#    man pages, programs, shared libraries, already packed files, random bytes, runs of one
#    byte, a table of records; MB megabytes, default 35) to a target directory, against
#    `tar c . | gzip -6` of the same directory, on each processor set of BENCH_CPU_SETS (default
#    "0 0,1 0-4"), with the processor time (user + system) of each;
#  - ZALOHA of 4,000 and 16,000 files of 1 KiB against the same tar and gzip, on one processor;
#  - ROZBAL of the packed mix corpus (bench_compress --write-corpus mix) against gzip -d,
#    zstd -d and lz4 -d of the same corpus, on one processor (a decompressor not installed is
#    left out).
# The ratios say how many times as fast ZALOHA or ROZBAL is as the other command (> 1: ahead).
#
#   bash scripts/bench_backup_processes.sh [RUNS]
#
# BENCH_DATA_MB sets the size of the real data directory, BENCH_SMALL_FILES the small-file
# counts (default "4000 16000"). On a shared machine, pick processor sets that are idle.
# BENCH_BEFORE names a copy of an earlier TAVRO.EXE: its ZALOHA and ROZBAL then take their turn
# beside the others, on a copy of the data directory of their own, and a line after each
# figure tells its time and how many times as fast the tool is now.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
mb="${BENCH_DATA_MB:-35}"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target bench_backup bench_compress lzss_file tavro >/dev/null
build="$PWD/build/bench"
tavro="$build/backup/TAVRO.EXE"
before="${BENCH_BEFORE:+$(realpath "$BENCH_BEFORE")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source scripts/bench_lib.sh

# A backup of root/DATA to C:\ZALOHY\ as the host starts it: no pauses, no keys.
# The third argument names another TAVRO.EXE.
zaloha() {
  local root="$1" cpus="$2" program="${3:-$tavro}"
  echo "cd $root/DATA && DMLADDR=bench DOS_DRIVES=C=$root DOS_DELAY=0 DOS_KEYS= TZ=UTC" \
    "taskset -c $cpus $program ZALOHA 1.02 7 A N N C '\\ZALOHY\\'"
}
# Times the backup of root/DATA beside tar and gzip (and the earlier tool's, on a copy), on
# the processors `cpus`, and tells the figures.
compare_backups() {
  local root="$1" cpus="$2"
  if [[ -n "$before" ]]; then
    [[ -d "$root.before" ]] || { cp -a "$root" "$root.before" && rm -rf "$root.before/DATA/ARCHIV"; }
    side_by_side "$(zaloha "$root" "$cpus")" "$(tar_gzip "$root" "$cpus")" \
      "$(zaloha "$root.before" "$cpus" "$before")"
  else
    side_by_side "$(zaloha "$root" "$cpus")" "$(tar_gzip "$root" "$cpus")"
  fi
  echo "  processors $cpus: ZALOHA ${med[0]} s (processor time ${cpu[0]} s)," \
    "tar | gzip -6 ${med[1]} s (${cpu[1]} s), x$(ratio "${med[0]}" "${med[1]}")," \
    "ZALOHA / tar $(ratio "${med[1]}" "${med[0]}")"
  if [[ -n "$before" ]]; then
    echo "    before: ZALOHA ${med[2]} s (processor time ${cpu[2]} s)," \
      "x$(ratio "${med[2]}" "${med[1]}"), now x$(ratio "${med[0]}" "${med[2]}")"
  fi
}
# tar and gzip over the same files; the backup before left its archive in ARCHIV, left out.
tar_gzip() {
  local root="$1" cpus="$2"
  echo "cd $root/DATA && taskset -c $cpus sh -c 'tar c --exclude=./ARCHIV . | gzip -6 > /dev/null'"
}

root="$work/real"
mkdir -p "$root/ZALOHY"
echo "real data, $mb MB: $("$build/bench/bench_backup" --write-data real "$mb" "$root/DATA")"
for cpus in ${BENCH_CPU_SETS:-0 0,1 0-4}; do
  compare_backups "$root" "$cpus"
done
[[ -f "$root/ZALOHY/TAVRO7.ZAL" ]] || echo "ZALOHA made no archive" >&2

for files in ${BENCH_SMALL_FILES:-4000 16000}; do
  root="$work/small$files"
  mkdir -p "$root/ZALOHY"
  echo "small files: $("$build/bench/bench_backup" --write-data small "$files" "$root/DATA")"
  compare_backups "$root" 0
  rm -rf "$root" "$root.before"
done

cd "$work"
echo "mix corpus: $("$build/bench/bench_compress" --write-corpus mix CORPUS)"
"$build/bench/lzss_file" pack CORPUS CORPUS.PAK >/dev/null
gzip -6 -c CORPUS >CORPUS.gz
commands=("DMLADDR=bench taskset -c 0 $tavro ROZBAL CORPUS.PAK OUT.RAW"
  "taskset -c 0 gzip -d -c CORPUS.gz > OUT.GUN")
names=(ROZBAL "gzip -d")
if [[ -n "$before" ]]; then
  commands+=("DMLADDR=bench taskset -c 0 $before ROZBAL CORPUS.PAK OUT.OLD")
  names+=("ROZBAL before")
fi
for tool in zstd lz4; do
  if command -v "$tool" >/dev/null; then
    "$tool" -q -c CORPUS >"CORPUS.$tool"
    commands+=("taskset -c 0 $tool -d -q -c CORPUS.$tool > OUT.$tool")
    names+=("$tool -d")
  fi
done
side_by_side "${commands[@]}"
cmp -s OUT.RAW CORPUS || echo "ROZBAL gave other bytes than the corpus" >&2
line="  processors 0: ROZBAL ${med[0]} s"
for ((i = 1; i < ${#names[@]}; i++)); do
  line+=", ${names[i]} ${med[i]} s (x$(ratio "${med[0]}" "${med[i]}"))"
done
echo "$line"
