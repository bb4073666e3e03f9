"""Timed rounds of short commands for the benchmarks that start one program many times
(runtime_state.sh, runtime_exec.sh).

The commands take turns within each round (the first of a round moves on by one each time), so a
change of the machine's load weighs on all of them alike; besides the wall time, the CPU time of
each process (user and system, from wait4) is less disturbed by other work on the machine. The
first `warmup` rounds warm the caches and are not counted.
"""
import os
import statistics
import sys
import time


def timed_rounds(commands, runs, warmup, before_each=None, stdin=None):
    """commands: (name, argv) pairs, each run with standard output and error discarded (and
    standard input read from the file `stdin`, when given), failing the benchmark when it fails;
    before_each(name) runs before each, outside the timing. Returns the median wall times and the
    mean CPU times, in milliseconds, by name."""
    wall = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    null = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
    if stdin:
        actions.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    for round_ in range(runs + warmup):
        for k in range(len(commands)):
            name, argv = commands[(round_ + k) % len(commands)]
            if before_each:
                before_each(name)
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
            _, status, usage = os.wait4(pid, 0)
            elapsed = time.perf_counter() - start
            if status != 0:
                sys.exit(f"{name} failed: {' '.join(argv)}")
            if round_ >= warmup:
                wall[name].append(elapsed)
                cpu[name].append(usage.ru_utime + usage.ru_stime)
    return ({name: statistics.median(values) * 1e3 for name, values in wall.items()},
            {name: statistics.mean(values) * 1e3 for name, values in cpu.items()})
