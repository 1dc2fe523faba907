#!/usr/bin/env bash
# Sets up, builds, and runs the main job on the bundled sample data directory: a backup with
# TAVRO.EXE ZALOHA into a target directory, then the archive taken apart again (EXPAND and
# ROZBAL) into a fresh directory and compared with the original data.
#
# In a real terminal the backup screen is shown; from a script the console lines go to
# standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tavro obnov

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

echo "== Backup: TAVRO.EXE ZALOHA 1.02 7 A N N C \\ZALOHY\\"
(cd "$work/DATA" && "$tavro" ZALOHA 1.02 7 A N N C '\ZALOHY\')
echo "exit code: $?"
archive="$work/ZALOHY/tavro7.ZAL"
ls -l "$archive"
printf 'descriptor: '
head -c 256 "$archive" | tail -c +2 | tr -d '\0'
echo

echo "== Restore: EXPAND the archive's entries, ROZBAL every packed member"
tail -c +257 "$archive" > "$work/OBNOVA/ENTRIES.CON"
(cd "$work/OBNOVA" && DOS_DELAY=0 "$tavro" EXPAND ENTRIES.CON && rm ENTRIES.CON)
(cd "$work/OBNOVA" && DOS_DELAY=0 "$tavro" ROZBAL '*.??_' >/dev/null)
rm -f "$work"/OBNOVA/*_

echo "== Compare with the original data"
status=0
for f in "$work"/DATA/*; do
  [ -f "$f" ] || continue
  n="$(basename "$f")"
  if cmp -s "$f" "$work/OBNOVA/$n"; then echo "  $n: restored, identical"
  else echo "  $n: DIFFERENT or missing"; status=1; fi
done
exit $status
