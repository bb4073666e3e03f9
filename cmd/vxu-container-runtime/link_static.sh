#!/bin/sh
# Link launcher of vxu-container-runtime: every shared library on the link line that has a static
# archive beside it is linked from that archive instead, so that the program needs no shared C++
# library at start (see static_libraries.cpp for those that ship no archive).
set -eu
for arg in "$@"; do
  shift
  case $arg in
    /*.so | /*.so.*)
      archive=${arg%%.so*}.a
      if [ -f "$archive" ]; then arg=$archive; fi
      ;;
  esac
  set -- "$@" "$arg"
done
exec "$@"
