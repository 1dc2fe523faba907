#!/usr/bin/env bash
# Whole processes side by side on the corpora of bench_compress: packing a file (PackFile in a
# process of its own, as ZALOHA packs each file) against gzip -6, and expanding it (TAVRO.EXE
# ROZBAL) against gzip -d and a plain copy (cat IN > OUT), each pinned to one processor and
# to two (taskset). Every figure is the median wall time of RUNS runs (default 7) in seconds,
# start-up included, the commands compared taking turns; the ratios say how many times as fast
# the tool is as the other command. Each corpus line ends with the md5 of the packed stream,
# which a faster packer must leave as it is.
#
# The corpora: generated, real and mix (what a data directory holds, the awkward kinds
# included), then each kind of the mix alone, for which only the packing is timed: text,
# programs, packed (already packed files), random, runs (of one byte), records (a table of
# fixed-size records). BENCH_KINDS lists the ones to run (default all of them).
#
# ROZBAL writes its output out to the disk before it renames it over the old file (fsync), and
# cat does not: so each expansion line has a second one, ROZBAL with the flush calls made to do
# nothing (a preloaded library, for this measurement only) against cat followed by sync of the
# copy. Every output replaces the one of the run before, as in use.
#
#   bash scripts/bench_processes.sh [RUNS]
#
# BENCH_CORPUS_MB sets the corpus size (default 24), as for bench_compress. BENCH_CPUS lists
# the processor sets to pin to (default "0 0,1"): on a shared machine, pick ones that are idle.
# BENCH_BEFORE names a copy of an earlier lzss_file: its packing then takes its turn with the
# others, and a line after each pack figure tells its time, its ratio to gzip -6 and how many
# times as fast the packer is now.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench_lib.sh
runs="${1:-7}"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target bench_compress lzss_file tavro >/dev/null
root="$PWD/build/bench"
before="${BENCH_BEFORE:+$(realpath "$BENCH_BEFORE")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >noflush.c <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int sync_file_range(int fd, off_t from, off_t count, unsigned flags) {
  (void)fd, (void)from, (void)count, (void)flags;
  return 0;
}
EOF
cc -shared -fPIC -O2 noflush.c -o noflush.so


for kind in ${BENCH_KINDS:-generated real mix text programs packed random runs records}; do
  composition="$("$root/bench/bench_compress" --write-corpus "$kind" CORPUS)"
  "$root/bench/lzss_file" pack CORPUS CORPUS.PAK >/dev/null
  echo "corpus $kind: $composition; stream md5 $(md5sum <CORPUS.PAK | cut -c1-32)"
  gzip -6 -c CORPUS >CORPUS.gz
  for cpus in ${BENCH_CPUS:-0 0,1}; do
    pin="taskset -c $cpus"
    tool="DMLADDR=bench $pin $root/backup/TAVRO.EXE ROZBAL CORPUS.PAK"
    if [[ -n "$before" ]]; then
      side_by_side "$pin $root/bench/lzss_file pack CORPUS OUT.PAK" "$pin gzip -6 -c CORPUS > OUT.gz" \
        "$pin $before pack CORPUS OLD.PAK"
      packed_before=${med[2]}
      cmp -s OUT.PAK OLD.PAK || echo "the earlier packer gave another stream" >&2
    else
      side_by_side "$pin $root/bench/lzss_file pack CORPUS OUT.PAK" "$pin gzip -6 -c CORPUS > OUT.gz"
    fi
    pack=${med[0]} gzip6=${med[1]}
    case "$kind" in
      generated | real | mix) ;;
      *)
        echo "  processors $cpus: pack $pack s, gzip -6 $gzip6 s (x$(ratio "$pack" "$gzip6"))"
        if [[ -n "$before" ]]; then
          echo "    pack before: $packed_before s, gzip -6 x$(ratio "$packed_before" "$gzip6")," \
            "now x$(ratio "$pack" "$packed_before")"
        fi
        continue
        ;;
    esac
    side_by_side "$tool OUT.RAW" "$pin gzip -d -c CORPUS.gz > OUT.GUN" "$pin cat CORPUS > OUT.CAT" \
      "LD_PRELOAD=$work/noflush.so $tool OUT.NOF" "$pin cat CORPUS > OUT.SYN && $pin sync OUT.SYN"
    rozbal=${med[0]} gunzip=${med[1]} copy=${med[2]} unflushed=${med[3]} synced=${med[4]}
    cmp -s OUT.RAW CORPUS || echo "ROZBAL gave other bytes than the corpus" >&2
    echo "  processors $cpus: pack $pack s, gzip -6 $gzip6 s (x$(ratio "$pack" "$gzip6"));" \
      "ROZBAL $rozbal s, gzip -d $gunzip s (x$(ratio "$rozbal" "$gunzip")), cat $copy s" \
      "(x$(ratio "$rozbal" "$copy"))"
    if [[ -n "$before" ]]; then
      echo "    pack before: $packed_before s, gzip -6 x$(ratio "$packed_before" "$gzip6")," \
        "now x$(ratio "$pack" "$packed_before")"
    fi
    echo "    flushed alike: ROZBAL $rozbal s, cat + sync $synced s (x$(ratio "$rozbal" "$synced"));" \
      "neither flushed: ROZBAL without flush $unflushed s, cat $copy s (x$(ratio "$unflushed" "$copy"))"
  done
done
