#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time,
# seeded with the test pictures and the fixtures. Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# VISTRA_FUZZ_BUILD_DIR builds elsewhere (two people fuzzing at once must not share one build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${VISTRA_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${1:-60}
shift || true
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVISTRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  cmake --build "$build" -j"$(nproc)"
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -printf '%f\n' | sort)
else
  # Only what was asked for, so that a folder being edited elsewhere does not stop the run.
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
fi
# VISTRA_FUZZ_FLAGS adds libFuzzer flags for one exploratory run (e.g. -ignore_ooms=1); the limits above stay.
read -r -a extra <<<"${VISTRA_FUZZ_FLAGS:-}"
status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  # A target may name a seed folder of real pictures in fuzz/seeds/<target>.dirs (one path per line,
  # relative to the repository).
  if [ -f "fuzz/seeds/$t.dirs" ]; then
    while read -r d; do [ -n "$d" ] && [ -d "$d" ] && seeds+=("$d"); done < "fuzz/seeds/$t.dirs"
  fi
  echo "== $t for ${seconds}s"
  # Bounded in time and memory: 2 GB resident and 2 GB for any one allocation, so that an input that
  # makes a decoder reserve gigabytes is a finding rather than a slow run; a single input taking two
  # minutes is one too.
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=120 \
        -max_len=1048576 -print_final_stats=1 "${extra[@]}" "$corpus" "${seeds[@]}" 2>"$build/$t.log"; then
    echo "!! $t failed; see $build/$t.log"; tail -30 "$build/$t.log"; status=1
  else
    grep -E 'stat::number_of_executed_units' "$build/$t.log" || true
  fi
done
exit $status
