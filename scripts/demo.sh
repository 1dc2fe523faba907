#!/usr/bin/env bash
# Sets up, builds, and runs the main job on the bundled sample data directory: a backup with
# TAVRO.EXE ZALOHA into a target directory, then the archive taken apart again (its 256-byte
# descriptor cut off, EXPAND and ROZBAL) in a fresh directory and compared with the data.
#
# In a real terminal the backup screen is shown; from a script the console lines go to
# standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tavro

tavro="$root/build/default/backup/TAVRO.EXE"
work="$root/build/demo"
rm -rf "$work"
mkdir -p "$work/ZALOHY" "$work/OBNOVA"
cp -r sample/data "$work/DATA"

# The host application sets DMLADDR and starts the tool in its data directory. Drive C is the
# demo folder, so the data directory is C:\DATA and the target C:\ZALOHY\.
export DMLADDR=demo
export DOS_DRIVES="C=$work"
if [ ! -t 1 ]; then export DOS_DELAY=0; fi

echo "== Backup of all files: TAVRO.EXE ZALOHA 1.02 7 A N N C \\ZALOHY\\"
code=0
(cd "$work/DATA" && "$tavro" ZALOHA 1.02 7 A N N C '\ZALOHY\') || code=$?
echo "exit code: $code"
# The tool creates its files with upper-case names.
archive="$work/ZALOHY/TAVRO7.ZAL"
if [ "$code" -ne 0 ] || [ ! -f "$archive" ]; then
  echo "the backup failed; no archive in $work/ZALOHY" >&2
  exit 1
fi
echo "archive: C:\\ZALOHY\\TAVRO7.ZAL, on this machine ${archive#"$root"/} ($(stat -c %s "$archive") bytes)"
printf 'descriptor: '
head -c 256 "$archive" | tail -c +2 | tr -d '\0'
echo

echo "== Taken apart again in ${work#"$root"/}/OBNOVA: EXPAND the entries, ROZBAL the members"
tail -c +257 "$archive" >"$work/OBNOVA/ENTRIES.CON"
(cd "$work/OBNOVA" && DOS_DELAY=0 "$tavro" EXPAND ENTRIES.CON && rm ENTRIES.CON)
(cd "$work/OBNOVA" && DOS_DELAY=0 "$tavro" ROZBAL '*.??_' >/dev/null)
rm -f "$work"/OBNOVA/*_

echo "== Compared with the original data"
status=0
for f in "$work"/DATA/*; do
  [ -f "$f" ] || continue
  n="$(basename "$f")"
  # DOS time stamps count in steps of two seconds.
  if cmp -s "$f" "$work/OBNOVA/$n" &&
    [ $(($(stat -c %Y "$f") / 2)) -eq $(($(stat -c %Y "$work/OBNOVA/$n") / 2)) ]; then
    echo "  $n: restored, identical, same time stamp"
  else
    echo "  $n: DIFFERENT or missing"
    status=1
  fi
done
exit $status
