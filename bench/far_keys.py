#!/usr/bin/env python3
"""The first key after an open, a far move and an incremental search on a large file: the key
to screen time (xlat, built from xlat.c beside this script), the longest wait of a client that
connects to the server every 10 ms (how long every window and client was deaf), and the
server's CPU time from the key until the screen is still again (background work included).

    bench/far_keys.py NUVK FILE      (FILE: a large text, e.g. bench/make_input.py's output
                                      repeated to 1 GB; it holds the search's text near its end)
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SEARCHED = "flush_pend"   # the line make_input.py leaves after 99% of the text


def main():
    nuvk, path = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="nuvk-far-keys-")
    xlat = work + "/xlat"
    subprocess.run(["cc", "-O2", "-o", xlat, HERE + "/xlat.c", "-lX11", "-lXext",
                    "-l:libXtst.so.6"], check=True)
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x900x24",
                             "-nolisten", "tcp"], pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    got = b""
    while not got.endswith(b"\n"):
        got += os.read(r, 16)
    env = dict(os.environ, DISPLAY=":" + got.decode().strip(), HOME=work)
    sock = work + "/.nuvk-%d" % ((os.geteuid() * 13251) % 43 + 50000)
    worst, stop = [0.0], [False]

    def probe():
        while not stop[0]:
            t = time.time()
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(sock)
                s.shutdown(socket.SHUT_WR)
                while s.recv(16):
                    pass
                s.close()
                worst[0] = max(worst[0], time.time() - t)
            except OSError:
                pass
            time.sleep(0.01)

    def xl(*args):
        return subprocess.run([xlat] + list(args), env=env, capture_output=True,
                              text=True).stdout

    def cpu(pid):
        f = open("/proc/%d/stat" % pid).read().split(")")[1].split()
        return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")

    subprocess.Popen([nuvk, path], env=env, cwd=work, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    while not os.path.exists(sock):
        time.sleep(0.05)
    s = socket.socket(socket.AF_UNIX)
    s.connect(sock)
    pid = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]
    s.close()
    xl("settle", "1000", "120000")
    threading.Thread(target=probe, daemon=True).start()

    def measure(label, before, key):
        if before:
            xl("keys", *before)
            xl("settle", "400", "60000")
        worst[0] = 0
        c0 = cpu(pid)
        out = [l for l in xl("seq", "1", key, "0,0,1000,800", "300").splitlines() if l.strip()]
        xl("settle", "400", "60000")
        time.sleep(0.3)
        print("%-36s key to screen %-10s  deaf %.3f s  cpu %.2f s" %
              (label, out[0].split()[0] if out else "?", worst[0], cpu(pid) - c0), flush=True)

    search = ["^s", "^s"] + list(SEARCHED.replace("_", " ")) + ["Return"]
    search = [k if k != " " else "underscore" for k in search]
    measure("open: first key", [], "x")
    measure("open: second key", [], "x")
    measure("end of buffer, first letter", ["Escape", "greater"], "x")
    measure("beginning of buffer, first letter", ["Escape", "less"], "x")
    measure("line 10000000, first letter", ["^g"] + list("10000000") + ["Return"], "x")
    measure("search near the end, first Left", search, "Left")
    measure("then a letter", [], "x")
    measure("search from the start, first letter", ["Escape", "less", "x"] + search, "x")
    stop[0] = True
    os.kill(pid, 9)
    xvfb.terminate()
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
