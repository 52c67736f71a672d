#!/usr/bin/env bash
# Times a newcomer's first start: from a fresh clone of a commit to Kelpvane's window being
# viewable, through scripts/run, on a chosen set of CPUs. The build packages must already be
# installed (scripts/setup then does nothing), so the figure is the build and the start alone.
#   bench/start/first-start.sh [COMMIT] [CPUS]      (defaults: HEAD, 0,1)
# Runs under its own virtual display (xvfb-run) and prints one line with the seconds taken and
# the number of build steps ninja ran. Needs xwininfo (x11-utils). Run by hand, not by
# scripts/bench (a run builds a whole tree); the figures are in docs/PACKAGING.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
commit=${1:-HEAD}
cpus=${2:-0,1}
commit=$(git -C "$top" rev-parse "$commit")

if [ -z "${KV_FIRST_START_UNDER_DISPLAY:-}" ]; then
  KV_FIRST_START_UNDER_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    env -u QT_QPA_PLATFORM "$0" "$commit" "$cpus"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelpvane-first-start.XXXXXX")
run_pid=""
cleanup() {
  if [ -n "$run_pid" ]; then
    kill -- "-$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

t0=$(date +%s%N)
git clone -q "$top" "$work/clone"
git -C "$work/clone" checkout -q "$commit"
# scripts/run in a process group of its own, so that the window, the simulator and the script
# are stopped together once the window has been seen.
(cd "$work/clone" && KELPVANE_DEMO=1 exec setsid taskset -c "$cpus" scripts/run) \
  >"$work/run.log" 2>&1 &
run_pid=$!
until xwininfo -name "ケルプベイン" 2>/dev/null | grep -q IsViewable; do
  if ! kill -0 "$run_pid" 2>/dev/null; then
    echo "first-start: scripts/run ended before the window appeared:" >&2
    cat "$work/run.log" >&2
    exit 1
  fi
  sleep 0.1
done
t1=$(date +%s%N)
steps=$(grep -c . "$work/clone/build/.ninja_log" 2>/dev/null || echo 0)
steps=$((steps - 1))
ms=$(( (t1 - t0) / 1000000 ))
printf 'first start of %s on CPUs %s: window after %d.%03d s, %d build steps\n' \
  "$(git -C "$top" rev-parse --short "$commit")" "$cpus" $((ms / 1000)) $((ms % 1000)) "$steps"
