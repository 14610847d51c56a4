#!/usr/bin/env bash
# Memory of the desktop program with ten 1 MB Markdown files open in tabs, on
# a virtual display (Xvfb).
#
#   bench/desktop_tabs_memory.sh [PATH-TO-TARNWICK] [FILES] [SIZE-KIB]
#   (defaults: build/release/tarnwick, 10 files of 1024 KiB)
#
# Writes the files (headings, paragraphs with inline markup, lists, tables and
# code blocks), starts the program with a fresh home folder and hands its page
# the files one at a time, as a drop of each onto the window would, each once
# the one before is shown in the editor and preview (TARNWICK_BENCH_OPEN, see
# src/shell/gtk/startup_marks.h). Once the last one is shown and the memory has
# settled, it sums the PSS of the whole process tree (UI, web and network
# processes) from /proc/<pid>/smaps_rollup, and again at rest, 35 s after the
# last one was shown. The last line is
#   10 tabs of 1024 KiB at rest: N MiB PSS (web process W MiB), goal ... <= 400 MiB
set -euo pipefail
bin=$(realpath "${1:-build/release/tarnwick}")
files=${2:-10}
size_kib=${3:-1024}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb="" pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

python3 - "$work/docs" "$files" "$size_kib" <<'EOF'
import os, random, sys
folder, count, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
words = ("the quick brown fox jumps over a lazy dog while seven wizards quietly "
         "pack boxes of liquor and jugs from the market square before noon").split()
for n in range(count):
    rnd = random.Random(n)
    def sentence():
        w = [rnd.choice(words) for _ in range(rnd.randint(8, 18))]
        i = rnd.randrange(len(w)); w[i] = f"**{w[i]}**"
        j = rnd.randrange(len(w)); w[j] = f"`{w[j]}`"
        return " ".join(w).capitalize() + "."
    parts, size, section = [f"# Document {n + 1}\n"], 0, 0
    while size < kib * 1024:
        section += 1
        block = [f"\n## Section {section}\n", " ".join(sentence() for _ in range(5)) + "\n"]
        kind = section % 4
        if kind == 0:
            block += [f"- {sentence()}\n" for _ in range(5)]
        elif kind == 1:
            block += ["\n| name | value | note |\n|---|---|---|\n"] + \
                     [f"| {rnd.choice(words)} | {rnd.randint(1, 999)} | {rnd.choice(words)} |\n" for _ in range(4)]
        elif kind == 2:
            block += ["\n```python\n"] + [f"def f{i}(x):\n    return x * {i}\n" for i in range(4)] + ["```\n"]
        else:
            block += [f"\n> {sentence()}\n", f"\n1. {sentence()}\n2. {sentence()}\n"]
        text = "".join(block)
        parts.append(text)
        size += len(text)
    with open(os.path.join(folder, f"doc{n + 1:02}.md"), "w") as f:
        f.write("".join(parts))
EOF

. "$here/desktop_common.sh"
start_display

web_kib() {  # the largest process below the program: the page's
  local best=0 p v
  for p in $(descendants "$1"); do
    [ "$p" = "$1" ] && continue
    v=$(pss_of "$p")
    [ "${v:-0}" -gt "$best" ] && best=$v
  done
  echo "$best"
}

home="$work/home"
mkdir -p "$home/config"
log="$work/log"
list=$(ls "$work"/docs/*.md)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
  DISPLAY=$display TARNWICK_STARTUP_MARKS=1 TARNWICK_BENCH_OPEN="$list" "$bin" >"$log" 2>&1 &
pid=$!

# The first file replaces the untouched welcome tab.
for _ in $(seq 1 3000); do
  grep -q "^tarnwick-mark opened-$files " "$log" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "^tarnwick-mark opened-$files " "$log" || ! grep -q "^tarnwick-mark tabs-$files " "$log"; then
  echo "the $files tabs were not all shown; the program's output:" >&2
  cat "$log" >&2
  exit 1
fi

# Settled: three readings in a row, one second apart, within 2 MiB.
settle() {
  local now steady=0
  last=0
  for _ in $(seq 1 60); do
    sleep 1
    now=$(pss_kib "$pid")
    if [ $((now > last ? now - last : last - now)) -lt 2048 ]; then steady=$((steady + 1)); else steady=0; fi
    last=$now
    [ "$steady" -ge 3 ] && break
  done
}
shown_at=$(date +%s)
settle
echo "right after the last tab was shown: $((last / 1024)) MiB PSS (web process $(($(web_kib "$pid") / 1024)) MiB)"
# At rest: the preview's parsing worker stops after 30 s without work and
# gives back the heap that parsing the documents left behind.
sleep $((shown_at + 35 - $(date +%s) > 0 ? shown_at + 35 - $(date +%s) : 0))
settle
web=$(web_kib "$pid")
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$files tabs of $size_kib KiB at rest: $((last / 1024)) MiB PSS (web process $((web / 1024)) MiB), goal for ten 1 MB tabs <= 400 MiB"
