#!/usr/bin/env python3
"""Runs a command and prints, on stdout, "PEAK_KB WALL_MS CPU_MS":

  PEAK_KB  the command's own peak resident memory (VmHWM of its process,
           not of the processes it starts);
  WALL_MS  its wall time;
  CPU_MS   the processor time (user + system) of the whole process tree:
           the command and every process it starts, Chromium's included.
           This process becomes a subreaper, so that processes left behind
           by their parent are reaped (and counted) here too.

    measure.py COMMAND [ARGS...]

Exit status: the command's.
"""
import ctypes
import os
import resource
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def vm_hwm(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        v = vm_hwm(proc.pid)
        if v:
            peak = max(peak, v)
        time.sleep(0.005)
    wall = int((time.monotonic() - start) * 1000)
    # Whatever the command left running (reparented here) is waited for a
    # moment and counted; anything still there after that is told and left.
    deadline = time.monotonic() + 10
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            if time.monotonic() > deadline:
                print("measure.py: processes still running after the command ended", file=sys.stderr)
                break
            time.sleep(0.01)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = int(((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000)
    print(peak, wall, cpu)
    sys.exit(proc.returncode)


if __name__ == "__main__":
    main()
