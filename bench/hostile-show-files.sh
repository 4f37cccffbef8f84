#!/usr/bin/env bash
# Opens each hostile show file of the tests' table in the real program, the
# way the operator would (the file given on the command line), on a private
# two-screen X server, and says what held: a refused file shows the "can not
# read" alert, the others open their show window; no file is changed by it.
# Not part of the test suite.
#
#   bench/hostile-show-files.sh [build folder]   (default: build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# shellcheck source=../scripts/lib/common.sh
source "$root/scripts/lib/common.sh"
trap cdk_cleanup EXIT

cmake --build "$build" --target bench-hostile-shows cuedeck-plus-x --parallel 6 >/dev/null || exit 1
cdk_start_headless || exit 1
dir=$(mktemp -d "${TMPDIR:-/tmp}/hostile-shows.XXXXXX")
cdk_temp_dirs+=("$dir")
"$build/bench/bench-hostile-shows" "$dir/files" >"$dir/list.txt" || exit 1

# Processor seconds (user and system) a process has used so far.
cpu_seconds() {
  local fields
  read -ra fields <"/proc/$1/stat" 2>/dev/null || { echo 0; return; }
  # Fields 14 and 15, counted after the command name in parentheses.
  local rest=("${fields[@]:$(( ${#fields[@]} - 52 + 13 ))}")
  echo "scale=2; (${rest[0]} + ${rest[1]}) / $(getconf CLK_TCK)" | bc
}

wait_seconds=60
failures=0
while IFS=$'\t' read -r tag name expect what; do
  [ "$tag" = FILE ] || continue
  file="$dir/files/$name"
  before=$(sha256sum <"$file")
  started=$(date +%s.%N)
  "$build/cuedeck-plus-x" "$file" >"$dir/$name.log" 2>&1 &
  pid=$!
  seen="nothing within ${wait_seconds} s"
  for _ in $(seq 1 $((wait_seconds * 10))); do
    if xdotool search --all --onlyvisible --pid "$pid" --name "^${name%.cdkrx}\$" >/dev/null 2>&1; then
      seen="show window"
      break
    fi
    if xdotool search --all --onlyvisible --pid "$pid" --name '^Cuedeck Plus X$' >/dev/null 2>&1; then
      seen="alert"
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      seen="program ended"
      break
    fi
    sleep 0.1
  done
  seconds=$(echo "$(date +%s.%N) - $started" | bc)
  # A window that is shown may still be busy laying out what it holds: the
  # processor time the program spends in the next few seconds tells.
  cpu=$(cpu_seconds "$pid")
  sleep 3
  busy=$(echo "$(cpu_seconds "$pid") - $cpu" | bc)
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  after=$(sha256sum <"$file")

  want="show window"
  [ "$expect" = refused ] && want="alert"
  verdict=held
  if [ "$seen" != "$want" ]; then verdict="FAILED (wanted: $want)"; fi
  if [ "$before" != "$after" ]; then verdict="FAILED (the file changed)"; fi
  if [ "$seen" = "show window" ] && [ "$(echo "$busy > 2" | bc)" = 1 ]; then
    verdict="FAILED (busy for ${busy} s of the 3 s after the window showed)"
  fi
  [ "$verdict" = held ] || failures=$((failures + 1))
  printf '%-30s %-8s %-12s after %5.1f s, then %4.2f s busy  %s\n    %s\n' "$name" "$expect" "$seen" "$seconds" \
    "$busy" "$verdict" "$what"
done <"$dir/list.txt"

echo "RESULT hostile_show_files_failed $failures"
[ "$failures" -eq 0 ]
