#!/usr/bin/env bash
# Start-up time of the desktop program to the page's first call, and the
# memory (PSS) of its process tree (UI, web and network processes) with the
# empty page, on a virtual display. Prints one line per run and the medians
# of the warm runs (all but the first).
#   bench/desktop_startup.sh [PATH-TO-TARNWICK] [RUNS]
set -euo pipefail
bin=$(realpath "${1:-build/release/tarnwick}")
runs=${2:-6}
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

descendants() {  # the pid and every process below it
  local all=("$1") frontier=("$1") next p
  while [ ${#frontier[@]} -gt 0 ]; do
    next=()
    for p in "${frontier[@]}"; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do next+=("$c"); all+=("$c"); done
    done
    frontier=("${next[@]}")
  done
  echo "${all[@]}"
}

pss_kib() {
  local total=0 p v
  for p in $(descendants "$1"); do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

times=() mems=()
for i in $(seq 1 "$runs"); do
  mkdir -p "$work/home$i/config"
  log="$work/log$i"
  start=$(date +%s%N)
  DISPLAY=$display HOME="$work/home$i" XDG_CONFIG_HOME="$work/home$i/config" \
    "$bin" --log-level debug 2>"$log" &
  pid=$!
  first=""
  for _ in $(seq 1 1000); do
    if grep -q "Call name=" "$log" 2>/dev/null; then first=$(date +%s%N); break; fi
    sleep 0.005
  done
  [ -n "$first" ] || { echo "run $i: no call from the page"; kill "$pid"; exit 1; }
  ms=$(( (first - start) / 1000000 ))
  sleep 2  # let the page settle before measuring memory
  kib=$(pss_kib "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "run $i: first call after ${ms} ms, PSS $((kib / 1024)) MiB"
  if [ "$i" -gt 1 ]; then times+=("$ms"); mems+=("$kib"); fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "warm median: first call after $(median "${times[@]}") ms (target < 800), PSS $(( $(median "${mems[@]}") / 1024 )) MiB (target < 300)"
