# Shared by the desktop benchmarks (sourced): a virtual display of its own and
# the memory of a process tree. Expects $work to be a scratch folder.

# start_display: starts Xvfb on a free display number (the server writes it
# to fd 3) and sets $xvfb (its pid) and $display.
start_display() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=:$(head -n 1 "$work/display")
}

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

pss_of() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }

pss_kib() {  # PSS of the pid and everything below it
  local total=0 p v
  for p in $(descendants "$1"); do
    v=$(pss_of "$p")
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
