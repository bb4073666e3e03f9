#!/usr/bin/env bash
# The runtime shim starts on every container command: it must need no shared library beyond the C
# library, so that starting it resolves no C++ library symbols.
source "$(dirname "$0")/lib.sh"
e2e_require "readelf" command -v readelf

needed=$(readelf -d "$VXU_BIN/vxu-container-runtime" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for library in $needed; do
  case $library in
    libc.so.* | libm.so.* | ld-linux-*.so.*) ;;
    *) fail "vxu-container-runtime needs the shared library $library (needs: $needed)" ;;
  esac
done
echo "PASS: runtime startup needs only [$needed]"
