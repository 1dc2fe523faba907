#!/usr/bin/env bash
# Sets up, checks the formatting, builds the programs with the strict warnings, and runs every
# test: the normal build, the sanitizer build, and the fuzz targets for a bounded time
# (FUZZ_SECONDS per target, 60 by default; 0 skips fuzzing). Every stage runs even when an
# earlier one failed; a summary of the stages and their results ends the output, and the
# script fails when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)
fuzz_seconds="${FUZZ_SECONDS:-60}"

names=()
results=()
failed=0

# stage NAME COMMAND...: runs the command, notes how it went.
stage() {
  local name="$1"
  shift
  echo "=== $name"
  local started=$SECONDS
  if "$@"; then
    results+=("passed ($((SECONDS - started)) s)")
  else
    results+=("FAILED ($((SECONDS - started)) s)")
    failed=1
  fi
  names+=("$name")
}

format_check() {
  # The tree is formatted as .clang-format says.
  find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror
}

# The programs' own code is clean of shadowing and of narrowing conversions.
strict_build() {
  cmake --preset strict >/dev/null && cmake --build --preset strict -j "$jobs"
}

build_and_test() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs"
}

stage "format check" format_check
stage "strict build" strict_build
stage "default build + tests" build_and_test default
stage "asan build + tests" build_and_test asan
if [ ! -f fuzz/run.sh ]; then
  names+=("fuzzing")
  results+=("none (no fuzz/run.sh)")
elif [ "$fuzz_seconds" = 0 ]; then
  names+=("fuzzing")
  results+=("skipped (FUZZ_SECONDS=0)")
else
  stage "fuzzing (${fuzz_seconds} s per target)" bash fuzz/run.sh "$fuzz_seconds"
fi

echo
echo "=== summary"
for i in "${!names[@]}"; do
  printf '  %-36s %s\n' "${names[$i]}" "${results[$i]}"
done
if [ "$failed" -ne 0 ]; then
  echo "some stages FAILED"
  exit 1
fi
echo "all stages passed"
