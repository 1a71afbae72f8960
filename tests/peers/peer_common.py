"""What the loopback peers in this folder share: arguments, the listening loop and atomic writes.

Standard library only. A peer imports it from its own folder (python puts the running
script's folder first on the path).
"""
import argparse
import os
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


def serve_forever(port, port_file, handle, server, name):
    """Listens on 127.0.0.1:port (0: any free port) and on 127.0.0.2 at the same port (a
    second site for tests that cross sites; skipped with a line on stderr when that port is
    taken there), writes the chosen port to port_file when given, and runs
    handle(server, conn) on a thread of its own for each connection, closing the
    connection after it. name marks what a broken exchange prints."""
    def serve(conn):
        try:
            handle(server, conn)
        except Exception as e:  # a broken client must not stop the peer
            print("%s: %r" % (name, e), file=sys.stderr)
        finally:
            close_conn(conn)

    def listener(host, at):
        ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind((host, at))
        ls.listen(64)
        return ls

    def accept_all(ls):
        while True:
            conn, _ = ls.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    ls = listener("127.0.0.1", port)
    chosen = ls.getsockname()[1]
    try:
        other = listener("127.0.0.2", chosen)
        threading.Thread(target=accept_all, args=(other,), daemon=True).start()
    except OSError as e:
        print("%s: no second site on 127.0.0.2:%d: %r" % (name, chosen, e), file=sys.stderr)
    if port_file:
        write_atomic(port_file, str(chosen))
    accept_all(ls)
