#!/usr/bin/env bash
# Kills the real program with SIGKILL in the middle of saves of a show, many
# times over, on a private two-screen X server, and says what held: every
# killed save leaves the old or the new show, whole (SQLite's integrity
# check), the show opens again, and what a killed save left beside it is gone
# after the next open. Not part of the test suite.
#
#   bench/killed-saves.sh [rounds] [build folder]   (default: 30, build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-30}
build=$(cd "${2:-$root/build}" && pwd)
# shellcheck source=../scripts/lib/common.sh
source "$root/scripts/lib/common.sh"
trap cdk_cleanup EXIT

cmake --build "$build" --target bench-killed-saves cuedeck-plus-x --parallel 6 >/dev/null || exit 1
cdk_start_headless || exit 1
"$build/bench/bench-killed-saves" "$rounds"
