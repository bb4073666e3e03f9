#!/usr/bin/env bash
# What the runtime shim adds to a command that it only forwards: `state` of a running container
# through vxu-container-runtime against calling runc directly, measured in one run.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/runtime_state.sh [RUNS]
# With VXU_BEFORE_BIN the older shim is measured in the same run too. Needs root, runc,
# busybox-static, a C compiler and python3. Prints the medians and their ratios, and those of two
# bare static programs that only execute runc: one on the C library, like the shim (the floor of
# any wrapper that uses it: the library's start-up runs its CPU feature and cache queries, each
# CPUID instruction trapping to the hypervisor on a virtual machine), and on x86-64 one without it.
set -euo pipefail
runs=${1:-2000}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_require_root

shim=$VXU_BIN/vxu-container-runtime
runc=$(command -v runc)
# The defaults of the configuration apply: an empty configuration directory.
export XDG_CONFIG_HOME=$E2E_TMP/xdg
mkdir -p "$XDG_CONFIG_HOME"

bundle=$E2E_TMP/bundle
e2e_make_bundle "$bundle" sleep 3600
id=vxu-bench-state-$$
e2e_on_exit "runc delete --force $id >/dev/null 2>&1"
runc run --detach --bundle "$bundle" "$id" >/dev/null
"$shim" state "$id" >/dev/null

# The floor of any wrapper: a static program that only executes runc.
cat >"$E2E_TMP/wrapper.c" <<C
#include <unistd.h>
int main(int argc, char** argv) { (void)argc; argv[0] = "$runc"; execv("$runc", argv); return 127; }
C
cc -O2 -static -o "$E2E_TMP/wrapper" "$E2E_TMP/wrapper.c"
# The same without the C library: its entry point makes the execve system call itself.
bare=
if [[ "$(uname -m)" == x86_64 ]]; then
  cat >"$E2E_TMP/bare.c" <<C
static const char runc[] = "$runc";
__attribute__((used)) void start(long* stack) {
  char** argv = (char**)(stack + 1);
  argv[0] = (char*)runc;
  long rax = 59; /* execve */
  __asm__ volatile("syscall" : "+a"(rax) : "D"(runc), "S"(argv), "d"(argv + stack[0] + 1)
                   : "rcx", "r11", "memory");
  __asm__ volatile("mov \$60, %eax\n mov \$127, %edi\n syscall");
}
__attribute__((naked)) void _start(void) {
  __asm__("mov %rsp, %rdi\n and \$-16, %rsp\n call start");
}
C
  cc -O2 -static -nostdlib -fno-stack-protector -o "$E2E_TMP/bare" "$E2E_TMP/bare.c"
  bare=$E2E_TMP/bare
fi

# The commands take turns (see spawn_rounds.py).
python3 - "$(dirname "$0")" "$runs" "$id" "$runc" "$shim" "$E2E_TMP/wrapper" "$bare" \
  "${VXU_BEFORE_BIN:+$VXU_BEFORE_BIN/vxu-container-runtime}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from spawn_rounds import timed_rounds
runs, cid, runc, shim, wrapper, bare, before = sys.argv[2:]
commands = [("runc", runc), ("vxu-container-runtime", shim), ("wrapper", wrapper)]
commands += [("bare", bare)] if bare else []
commands += [("before", before)] if before else []
m, c = timed_rounds([(name, [program, "state", cid]) for name, program in commands], int(runs),
                    100)
direct, ours = m["runc"], m["vxu-container-runtime"]
print(f"runc state median:                  {direct:.3f} ms (CPU {c['runc']:.3f} ms)")
print(f"vxu-container-runtime state median: {ours:.3f} ms (CPU {c['vxu-container-runtime']:.3f} ms)")
print(f"added median: {ours - direct:.3f} ms; ratio shim/runc: {ours / direct:.3f}; "
      f"CPU ratio {c['vxu-container-runtime'] / c['runc']:.3f}")
print(f"bare static exec wrapper: {m['wrapper']:.3f} ms (CPU {c['wrapper']:.3f} ms), "
      f"ratio {m['wrapper'] / direct:.3f}; the shim against it: {ours - m['wrapper']:.3f} ms")
if bare:
    print(f"the same without the C library: {m['bare']:.3f} ms (CPU {c['bare']:.3f} ms), "
          f"ratio {m['bare'] / direct:.3f}; the C library's start-up: "
          f"{m['wrapper'] - m['bare']:.3f} ms")
if before:
    old = m["before"]
    print(f"before: {old:.3f} ms (CPU {c['before']:.3f} ms), added {old - direct:.3f} ms, "
          f"ratio {old / direct:.3f}, CPU ratio {c['before'] / c['runc']:.3f}")
# The line that bench/start_path.sh collects: figure, value, goal.
print(f"figure: state through the shim against runc state (ratio)\t{ours / direct:.3f}\t<= 1.05")
PY
