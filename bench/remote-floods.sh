#!/usr/bin/env bash
# Floods the real program's remote with hostile messages over TCP and UDP
# (valid commands, malformed ones, random bytes, oversized ones) while a clip
# is on air, on a private two-screen X server, and says what held: both
# programs up and answering, the round trips of the lone "PS" between the
# floods, the replies lost on each transport (none may be lost over TCP; over
# UDP the datagrams the kernel dropped at a full socket buffer are counted),
# and the memory growth. Not part of the test suite; it uses ports 4647 and
# 7000, so run it alone (or in a network namespace of its own:
# unshare -n bash -c 'ip link set lo up; bench/remote-floods.sh').
#
#   bench/remote-floods.sh [build folder]   (default: build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# shellcheck source=../scripts/lib/common.sh
source "$root/scripts/lib/common.sh"
trap cdk_cleanup EXIT

cmake --build "$build" --target bench-remote-soak cuedeck-plus-x --parallel 6 >/dev/null || exit 1
cdk_start_headless || exit 1
"$build/bench/bench-remote-soak"
