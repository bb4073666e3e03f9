#!/usr/bin/env bash
# The runtime shim starts on every container command: it is linked statically, so that starting it
# loads and relocates no shared library.
source "$(dirname "$0")/lib.sh"
e2e_require "readelf" command -v readelf

program=$VXU_BIN/vxu-container-runtime
[[ -x "$program" ]] || fail "no $program"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
assert_eq "" "$needed" "shared libraries needed by vxu-container-runtime"
if readelf -l "$program" | grep -q INTERP; then fail "vxu-container-runtime asks for a dynamic loader"; fi
echo "PASS: runtime startup needs no shared library"
