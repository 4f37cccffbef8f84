#!/usr/bin/env bash
# The layering check passes on this tree and fails on a planted upward include
# and on a planted upward link.
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check-layering

"$check" "$source_dir"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/engine" "$tmp/src/document"
printf 'cdk_module(cdk_engine src/engine DEPS cdk_platform)\n' >"$tmp/CMakeLists.txt"
printf '#include "engine/layer.h"\n' >"$tmp/src/engine/layer.cpp"
"$check" "$tmp" >/dev/null

printf '#include "document/my_document.h"\n' >>"$tmp/src/engine/layer.cpp"
if "$check" "$tmp" 2>/dev/null; then
  echo "an upward include passed the check" >&2
  exit 1
fi

printf '#include "engine/layer.h"\n' >"$tmp/src/engine/layer.cpp"
printf 'cdk_module(cdk_engine src/engine DEPS cdk_document cdk_platform)\n' >"$tmp/CMakeLists.txt"
if "$check" "$tmp" 2>/dev/null; then
  echo "an upward link passed the check" >&2
  exit 1
fi
echo "layering check: passes the tree, fails planted upward include and link"
