#!/usr/bin/env bash
# Builds and runs the conversion benchmark once on each OpenCL implementation present that runs
# kernels natively (PoCL; rusticl, Mesa's OpenCL, on its CPU device; not Oclgrind, which
# interprets them), each alone in a vendors folder of its own. Writes the ratios to
# docs/bench-ratios.csv and docs/bench-ratios.png for PoCL, docs/bench-ratios-rusticl.csv and
# .png for rusticl. Extra arguments go to Google Benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" >/dev/null
mkdir -p "$root/docs"
vendors=$(mktemp -d)
trap 'rm -rf "$vendors"' EXIT

# implementation, its .icd file, and the suffix of its result files
bench() {
  local name=$1 icd=$2 suffix=$3
  shift 3
  if [ ! -s "$icd" ]; then
    echo "$name: not present ($icd is missing), skipped" >&2
    return
  fi
  mkdir -p "$vendors/$name"
  cp "$icd" "$vendors/$name/$name.icd"
  echo "==> $name" >&2
  # OpenCV's OpenCL path takes a CPU device only when told; rusticl shows one only when told.
  OCL_ICD_VENDORS="$vendors/$name" RUSTICL_ENABLE=swrast OPENCV_OPENCL_DEVICE=:CPU: \
    "$root/build/bench/greycam_bench" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --csv="$root/docs/bench-ratios$suffix.csv" "$@"
  "$root/build/bench/greycam_bench_plot" "$root/docs/bench-ratios$suffix.csv" \
    "$root/docs/bench-ratios$suffix.png"
  echo "plot: docs/bench-ratios$suffix.png" >&2
}
bench pocl /etc/OpenCL/vendors/pocl.icd "" "$@"
bench rusticl "$root/build/tests/rusticl-vendors/rusticl.icd" -rusticl "$@"
