#!/usr/bin/env python3
"""Runs a program in a pseudo-terminal of a given size: what it writes to the terminal comes out on
stdout byte for byte, stdin goes to it as typed keys. Usage: pty_run.py ROWS COLS PROGRAM [ARG...].
Exits with the program's status once it ends (or 1 when it was killed by a signal)."""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios


def main():
    if len(sys.argv) < 4:
        sys.stderr.write("usage: pty_run.py ROWS COLS PROGRAM [ARG...]\n")
        return 2
    rows, cols = int(sys.argv[1]), int(sys.argv[2])
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        try:
            os.execvp(sys.argv[3], sys.argv[3:])
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    # The child learns its size from the ioctl; a late SIGWINCH makes sure it redraws to it.
    os.kill(pid, signal.SIGWINCH)
    # Asked to stop, it stops the program and still waits for it, so that the caller's clean-up
    # does not race the program's last writes.
    signal.signal(signal.SIGTERM, lambda *_: os.kill(pid, signal.SIGTERM))
    out = sys.stdout.buffer
    stdin = sys.stdin.buffer.fileno()
    watched = [master, stdin]
    while True:
        try:
            ready, _, _ = select.select(watched, [], [])
        except InterruptedError:
            continue
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            out.write(data)
            out.flush()
        if stdin in ready:
            data = os.read(stdin, 65536)
            if not data:
                watched.remove(stdin)
            else:
                os.write(master, data)
    _, status = os.waitpid(pid, 0)
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1


if __name__ == "__main__":
    sys.exit(main())
