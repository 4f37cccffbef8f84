#!/usr/bin/env bash
# Runs the six stress tests together on the real program, built with
# AddressSanitizer and UndefinedBehaviorSanitizer, on a show of four clips in
# a private two-screen X server, for the given time (an hour unless told).
# The tests are started from the hidden test menu (CDK_TEST_MENU=1) by their
# keys, Ctrl+Shift+F1 to F6. Prints what held: the program never crashed,
# the sanitizers reported nothing, how many runs each test made, the
# resident memory at the start and at the end (and every ten minutes, every
# minute for runs under 20 minutes; the sanitizer's quarantine fills over the
# first minutes, so judge the later samples), and
# whether the program ended on SIGTERM. Not part of the test suite.
#
#   bench/stress-soak.sh [seconds] [sanitizer build folder] [build folder]
#       (defaults: 3600, build-asan, build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-3600}
asan=${2:-$root/build-asan}
build=${3:-$root/build}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [seconds] [sanitizer build] [build]" >&2; exit 2 ;; esac
# shellcheck source=../scripts/lib/common.sh
source "$root/scripts/lib/common.sh"
trap cdk_cleanup EXIT

# The program with the sanitizers (configured as ./scripts/test does), the
# show maker from the normal build.
if [ ! -f "$asan/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDK_SANITIZE=ON -DCDK_BUILD_BENCH=OFF \
    >/dev/null || exit 1
fi
cmake --build "$asan" --target cuedeck-plus-x --parallel 4 >/dev/null || exit 1
cmake --build "$build" --target bench-stress-soak --parallel 4 >/dev/null || exit 1

cdk_start_headless || exit 1
dir=$(mktemp -d "${TMPDIR:-/tmp}/stress-soak.XXXXXX")
cdk_temp_dirs+=("$dir")
show="Soak-$$"
"$build/bench/bench-stress-soak" "$dir" "$show" >"$dir/show.txt" || exit 1
file=$(awk -F'\t' '$2 == "show" {print $3}' "$dir/show.txt")

log="$dir/program.log"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CDK_TEST_MENU=1 "$asan/cuedeck-plus-x" "$file" >"$log" 2>&1 &
pid=$!
cdk_started_pids+=("$pid")

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null; }
alive() { kill -0 "$pid" 2>/dev/null; }
# The program's window of that title on screen 0 ("" when none).
window() { DISPLAY=$DISPLAY.0 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
# press <window> <keys...>
press() {
  local w=$1
  shift
  DISPLAY=$DISPLAY.0 xdotool windowfocus --sync "$w" 2>/dev/null
  DISPLAY=$DISPLAY.0 xdotool key --clearmodifiers "$@" 2>/dev/null
}
sanitizer_report() { grep -E -m 1 'ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$log"; }

win=""
for _ in $(seq 1 600); do
  win=$(window "$show")
  [ -n "$win" ] && break
  alive || break
  sleep 0.2
done
if [ -z "$win" ]; then
  echo "the show window did not come up"
  tail -n 20 "$log"
  exit 1
fi
# Let the clips' media checks finish so the first takes are not refused.
sleep 5
for key in 1 2 3 4 5 6; do press "$win" "ctrl+shift+F$key"; sleep 0.3; done
sleep 5
start_rss=$(rss)
echo "started the six stress tests; resident memory ${start_rss:-?} kB"

began=$(date +%s)
every=600
[ "$seconds" -lt 1200 ] && every=60
next_report=$((began + every))
while :; do
  now=$(date +%s)
  [ $((now - began)) -ge "$seconds" ] && break
  alive || break
  [ -n "$(sanitizer_report)" ] && break
  if [ "$now" -ge "$next_report" ]; then
    echo "$(( (now - began) / 60 )) min: resident memory $(rss) kB"
    next_report=$((now + every))
  fi
  sleep 5
done
ran=$(( $(date +%s) - began ))
end_rss=$(rss)

crashed=no
alive || crashed=yes
count() { grep -c -E "$1" "$log"; }
echo "ran ${ran} s of ${seconds} s"
printf '  %-22s %s\n' "random selections" "$(count '^Selecting Index|^Selection overidden')" \
  "random takes" "$(count '^Taking, waiting')" \
  "random End Alls" "$(count '^Aborting [0-4], waiting')" \
  "random goto 10s" "$(count "^Random 10's - Going to 10")" \
  "goto 10 every 20 s" "$(count 'GOTO 10\*')" \
  "random full screen" "$(count '^(Going|Exiting) fullscreen waiting')"
printf '  %-22s %s\n' "refused takes" "$(count '^Take overridden')" \
  "refused End Alls" "$(count '^  Abort Overidden')"

# The end: SIGTERM asks the show whether to close. Its default button has
# the keyboard: Save off air, Cancel on air (Don't Save sits before it), and
# the stress tests may have put the show on air or off it meanwhile, so each
# try answers one way and the next the other.
ended=no
if [ $crashed = no ]; then
  for try in 1 2 3 4 5 6 7 8; do
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 50); do
      alive || break
      q=$(window "Save Changes")
      [ -z "$q" ] && q=$(window "Close Show")
      if [ -n "$q" ]; then
        if [ $((try % 2)) = 1 ]; then press "$q" space; else press "$q" shift+Tab space; fi
        break
      fi
      sleep 0.2
    done
    for _ in $(seq 1 50); do alive || break; sleep 0.2; done
    alive || { ended=yes; break; }
  done
  alive && kill -9 "$pid" 2>/dev/null
fi
wait "$pid" 2>/dev/null
status=$?

report=$(sanitizer_report)
verdict=held
echo "crash:              $([ $crashed = yes ] && echo "YES (exit $status)" || echo no)"
echo "sanitizer report:   ${report:-none}"
echo "resident memory:    ${start_rss:-?} kB at the start, ${end_rss:-?} kB at the end"
echo "ended on SIGTERM:   $ended (exit $status)"
[ $crashed = no ] && [ -z "$report" ] && [ "$ran" -ge "$seconds" ] || verdict=FAILED
if [ $verdict != held ]; then
  echo "last lines of the program:"
  tail -n 30 "$log" | sed 's/^/    /'
fi
echo "RESULT stress_soak_seconds $ran"
echo "RESULT stress_soak_failures $([ $verdict = held ] && echo 0 || echo 1)"
[ $verdict = held ]
