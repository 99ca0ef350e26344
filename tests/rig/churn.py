"""Opens and closes loopback client connections until told to stop, so that many local ports of
the kernel's range for outgoing connections are held while the test servers start.

    python3 churn.py STOP_FILE [SECONDS]

Listens on a port the kernel picks, then in rounds opens up to 400 connections to it, holds them
a moment and closes them; stops when STOP_FILE exists or after SECONDS (default 3600)."""
import os
import socket
import sys
import threading
import time

stop_file = sys.argv[1]
deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 3600)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(1024)
port = listener.getsockname()[1]
accepted = []


def accept():
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        accepted.append(conn)


threading.Thread(target=accept, daemon=True).start()

opened = 0
while not os.path.exists(stop_file) and time.monotonic() < deadline:
    held = []
    for _ in range(400):
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            s.close()
            break
        held.append(s)
    opened += len(held)
    time.sleep(0.3)
    for s in held:
        s.close()
    while accepted:
        accepted.pop().close()
print(f"churn: {opened} connections opened and closed")
