#!/usr/bin/env bash
# Times from starting the real kelpvane to its window being viewable on the X server, as seen by
# xwininfo (package x11-utils), which is asked again and again. Run under a display.
#   bench/app/real-start.sh KELPVANE [RUNS]
set -euo pipefail
kelpvane=$1
runs=${2:-11}
times=()
for _ in $(seq 1 "$runs"); do
  t0=$(date +%s%N)
  KELPVANE_PORTS=/nonexistent/kelpvane-bench-port "$kelpvane" &
  pid=$!
  until xwininfo -name "ケルプベイン" 2>/dev/null | grep -q IsViewable; do :; done
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000000 )))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
echo "real kelpvane window viewable after start: ${times[*]} ms (median $median)"
