#!/usr/bin/env bash
# What ./scripts/run and ./scripts/test build and run, with cmake, ctest and
# the program replaced by stand-ins that write down how they were called:
# run builds only the program and starts it with its arguments; test builds
# everything, then builds and runs only the threaded programs under
# ThreadSanitizer, which CDK_SKIP_TSAN=1 skips and whose failure is reported
# without failing the run.
set -euo pipefail
source_dir=$1
# The skips of the run this test is part of are not the ones it checks.
unset CDK_SKIP_SANITIZERS CDK_SKIP_TSAN

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/project
mkdir -p "$root/scripts/lib" "$root/tests" "$tmp/bin"
cp "$source_dir/scripts/run" "$source_dir/scripts/test" "$root/scripts/"
cp "$source_dir/scripts/lib/common.sh" "$root/scripts/lib/"
: >"$root/tests/tsan.supp"
for s in install-deps check-layering; do
  printf '#!/usr/bin/env bash\n' >"$root/scripts/$s"
  chmod +x "$root/scripts/$s"
done
calls=$tmp/calls

# cmake: configuring writes build.ninja; a build of the program makes it.
cat >"$tmp/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "cmake \$*" >>"$calls"
if [ "\$1" = -S ]; then mkdir -p "\$4" && : >"\$4/build.ninja"; fi
if [ "\$1" = --build ]; then
  for p in cuedeck-plus-x cuedeck-plus; do
    { echo '#!/usr/bin/env bash'; echo "echo \"\$p \\\$*\" >>\"$calls\""; } >"\$2/\$p"
    chmod +x "\$2/\$p"
  done
fi
STUB
# ctest: records its arguments and the names its last -R picks; fails in
# build-tsan when told to.
cat >"$tmp/bin/ctest" <<STUB
#!/usr/bin/env bash
echo "ctest \$*" >>"$calls"
all="\$*"
pattern=
while [ \$# -gt 0 ]; do [ "\$1" = -R ] && pattern=\$2; shift; done
if [ -n "\$pattern" ]; then
  for name in test_engine_takes.Takes.Cut test_engine_cdk_layer.Layer.Seek test_remote_remote_controller.R.X \\
              test_engine_takes_NOT_BUILT test_engine_key_map.Keys.Map test_e2e_takes.Takes.Cut; do
    if printf '%s\n' "\$name" | grep -Eq "\$pattern"; then echo "picked \$name" >>"$calls"; fi
  done
fi
case "\$all" in *build-tsan*) [ "\${FAKE_TSAN_FAILS:-0}" = 1 ] && exit 8 ;; esac
exit 0
STUB
chmod +x "$tmp/bin/cmake" "$tmp/bin/ctest"
export PATH=$tmp/bin:$PATH DISPLAY=:fake

fail() {
  echo "$1" >&2
  echo "--- calls:" >&2
  cat "$calls" >&2
  exit 1
}
expect() { grep -qF -- "$1" "$calls" || fail "missing: $1"; }
expect_none() { ! grep -qF -- "$1" "$calls" || fail "unexpected: $1"; }

# ./scripts/run: only the program, then the program with its arguments.
: >"$calls"
"$root/scripts/run" "show one.cdkrx" >/dev/null
expect "cmake --build $root/build --parallel $(nproc) --target cuedeck-plus-x"
[ "$(grep -c -- '--build' "$calls")" = 1 ] || fail "run built more than once"
expect "cuedeck-plus-x show one.cdkrx"
# --legacy: the legacy program in its place, without the option.
: >"$calls"
"$root/scripts/run" --legacy "old show.cdkq" >/dev/null
expect "cmake --build $root/build --parallel $(nproc) --target cuedeck-plus"
expect_none "--target cuedeck-plus-x"
expect "cuedeck-plus old show.cdkq"
expect_none "--legacy"
# A second run configures nothing again.
: >"$calls"
"$root/scripts/run" >/dev/null
expect_none "cmake -S"

# ./scripts/test: everything, then the ThreadSanitizer programs alone.
rm -rf "$root/build"
: >"$calls"
CDK_SKIP_SANITIZERS=1 "$root/scripts/test" >/dev/null 2>&1 || fail "scripts/test failed"
grep -qx "cmake --build $root/build --parallel $(nproc)" "$calls" || fail "the normal build is not a whole build"
expect "-DCDK_TSAN=ON -DCDK_BUILD_BENCH=OFF"
tsan_build=$(grep -- "--build $root/build-tsan" "$calls") || fail "no ThreadSanitizer build"
for t in test_engine_cdk_layer test_engine_cdk_video_view test_engine_transition_core test_engine_takes \
         test_engine_program_control test_platform_media_media_player test_platform_gl_display_link \
         test_remote_remote_controller test_output_local_program_monitor; do
  [[ "$tsan_build" == *"--target $t"* ]] || fail "the ThreadSanitizer build lacks $t"
done
[ "$(grep -o -- '--target' <<<"$tsan_build" | wc -l)" = 9 ] || fail "the ThreadSanitizer build builds more"
expect "ctest --test-dir $root/build-tsan"
expect "picked test_engine_takes.Takes.Cut"
expect "picked test_engine_cdk_layer.Layer.Seek"
expect "picked test_remote_remote_controller.R.X"
expect_none "picked test_engine_takes_NOT_BUILT"
expect_none "picked test_engine_key_map.Keys.Map"
expect_none "picked test_e2e_takes.Takes.Cut"
expect_none "build-asan"

# The user's -R picks in the normal pass; the ThreadSanitizer pass keeps its own.
: >"$calls"
CDK_SKIP_SANITIZERS=1 "$root/scripts/test" -R Delegate >/dev/null 2>&1 || fail "scripts/test -R failed"
expect "ctest --test-dir $root/build --output-on-failure -j $(nproc) -R Delegate"
expect "picked test_engine_takes.Takes.Cut"

# Skipped when asked.
: >"$calls"
CDK_SKIP_SANITIZERS=1 CDK_SKIP_TSAN=1 "$root/scripts/test" >/dev/null 2>&1 || fail "scripts/test failed"
expect_none "build-tsan"

# A failing ThreadSanitizer pass is reported; the run does not fail for it
# until scripts/test says it should.
: >"$calls"
out=$(CDK_SKIP_SANITIZERS=1 FAKE_TSAN_FAILS=1 "$root/scripts/test" 2>&1) || fail "a ThreadSanitizer failure failed the run"
[[ "$out" == *"ThreadSanitizer pass FAILED"* ]] || fail "the ThreadSanitizer failure was not reported"
sed -i 's/^tsan_fails_the_run=0$/tsan_fails_the_run=1/' "$root/scripts/test"
if CDK_SKIP_SANITIZERS=1 FAKE_TSAN_FAILS=1 "$root/scripts/test" >/dev/null 2>&1; then
  fail "with tsan_fails_the_run=1 a ThreadSanitizer failure did not fail the run"
fi
echo "set-up scripts: run builds only the program, test adds the ThreadSanitizer pass"
