#!/usr/bin/env python3
"""A BBS host of today in miniature, for the end-to-end tests: it accepts
one telnet caller on a loopback port, writes DOOR32.SYS naming the accepted
socket, runs the door with the socket inherited and ends with the door's
exit code.
  modern_host.py PORT_FILE DROP_FILE NODE USER_NUMBER -- DOOR ARGS...
"""
import os
import socket
import subprocess
import sys


def main():
    port_file, drop_file, node, user = sys.argv[1:5]
    door = sys.argv[sys.argv.index("--") + 1:]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    caller, _ = server.accept()
    server.close()
    fd = caller.fileno()
    os.set_inheritable(fd, True)
    lines = ["2", str(fd), "115200", "Testhost 1.0", user, "Ann Lee", "annie", "30", "45", "1", node]
    with open(drop_file, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    code = subprocess.call(door, pass_fds=[fd])
    os.remove(drop_file)  # as hosts do when the door is done
    caller.close()
    sys.exit(code)


if __name__ == "__main__":
    main()
