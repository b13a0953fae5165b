#!/usr/bin/python3
"""QEMU as an x86 board for lava-run: the device dictionary's power and
connection commands.

    lava_board.py on DIR      start QEMU (replacing one already running): iPXE
                              on its e1000 NIC, QEMU's user-mode TFTP serving
                              DIR/tftp, SeaBIOS's console copied to COM1, COM1
                              a client of DIR/com1.sock
    lava_board.py off DIR     end QEMU by the pid in DIR/qemu.pid
    lava_board.py connect DIR the serial line: listens on DIR/com1.sock and
                              joins standard input and output to each QEMU
                              that connects, as a serial server would

A real board has its own firmware, NIC ROM, TFTP server and a
serial-to-network bridge in place of these."""

import os
import select
import signal
import socket
import subprocess
import sys
import termios
import time
import tty


def pid_file(folder):
    return os.path.join(folder, "qemu.pid")


def power_off(folder):
    try:
        with open(pid_file(folder)) as text:
            pid = int(text.read())
    except (OSError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for _ in range(100):  # until it is gone (it is a child of an earlier call: it cannot be reaped here)
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        if open(f"/proc/{pid}/stat").read().split()[2] == "Z":
            break
        time.sleep(0.05)
    os.unlink(pid_file(folder))
    return 0


def power_on(folder):
    power_off(folder)
    with open(os.path.join(folder, "sercon-port"), "wb") as port:
        port.write(b"\xf8\x03")  # 3F8h: COM1
    command = ["qemu-system-i386", "-display", "none", "-m", "128", "-vga", "std",
               "-netdev", f"user,id=net,tftp={os.path.join(folder, 'tftp')}",
               "-device", "e1000,netdev=net,bootindex=0",
               "-fw_cfg", f"name=etc/sercon-port,file={os.path.join(folder, 'sercon-port')}",
               "-chardev", f"socket,id=com1,path={os.path.join(folder, 'com1.sock')},server=off,reconnect=1",
               "-serial", "chardev:com1", "-no-reboot",
               "-pidfile", pid_file(folder), "-daemonize"]
    with open(os.path.join(folder, "qemu.log"), "ab") as log:
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log).returncode


def connect(folder):
    path = os.path.join(folder, "com1.sock")
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    if os.isatty(sys.stdin.fileno()):
        tty.setraw(sys.stdin.fileno(), termios.TCSANOW)  # every byte as it comes, as a serial line
    line = None
    while True:
        sources = [server, sys.stdin.fileno()] + ([line] if line else [])
        ready, _, _ = select.select(sources, [], [])
        if server in ready:
            if line:
                line.close()
            line, _ = server.accept()
        if line and line in ready:
            data = line.recv(4096)
            if not data:
                line.close()
                line = None
            else:
                os.write(sys.stdout.fileno(), data)
        if sys.stdin.fileno() in ready:
            data = os.read(sys.stdin.fileno(), 4096)
            if not data:
                return 0
            if line:
                line.sendall(data)


def main():
    action, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    return {"on": power_on, "off": power_off, "connect": connect}[action](folder)


if __name__ == "__main__":
    sys.exit(main())
