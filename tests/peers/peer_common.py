"""What the loopback peers in this folder share: the listening loop and atomic writes.

Standard library only. A peer imports it from its own folder (python puts the running
script's folder first on the path).
"""
import os
import socket
import threading


def write_atomic(path, data):
    """Writes data (bytes or text) so that a reader never sees a half-written file."""
    with open(path + ".tmp", "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def close_conn(conn):
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()


def serve_forever(port, port_file, serve, server):
    """Listens on 127.0.0.1:port (0: any free port), writes the chosen port to port_file
    when given, and runs serve(server, conn) on a thread of its own for each connection."""
    ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", port))
    ls.listen(64)
    if port_file:
        write_atomic(port_file, str(ls.getsockname()[1]))
    while True:
        conn, _ = ls.accept()
        threading.Thread(target=serve, args=(server, conn), daemon=True).start()
