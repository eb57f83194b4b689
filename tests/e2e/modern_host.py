#!/usr/bin/env python3
"""A BBS host of today in miniature, for the end-to-end tests: it accepts
one caller on a loopback port, writes the drop file, runs the door as such
hosts do and ends with the door's exit code.

  modern_host.py [OPTIONS] PORT_FILE DROP_FILE NODE USER_NUMBER -- DOOR ARGS...

The port it listens on is written to PORT_FILE. The drop file's format
follows its name (DOOR32.SYS or DOOR.SYS). In the door's arguments
{dropFilePath}, {node} and {srvPort} stand for the drop file, the node
and the host's port for the door, as the hosts' own settings write them.

  --mode socket  the caller's socket is inherited by the door and named in
                 DOOR32.SYS (the default)
  --mode port    the host listens on a port of its own ({srvPort}), which
                 the door connects to; the host carries the bytes between
                 it and the caller
  --mode pty     the door runs in a pseudo-terminal of the host's, in
                 cooked mode as hosts hand it over, the caller's bytes
                 carried to and from it; DOOR32.SYS names handle -1; when
                 the caller hangs up the door gets one SIGHUP and the
                 terminal stays open
  --name NAME, --city CITY, --baud BAUD   the caller
"""
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import fcntl


def door32(comm, handle, baud, user, name, node):
    return [str(comm), str(handle), str(baud), "Testhost 1.0", user, name, "annie", "30", "45", "1", node]


def doorsys(baud, user, name, city, node):
    lines = [""] * 52
    lines[0] = "COM1:"
    lines[1] = str(baud)
    lines[2] = "8"
    lines[3] = node
    lines[4] = str(baud)
    lines[5:9] = ["Y", "N", "Y", "Y"]
    lines[9] = name
    lines[10] = city
    lines[11] = "207-555-0102"
    lines[12] = "207-555-0103"
    lines[13] = "SECRET"
    lines[14] = "40"
    lines[15] = "12"
    lines[16] = "12/20/26"
    lines[17] = "2700"
    lines[18] = "45"
    lines[19] = "GR"
    lines[20] = "23"
    lines[21] = "N"
    lines[25] = user
    lines[34] = "Mary Reed"
    return lines


def write_drop(path, lines):
    with open(path, "w", newline="", encoding="cp437") as f:
        f.write("".join(line + "\r\n" for line in lines))


def carry(a, b):
    """Bytes both ways until either side closes; returns which one did."""
    while True:
        ready, _, _ = select.select([a, b], [], [])
        for src in ready:
            dst = b if src is a else a
            try:
                data = src.recv(4096)
            except OSError:
                data = b""
            if not data:
                return src
            dst.sendall(data)


def run_in_pty(door, caller):
    pid, master = pty.fork()
    if pid == 0:
        # A new pseudo-terminal is cooked: echo, canonical input, signals.
        os.execvp(door[0], door)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    hung_up = False
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        watch = [master] if hung_up else [master, caller]
        ready, _, _ = select.select(watch, [], [], 0.1)
        if master in ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if data and not hung_up:
                try:
                    caller.sendall(data)
                except OSError:
                    pass
        if caller in ready:
            try:
                data = caller.recv(4096)
            except OSError:
                data = b""
            if data:
                os.write(master, data)
            else:
                # As hosts do: one SIGHUP, the terminal left open.
                hung_up = True
                os.kill(pid, signal.SIGHUP)
    os.close(master)
    return os.waitstatus_to_exitcode(status)


def main():
    args = sys.argv[1:]
    opts = {"mode": "socket", "name": "Ann Lee", "city": "Harbour Town, ME", "baud": "115200"}
    while args and args[0].startswith("--") and args[0] != "--":
        opts[args[0][2:]] = args[1]
        args = args[2:]
    port_file, drop_file, node, user = args[0:4]
    door = args[args.index("--") + 1:]
    mode = opts["mode"]
    is_door32 = os.path.basename(drop_file).upper() == "DOOR32.SYS"

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    caller, _ = server.accept()
    server.close()

    door_port = None
    if mode == "port":
        door_port = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        door_port.bind(("127.0.0.1", 0))
        door_port.listen(1)
    values = {"{dropFilePath}": drop_file, "{node}": node,
              "{srvPort}": str(door_port.getsockname()[1]) if door_port else ""}
    for k, v in values.items():
        door = [a.replace(k, v) for a in door]

    fd = caller.fileno()
    if is_door32:
        handle = fd if mode == "socket" else -1
        write_drop(drop_file, door32(2, handle, opts["baud"], user, opts["name"], node))
    else:
        write_drop(drop_file, doorsys(opts["baud"], user, opts["name"], opts["city"], node))

    if mode == "socket":
        os.set_inheritable(fd, True)
        code = subprocess.call(door, pass_fds=[fd])
    elif mode == "port":
        proc = subprocess.Popen(door)
        door_port.settimeout(20)
        try:
            conn, _ = door_port.accept()
        except socket.timeout:
            conn = None
        door_port.close()
        if conn is not None:
            if carry(caller, conn) is caller:
                conn.shutdown(socket.SHUT_RDWR)
            conn.close()
        code = proc.wait()
    else:
        code = run_in_pty(door, caller)
    os.remove(drop_file)  # as hosts do when the door is done
    caller.close()
    sys.exit(code)


if __name__ == "__main__":
    main()
