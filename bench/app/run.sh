#!/usr/bin/env bash
# Runs the window and command-line benchmarks and prints their figures.
#   bench/app/run.sh [BUILD_DIR]        (BUILD_DIR defaults to build)
# The window start and the screenshot need a display; without one they run under xvfb-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/app/app_bench"
kelpvane="$build/app/kelpvane"
wwsim="$build/tools/wwsim/wwsim"

display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

echo "== window start"
display env -u QT_QPA_PLATFORM "$bench" start 21
if command -v xwininfo >/dev/null; then
  display env -u QT_QPA_PLATFORM "$top/bench/app/real-start.sh" "$kelpvane" 11
else
  echo "(xwininfo from x11-utils is missing: the real program's start is not timed)"
fi
echo "== 1 MiB download, window against engine"
QT_QPA_PLATFORM=offscreen "$bench" download 5
echo "== host directory of 100000 entries"
QT_QPA_PLATFORM=offscreen "$bench" scan 100000
echo "== paced download with the status window open"
QT_QPA_PLATFORM=offscreen "$bench" status 6
echo "== the command line's listing before a download, on a terminal"
QT_QPA_PLATFORM=offscreen "$bench" listing 20 5
QT_QPA_PLATFORM=offscreen "$bench" listing 200 3
echo "== host directory of 100000 entries watched while files are made in it"
QT_QPA_PLATFORM=offscreen "$bench" watch 100000

echo "== 1 MiB --get through wwsim against lrzsz sx -> rx over a pty pair"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/device/rom0" "$work/host" "$work/rx"
head -c 1048576 /dev/urandom >"$work/device/rom0/big"
cp "$work/device/rom0/big" "$work/big"

ms() { date +%s%N; }
runs=5
kv_times=()
rx_times=()
for i in $(seq 1 $runs); do
  rm -f "$work/port"
  "$wwsim" --root "$work/device" --path-file "$work/port" --no-stdin </dev/null >/dev/null 2>&1 &
  sim=$!
  for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.01; done
  port=$(head -n1 "$work/port")
  rm -f "$work/host/big.fx"
  t0=$(ms)
  (cd "$work/host" && KELPVANE_PORTS="$port" QT_QPA_PLATFORM=offscreen "$kelpvane" --get /rom0/big)
  t1=$(ms)
  kill $sim; wait $sim 2>/dev/null || true
  cmp -s <(head -c 1048576 "$work/host/big.fx") "$work/big" || echo "kelpvane: file differs" >&2
  kv_times+=($(( (t1 - t0) / 1000000 )))

  # rx runs behind socat on the master side of a pseudo-terminal (on a bare one it can swallow
  # its own last ACK); sx sends on the slave side; the time runs from starting sx to its exit.
  rm -f "$work/rx/big" "$work/lpty"
  (cd "$work/rx" && exec socat PTY,link="$work/lpty",raw,echo=0 EXEC:"rx -q big") \
    >/dev/null 2>&1 &
  relay=$!
  for _ in $(seq 1 500); do [ -e "$work/lpty" ] && break; sleep 0.01; done
  t0=$(ms)
  sx -q "$work/big" <"$work/lpty" >"$work/lpty" 2>/dev/null
  t1=$(ms)
  wait $relay 2>/dev/null || true
  cmp -s <(head -c 1048576 "$work/rx/big") "$work/big" || echo "rx: file differs" >&2
  rx_times+=($(( (t1 - t0) / 1000000 )))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
kv=$(median "${kv_times[@]}")
rx=$(median "${rx_times[@]}")
echo "kelpvane --get: ${kv_times[*]} ms (median $kv); sx -> rx: ${rx_times[*]} ms (median $rx)"
awk -v a="$kv" -v b="$rx" 'BEGIN { printf "ratio kelpvane/rx: %.3f\n", a / b }'
