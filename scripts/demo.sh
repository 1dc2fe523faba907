#!/usr/bin/env bash
# Sets up, builds, and runs the main job on the bundled sample data directory: a backup with
# TAVRO.EXE ZALOHA into a target directory, then a restore of that backup with OBNOV.EXE
# OBNOV into a fresh data directory, through the keys a user would press, and the restored
# files compared with the data.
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
obnov="$root/build/default/restore/OBNOV.EXE"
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

echo "== Restored with OBNOV.EXE OBNOV into ${work#"$root"/}/OBNOVA, a fresh data directory"
# The keys a user would press: "a" answers the first question with "Ano"; the file dialog
# starts in its file list, Shift+Tab goes to the directory list, Enter on ".." to the root,
# End to its last directory ZALOHY, Enter into it, Tab back to the file list, Enter takes
# TAVRO7.ZAL.
code=0
(cd "$work/OBNOVA" && DOS_KEYS='a<S-Tab><Enter><End><Enter><Tab><Enter>' "$obnov" OBNOV) || code=$?
echo "exit code: $code"
if [ "$code" -ne 0 ]; then
  echo "the restore failed" >&2
  exit 1
fi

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
