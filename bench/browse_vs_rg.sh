#!/usr/bin/env bash
# Browse speed on a generated folder of 5,000 Markdown files, with the line
# counter's time for the same search on the same folder in the same run.
#   bench/browse_vs_rg.sh BUILD_DIR [CORPUS_DIR]
set -euo pipefail
build=${1:?build dir}
corpus=${2:-/tmp/browse-corpus}
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$corpus" ] || python3 "$here/browse_gen.py" "$corpus"
cmake --build "$build" --target tarnwick_browse_bench >/dev/null
command -v rg >/dev/null || { echo "rg is missing: apt-get install ripgrep" >&2; exit 1; }
echo "corpus: $(find "$corpus" -name '*.md' | wc -l) files, $(du -sh "$corpus" | cut -f1)"
# Warm the cache.
cat $(find "$corpus" -name '*.md') > /dev/null
rg_ms() {
  local best=999999
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s%N)
    rg -i -c "$1" "$corpus" > /dev/null || true
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    (( ms < best )) && best=$ms
  done
  echo "$best"
}
json=$(mktemp)
TARNWICK_BROWSE_CORPUS="$corpus" "$build/bench/tarnwick_browse_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$json"
python3 - "$json" "$(rg_ms kalibrierung)" "$(rg_ms zylinderkopf)" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rg = {"common": float(sys.argv[2]), "absent": float(sys.argv[3])}
ratios = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    ms = b["real_time"]
    line = f"{name:40s} {ms:9.1f} ms"
    for key, r in rg.items():
        if f"/{key}/" in name or name.endswith("/" + key):
            if "Search" in name:
                ratios[key] = ms / max(r, 1)
                line += f"   rg -i -c {r:.0f} ms   ratio {ratios[key]:.2f}"
    print(line)
# Both words side by side: one found in many files, one found nowhere (the
# fuzzy pass then looks at every body word). The goal is 3x for each.
for key in ("common", "absent"):
    if key in ratios:
        print(f"search ratio {key:6s} {ratios[key]:.2f}x  (goal <= 3x: {'met' if ratios[key] <= 3 else 'MISSED'})")
    else:
        print(f"search ratio {key:6s} missing")
PY
rm -f "$json"
