"""What the loopback peers in this folder share: arguments, the listening loop and atomic writes.

Standard library only. A peer imports it from its own folder (python puts the running
script's folder first on the path).
"""
import argparse
import os
import select
import socket
import sys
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


def argument_parser():
    """The arguments every peer takes: --dir (its folder), --port (0: any free one) and
    --port-file (where the chosen port goes)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    return ap


def listen_twice(port):
    """Sockets listening on 127.0.0.1 and 127.0.0.2 at one port (0: a free one), so that
    one peer stands for two sites that differ only in their host."""
    for _ in range(50):
        first = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        first.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        first.bind(("127.0.0.1", port))
        second = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        second.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            second.bind(("127.0.0.2", first.getsockname()[1]))
        except OSError:
            first.close()
            second.close()
            if port:
                raise
            continue
        first.listen(64)
        second.listen(64)
        return first, second
    raise OSError("no port free on both 127.0.0.1 and 127.0.0.2")


def serve_forever(port, port_file, handle, server, name):
    """Listens on 127.0.0.1:port and 127.0.0.2:port (0: any port free on both), writes the
    chosen port to port_file when given, and runs handle(server, conn) on a thread of its
    own for each connection, closing the connection after it. name marks what a broken
    exchange prints."""
    def serve(conn):
        try:
            handle(server, conn)
        except Exception as e:  # a broken client must not stop the peer
            print("%s: %r" % (name, e), file=sys.stderr)
        finally:
            close_conn(conn)

    sockets = listen_twice(port)
    if port_file:
        write_atomic(port_file, str(sockets[0].getsockname()[1]))
    while True:
        ready, _, _ = select.select(sockets, [], [])
        for ls in ready:
            conn, _ = ls.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()
