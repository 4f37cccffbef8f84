# Shared by scripts/run and scripts/test (sourced, not run).

cdk_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# cdk_build <build dir> [cmake options...] [-- targets...]: configure once,
# then build the targets named after "--", or everything when none are.
cdk_build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = -- ]; then
      shift
      local t
      for t in "$@"; do
        targets+=(--target "$t")
      done
      break
    fi
    options+=("$1"); shift
  done
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$cdk_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  fi
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}

cdk_started_pids=()
cdk_temp_dirs=()

cdk_cleanup() {
  local pid
  for pid in "${cdk_started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${cdk_started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  local d
  for d in "${cdk_temp_dirs[@]}"; do
    rm -rf "$d"
  done
}

# cdk_start_headless: a private X server with two screens (1280x720 for the
# interface, 1920x1080 for the program output), a private HOME and runtime
# folder so no user setting leaks in. Everything is stopped by cdk_cleanup.
cdk_start_headless() {
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/cuedeck-home.XXXXXX")
  cdk_temp_dirs+=("$home")
  mkdir -p "$home/runtime" "$home/config"
  chmod 700 "$home/runtime"
  export HOME=$home XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/config

  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  # No key repeat: keys sent by xdotool from a loaded machine must not repeat.
  Xvfb ":$n" -r -screen 0 1280x720x24 -screen 1 1920x1080x24 -nolisten tcp -noreset \
    >"$home/xvfb.log" 2>&1 &
  cdk_started_pids+=($!)
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "Xvfb did not start:" >&2
    cat "$home/xvfb.log" >&2
    return 1
  fi
  export QT_QPA_PLATFORM=xcb
}
