#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan, UBSan) and runs each for SECONDS
# (default 60). The corpus lives in a temporary directory, seeded from fuzz/corpus/ when it
# exists. A crash, a sanitizer report or an abort fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
root="$PWD"
targets=()
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-8}" --target "${targets[@]}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for name in "${targets[@]}"; do
  target="$root/build/fuzz/fuzz/$name"
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/$name/"; fi
  echo "fuzzing $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -max_len=70000 \
        -print_final_stats=0 "$work/$name" >"$work/$name.log" 2>&1); then
    echo "FAILED: $name" >&2
    tail -n 60 "$work/$name.log" >&2
    status=1
  else
    tail -n 1 "$work/$name.log"
  fi
done
exit $status
