#!/usr/bin/env bash
# Start-up of the desktop program against the platform's floor, on a virtual
# display (Xvfb).
#
#   bench/desktop_startup.sh [PATH-TO-TARNWICK] [ROUNDS]
#   (defaults: build/release/tarnwick, 6 rounds; needs Xvfb, a C compiler and
#   the GTK 4 / web engine development packages that `make build` installs)
#
# The floor is bench/startup_probe.c: GTK 4 and the web engine with the same
# settings as ours, one window, one web view, an inline page that posts one
# message back. Each round starts the probe and Tarnwick one after the other
# (the order alternates between rounds), each with a fresh home folder, and
# takes, on the wall clock from the moment the process was started:
#   - first call: the probe's message / Tarnwick's first call from its page
#     (both as the shell's main loop receives them);
#   - visible: the frame after the probe's text / after Tarnwick's first tab
#     (tab bar, editor text and rendered preview of the welcome document)
#     is laid out;
#   - PSS of the whole process tree (UI, web and network processes) 2 s later.
# It also prints where the last round's time went inside the page: the page's
# own performance marks (script run, mounted, connected, preview loaded, first
# tab) and when the tab, editor and preview first appeared.
# Tarnwick reports its two moments with TARNWICK_STARTUP_MARKS set (see
# src/shell/gtk/startup_marks.h). The first round warms the caches and is
# left out. Each round gives Tarnwick's times divided by the probe's of the
# same round (the two ran seconds apart, under the same load); the last line
# is the median of those ratios:
#   first call ratio to floor: X.XX, welcome visible ratio to floor: Y.YY
# Goals: first call <= 1.15, welcome visible <= 1.3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-build/release/tarnwick}")
rounds=${2:-6}
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

cc -O2 "$here/startup_probe.c" -o "$work/probe" $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)

. "$here/desktop_common.sh"
start_display

# run NAME LOG COMMAND...: starts the command, waits for its "visible" line,
# prints "<first-call ms> <visible ms> <PSS KiB>".
run() {
  local name=$1 log=$2 home
  shift 2
  home=$(mktemp -d "$work/home.XXXX")
  mkdir -p "$home/config"
  local start pid first="" visible=""
  start=$(date +%s%6N)
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    DISPLAY=$display TARNWICK_STARTUP_MARKS=1 "$@" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    if grep -qE '^(tarnwick-mark|probe) visible ' "$log" 2>/dev/null; then break; fi
    sleep 0.01
  done
  first=$(awk '/^(tarnwick-mark first-call|probe message) / {print $3; exit}' "$log")
  visible=$(awk '/^(tarnwick-mark|probe) visible / {print $3; exit}' "$log")
  if [ -z "$first" ] || [ -z "$visible" ]; then
    echo "$name: no start-up marks; its output:" >&2
    cat "$log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 2
  local kib
  kib=$(pss_kib "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(( (first - start) / 1000 )) $(( (visible - start) / 1000 )) $kib"
}

p_first=() p_visible=() p_pss=() t_first=() t_visible=() t_pss=()
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 "$rounds"); do
  order=(probe tarnwick)
  [ $((i % 2)) -eq 0 ] && order=(tarnwick probe)
  for who in "${order[@]}"; do
    if [ "$who" = probe ]; then
      out=$(run probe "$work/probe$i.log" "$work/probe") || exit 1
      read -r f v k <<<"$out"
      echo "round $i probe:    first message ${f} ms, visible ${v} ms, PSS $((k / 1024)) MiB"
      if [ "$i" -gt 1 ]; then p_first+=("$f"); p_visible+=("$v"); p_pss+=("$k"); fi
    else
      out=$(run tarnwick "$work/tarnwick$i.log" "$bin") || exit 1
      read -r f v k <<<"$out"
      echo "round $i tarnwick: first call ${f} ms, welcome visible ${v} ms, PSS $((k / 1024)) MiB"
      if [ "$i" -gt 1 ]; then t_first+=("$f"); t_visible+=("$v"); t_pss+=("$k"); fi
    fi
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# Where the last round's time went inside the page (ms since its time origin).
timeline=$(sed -n 's/^tarnwick-mark timeline //p' "$work/tarnwick$rounds.log" | head -n 1)
[ -n "$timeline" ] && echo "last round's page timeline: $timeline"

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratios_first=() ratios_visible=()
for k in "${!t_first[@]}"; do
  ratios_first+=("$(awk -v t="${t_first[$k]}" -v p="${p_first[$k]}" 'BEGIN { printf "%.4f", t / p }')")
  ratios_visible+=("$(awk -v t="${t_visible[$k]}" -v p="${p_visible[$k]}" 'BEGIN { printf "%.4f", t / p }')")
done
pf=$(median "${p_first[@]}") pv=$(median "${p_visible[@]}") pk=$(median "${p_pss[@]}")
tf=$(median "${t_first[@]}") tv=$(median "${t_visible[@]}") tk=$(median "${t_pss[@]}")
echo "probe median:    first message ${pf} ms, visible ${pv} ms, PSS $((pk / 1024)) MiB"
echo "tarnwick median: first call ${tf} ms, welcome visible ${tv} ms, PSS $((tk / 1024)) MiB"
echo "per-round ratios: first call ${ratios_first[*]}; welcome visible ${ratios_visible[*]}"
awk -v f="$(median "${ratios_first[@]}")" -v v="$(median "${ratios_visible[@]}")" \
  'BEGIN { printf "first call ratio to floor: %.2f, welcome visible ratio to floor: %.2f\n", f, v }'
