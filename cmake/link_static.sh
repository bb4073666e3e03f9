#!/bin/sh
# Link launcher of the statically linked programs: every shared library on the link line is replaced by the
# static archive beside it, or left out when there is none (the compiled parts of those libraries
# are built into the program by static_libraries.cpp), so that the program links statically.
set -eu
for arg in "$@"; do
  shift
  case $arg in
    /*.so | /*.so.*)
      archive=${arg%%.so*}.a
      if [ ! -f "$archive" ]; then continue; fi
      arg=$archive
      ;;
  esac
  set -- "$@" "$arg"
done
exec "$@"
