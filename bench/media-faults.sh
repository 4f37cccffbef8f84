#!/usr/bin/env bash
# Plays a clip on air in the real program (a private two-screen X server,
# the TCP remote on 127.0.0.1:4647) and damages its file while it plays:
# cut short, written over, deleted, made unreadable. Prints for each what the
# remote's PS and TE answered before and after, the program's console lines
# about it, and whether the next take of another clip worked. Cut and written
# over must stop the clip (PS 0.00, TE standing, a console line); deleted and
# unreadable leave the open file's data intact, so the clip plays on. Not
# part of the test suite.
#
#   bench/media-faults.sh [build folder]   (default: build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# shellcheck source=../scripts/lib/common.sh
source "$root/scripts/lib/common.sh"
trap cdk_cleanup EXIT

cmake --build "$build" --target bench-media-faults cuedeck-plus-x --parallel 6 >/dev/null || exit 1
cdk_start_headless || exit 1
dir=$(mktemp -d "${TMPDIR:-/tmp}/media-faults.XXXXXX")
cdk_temp_dirs+=("$dir")
mkdir -p "$XDG_CONFIG_HOME/Cuedeck"
printf '[General]\nremoteMode=tcp\n' >"$XDG_CONFIG_HOME/Cuedeck/Cuedeck Plus X.conf"

# ask <command>: the reply on the open connection (fd 3), or "" after 2 s.
ask() {
  local reply=""
  printf '%s' "$1" >&3
  read -r -t 2 -N 1 reply <&3 || { echo ""; return; }
  local more=""
  while read -r -t 0.2 -N 1 more <&3; do reply+=$more; done
  reply+=$more
  printf '%s' "$reply"
}

# send <command>: a command without a reply.
send() {
  printf '%s' "$1" >&3
  sleep 0.3
}

# take_until <name>: takes the cued clip until GN answers name (the take is
# refused before the clip's media check); true when it did.
take_until() {
  local i
  for i in $(seq 1 40); do
    send TA
    [ "$(ask GN)" = "$1" ] && return 0
  done
  return 1
}

damage() {
  local file=$2
  case $1 in
    truncate) truncate -s $(( $(stat -c %s "$file") / 4 )) "$file" ;;
    overwrite) head -c "$(stat -c %s "$file")" /dev/urandom >"$file" ;;
    delete) rm -f "$file" ;;
    chmod000) chmod 000 "$file" ;;
  esac
}

# Whether something listens on the remote's port (other runs of the tests
# may hold it for a while).
port_taken() { { exec 4<>/dev/tcp/127.0.0.1/4647; } 2>/dev/null && exec 4<&- 4>&-; }

failures=0
for kind in truncate overwrite delete chmod000; do
  show="Faults-$kind-$$"
  "$build/bench/bench-media-faults" "$dir/$kind" "$show" >"$dir/$kind.txt" || exit 1
  clip=$(awk -F'\t' '$2 == "clip" {print $3}' "$dir/$kind.txt")
  file=$(awk -F'\t' '$2 == "show" {print $3}' "$dir/$kind.txt")
  log="$dir/$kind.log"
  for _ in $(seq 1 1200); do port_taken || break; sleep 0.1; done
  "$build/cuedeck-plus-x" "$file" >"$log" 2>&1 &
  pid=$!
  cdk_started_pids+=("$pid")
  connected=no
  for _ in $(seq 1 200); do
    if { exec 3<>/dev/tcp/127.0.0.1/4647; } 2>/dev/null; then
      if [ "$(ask SF)" = "$show" ]; then connected=yes; break; fi
      exec 3<&- 3>&-
    fi
    sleep 0.1
  done
  if [ $connected != yes ]; then
    echo "$kind: the program's remote did not answer (port 4647 taken?)"
    failures=$((failures + 1))
    kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    continue
  fi
  send GO1
  take_until "On air" || echo "$kind: the clip did not go on air"
  sleep 2
  ps_before=$(ask PS); te_before=$(ask TE)
  damage "$kind" "$clip"
  sleep 3
  ps_after=$(ask PS); te_a=$(ask TE)
  sleep 1
  te_b=$(ask TE)
  send GO2
  next=failed
  take_until "Spare" && next=worked
  sleep 1
  ps_next=$(ask PS)
  exec 3<&- 3>&-
  # The show asks whether to save its changes: it is not waited for.
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null

  if [ "$te_a" = "$te_b" ]; then te_state="stands at $te_a"; else te_state="runs ($te_a, then $te_b)"; fi
  case $kind in
    truncate | overwrite) want_ps=0.00; want_te=stands ;;
    *) want_ps=1.00; want_te=runs ;;
  esac
  verdict=held
  [ "$ps_after" = "$want_ps" ] || verdict="FAILED (PS wanted $want_ps)"
  [[ $te_state == $want_te* ]] || verdict="FAILED (TE wanted to $want_te)"
  [ $next = worked ] && [ "$ps_next" = 1.00 ] || verdict="FAILED (the next take)"
  [ "$verdict" = held ] || failures=$((failures + 1))
  printf '%-10s before: PS %s TE %s | after: PS %s, TE %s | next take %s (PS %s)  %s\n' "$kind" "$ps_before" \
    "$te_before" "$ps_after" "$te_state" "$next" "$ps_next" "$verdict"
  grep -E '^ (media error|player error|player restarted)' "$log" | sed 's/^/    console:/'
done
echo "RESULT media_fault_failures $failures"
[ $failures = 0 ]
