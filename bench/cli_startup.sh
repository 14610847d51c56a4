#!/usr/bin/env bash
# Start-up of the command-line modes against their floor: a hello-world
# linked against exactly the shared libraries the program needs (its
# DT_NEEDED list), so the difference is what the program itself does.
#   bench/cli_startup.sh [build/release/tarnwick] [RUNS]
set -euo pipefail
bin=${1:-build/release/tarnwick}
runs=${2:-50}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "# $bin needs $(wc -l <<<"$needed") shared libraries directly:" $needed
libs=()
for lib in $needed; do
  case $lib in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*) ;;
    *) path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found {print $NF; found = 1}'); libs+=("$path") ;;
  esac
done
printf '#include <cstdio>\nint main() { std::puts("1.0"); }\n' > "$work/floor.cpp"
g++ -O2 -o "$work/floor" "$work/floor.cpp" -Wl,--no-as-needed "${libs[@]}"
echo "# floor needs $(ldd "$work/floor" | wc -l) libraries in all, the program $(ldd "$bin" | wc -l)"

printf -- '---\ndoc_id: SOP-QM-001\nversion: "1.0"\ntitle: Probe\n---\n# Probe\n\n[@#name ___]\n' > "$work/one.md"

python3 - "$bin" "$work/floor" "$work/one.md" "$runs" <<'PY'
import statistics, subprocess, sys, time
binary, floor, doc, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
cases = {
    "floor": [floor],
    "tarnwick --version": [binary, "--version"],
    "tarnwick lint one.md": [binary, "lint", doc],
}
times = {k: [] for k in cases}
for _ in range(3):  # warm the page cache
    for argv in cases.values():
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(runs):  # interleaved, so load changes hit every case alike
    for name, argv in cases.items():
        t = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[name].append((time.perf_counter() - t) * 1000)
med = {k: statistics.median(v) for k, v in times.items()}
for k, v in med.items():
    print(f"{k:24s} median {v:7.2f} ms")
print(f"lint ratio to floor: {med['tarnwick lint one.md'] / med['floor']:.2f}, "
      f"--version ratio to floor: {med['tarnwick --version'] / med['floor']:.2f}")
PY
