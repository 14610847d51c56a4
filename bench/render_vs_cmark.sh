#!/usr/bin/env bash
# The native renderer next to the cmark-gfm command-line tool on the same
# corpus, 1 to 20 MB, in one run: wall time of each, the ratio, and Render's
# time per MB (flat when it grows linearly).
#
#   bench/render_vs_cmark.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
build=${1:?usage: render_vs_cmark.sh BUILD_DIR [REPETITIONS]}
reps=${2:-3}
bin="$build/bench/tarnwick_render_bench"
[ -x "$bin" ] || { echo "no $bin: build the target tarnwick_render_bench first" >&2; exit 1; }
command -v cmark-gfm > /dev/null || { echo "cmark-gfm is not installed" >&2; exit 1; }

csv=$("$bin" --benchmark_filter='^BM_(CmarkGfmTool|Render)/' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)

# Medians (or the single run), columns found by their header names; the CPU times come from
# the counters (the tool's user + system time, Render's process CPU time).
echo "$csv" | awk -F, '
  NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
  $1 ~ /real_time(_median)?"?$/ {
    name = $1; gsub(/"/, "", name)
    split(name, part, "/")
    mb = part[2]
    if (name ~ /CmarkGfmTool/) { cw[mb] = $(col["cmark_ms"]); cc[mb] = $(col["cmark_cpu_ms"]) }
    else if (name ~ /Render/) { ow[mb] = $(col["real_time"]); xw[mb] = $(col["x_cmark"]); xc[mb] = $(col["x_cmark_cpu"]); oc[mb] = xc[mb] * $(col["cmark_cpu_ms"]) }
  }
  END {
    printf "%4s | %14s %14s %7s | %14s %14s %7s | %14s\n", "MB", "cmark-gfm ms", "Render ms", "ratio", "cmark-gfm CPU", "Render CPU", "ratio", "Render CPU/MB"
    n = split("1 5 10 20", sizes, " ")
    for (i = 1; i <= n; i++) {
      mb = sizes[i]
      if (!(mb in ow)) continue
      printf "%4s | %14.1f %14.1f %7.2f | %14.1f %14.1f %7.2f | %14.1f\n", mb, cw[mb], ow[mb], xw[mb], cc[mb], oc[mb], xc[mb], oc[mb] / mb
    }
  }'
