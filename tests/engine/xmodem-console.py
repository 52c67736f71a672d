#!/usr/bin/python3
# A small device console on a pseudo-terminal whose XMODEM side is Debian's python3-xmodem, a
# peer written by nobody here. It answers as the device's console does: every command line is
# echoed; CR LF alone gets "200" and the prompt; "get PATH" gets "125", the file sent with
# XMODEM after the client's NAK, then "200" and the prompt; "put DIR" gets "350", the file
# received with XMODEM (checksum form, started by NAK), every repeated EOT acknowledged until the
# line is quiet, then the prompt. Received files are stored as DIR/received under the root.
#
# Usage: xmodem-console.py ROOT. The first line on standard output is the pseudo-terminal's
# path; the console ends when standard input closes.

import logging
import os
import select
import sys
import time
import tty

import xmodem

EOT = b'\x04'
ACK = b'\x06'

root = os.fsencode(sys.argv[1])
master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
logging.basicConfig(level=logging.CRITICAL)


def readable(timeout):
    ready, _, _ = select.select([master, sys.stdin], [], [], timeout)
    if sys.stdin in ready and not os.read(sys.stdin.fileno(), 256):
        sys.exit(0)
    return master in ready


def getc(size, timeout=1):
    data = b''
    deadline = time.monotonic() + timeout
    while len(data) < size:
        left = deadline - time.monotonic()
        if left <= 0 or not readable(left):
            break
        data += os.read(master, size - len(data))
    return data if len(data) == size else None


def putc(data, timeout=1):
    os.write(master, data)
    return len(data)


def local(path):
    names = [name for name in path.split(b'/') if name]
    if b'..' in names:
        return None
    return os.path.join(root, *names) if names else root


modem = xmodem.XMODEM(getc, putc, mode='xmodem')
line = b''
while True:
    if not readable(None):
        continue
    line += os.read(master, 1024)
    while b'\r\n' in line:
        command, line = line.split(b'\r\n', 1)
        putc(command + b'\r\n')
        word, _, argument = command.partition(b' ')
        if command == b'':
            putc(b'200 python3-xmodem console\r\n> ')
        elif word == b'get':
            path = local(argument)
            if path is None or not os.path.isfile(path):
                putc(b'550 no such file\r\n> ')
                continue
            putc(b'125 sending\r\n')
            with open(path, 'rb') as stream:
                sent = modem.send(stream, retry=16, timeout=5, quiet=True)
            putc(b'200 OK\r\n> ' if sent else b'426 failed\r\n> ')
        elif word == b'put':
            path = local(argument)
            if path is None or not os.path.isdir(path):
                putc(b'550 no such directory\r\n> ')
                continue
            putc(b'350 ready\r\n')
            with open(os.path.join(path, b'received'), 'wb') as stream:
                received = modem.recv(stream, crc_mode=0, retry=16, timeout=5, delay=0.1,
                                      quiet=1)
            # The sender may repeat its EOT: each one is acknowledged until the line is quiet.
            while True:
                byte = getc(1, 0.2)
                if byte is None:
                    break
                if byte == EOT:
                    putc(ACK)
            putc(b'> ' if received is not None else b'426 failed\r\n> ')
        else:
            putc(b'500 unknown command\r\n> ')
        line = b''
