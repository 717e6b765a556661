#!/usr/bin/env bash
# Builds and runs the conversion benchmark, writes its ratios to docs/bench-ratios.csv and
# draws them into docs/bench-ratios.png. Extra arguments go to Google Benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" >/dev/null
mkdir -p "$root/docs"
"$root/build/bench/greycam_bench" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --csv="$root/docs/bench-ratios.csv" "$@"
"$root/build/bench/greycam_bench_plot" "$root/docs/bench-ratios.csv" "$root/docs/bench-ratios.png"
echo "plot: docs/bench-ratios.png"
