#!/usr/bin/env python3
"""Key-to-screen latency of nuvk against gvim and vim in xterm, each editor alone on an Xvfb
display of its own.

The same font (DejaVu Sans Mono, 14 px) and window (80x40) for all; xlat (xlat.c beside this
script) sends keys with XTest and times the first changed pixels of the cursor's row. Each row
of the table runs paired alternating rounds of 20 keys (x and BackSpace in turn, or Pg Dn and
Pg Up); the ratio is the median of the paired round medians. Each round also times the X
server's CPU for the keys (from /proc/PID/schedstat of its Xvfb): 100 keys sent 20 ms apart
with no watching of the screen, less the same number of Shift presses, which draw nothing; the
table gives the median over the rounds, in ms a key.

    bench/key_latency.py [ROUNDS] [ROW...]     (NUVK=path/to/nuvk to measure another build;
                                                PEER=gvim,xterm the peers, none: nuvk alone)
Rows: code comment lines5000 prose tabs longline pages huge hugestart line50 line50start
line50mid
(default: all but the huge and line50 ones, whose inputs take a while to make).
gvim and xterm (with vim) come from the vim-gtk3 and xterm packages, installed quietly when
missing and run as root.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
procs = []


def sh(argv, **kw):
    return subprocess.run(argv, **kw)


def xvfb():
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x900x24",
                          "-nolisten", "tcp"], pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    got = b""
    while not got.endswith(b"\n"):
        got += os.read(r, 16)
    os.close(r)
    procs.append(p)
    return ":" + got.decode().strip(), p.pid


def c_source(lines):
    out = ["#include <stdio.h>", "#include <stdlib.h>"]
    i = 0
    while len(out) < lines:
        i += 1
        out += [f"/* step {i}: add the numbers of the table and keep the largest one */",
                f"static int step_{i}(const int *table, int n) {{",
                "  int total = 0, largest = table[0];",
                "  for (int k = 0; k < n; k++) {",
                "    total += table[k]; if (table[k] > largest) largest = table[k];",
                "  }",
                f"  return total + largest * {i};",
                "}"]
    return out[:lines]


def make_inputs(d):
    small = c_source(200)
    open(f"{d}/small.c", "w").write("\n".join(small) + "\n")
    big = c_source(5000)
    big[2500] = "  int middle_mark = 0;"
    open(f"{d}/big.c", "w").write("\n".join(big) + "\n")
    for i in range(1, 21):
        shutil.copy(f"{d}/small.c", f"{d}/tab{i:02d}.c")
    open(f"{d}/long.c", "w").write("int a;\n/*" + ("abcdefghij" * 1000)[:9996] + "*/\nint b;\n")
    text = open("/usr/share/common-licenses/GPL-3").read()
    prose = (text * (1_000_000 // len(text) + 1))[:1_000_000]
    cut = prose.index("\n", len(prose) // 2)
    prose = prose[:cut] + "\nThe middle paragraph of this text.\n" + prose[cut:]
    open(f"{d}/prose.txt", "w").write(prose)


def make_huge(d):
    block = open(f"{d}/big.c").read()
    with open(f"{d}/huge.c", "w") as f:
        for _ in range(100_000_000 // len(block) + 1):
            f.write(block)


def make_line50(d):
    # the C source with its newlines made blanks: one line of 50 MB, a mark in its middle
    block = " ".join(c_source(5000)) + " "
    line = (block * (50_000_000 // len(block) + 1))[:50_000_000]
    middle = line.index(" ", len(line) // 2)
    with open(f"{d}/line50.c", "w") as f:
        f.write(line[:middle] + " line_middle_mark" + line[middle:] + "\n")


# name: (files, nuvk search, gvim search, keys, nuvk keys after opening, gvim keys after 'i')
ROWS = {
    "code": ("200-line C file, in code", ["small.c"], "largest = table", "largest = table",
             "x,BackSpace", [], []),
    "comment": ("200-line C file, in a comment", ["small.c"], "keep the largest",
                "keep the largest", "x,BackSpace", [], []),
    "lines5000": ("5,000-line C file", ["big.c"], "middle_mark", "middle_mark", "x,BackSpace",
                  [], []),
    "prose": ("1 MB of prose, spelling on", ["prose.txt"], "middle paragraph",
              "middle paragraph", "x,BackSpace", [], []),
    "tabs": ("20 tabs of C", [f"tab{i:02d}.c" for i in range(1, 21)], "largest = table",
             "largest = table", "x,BackSpace", [], []),
    "longline": ("a 10,000-character line, at its end", ["long.c"], "hij*/", "\\*/",
                 "x,BackSpace", [], ["End"]),
    "pages": ("Pg Dn / Pg Up, 5,000-line file", ["big.c"], "middle_mark", "middle_mark",
              "Next,Prior", [], []),
    "huge": ("100 MB C file, typing at its end", ["huge.c"], "", "", "x,BackSpace",
             ["Escape", "greater"], ["^End"]),
    "hugestart": ("100 MB C file, typing at its start", ["huge.c"], "", "", "x,BackSpace",
                  [], []),
    "line50": ("a 50 MB line of C, at its end", ["line50.c"], "", "", "x,BackSpace",
               ["Escape", "greater"], ["^End"]),
    "line50start": ("a 50 MB line of C, at its start", ["line50.c"], "", "", "x,BackSpace",
                    [], []),
    "line50mid": ("a 50 MB line of C, in its middle", ["line50.c"], "line_middle_mark",
                  "line_middle_mark", "x,BackSpace", [], []),
}


def wait_window(xlat, env, editor=None):
    for _ in range(1200):
        if sh([xlat, "info"], env=env, capture_output=True).returncode == 0:
            return
        if editor is not None and editor.poll() is not None:
            return
        time.sleep(0.05)


def start(kind, nuvk, xlat, inputs, row):
    _, files, search, gsearch, _, after, gafter = row
    display, server = xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=tempfile.mkdtemp(prefix="key_latency."),
               XVFB_PID=str(server))
    home = env["HOME"]
    for f in files:
        shutil.copy(f"{inputs}/{f}", home)
    if kind == "nuvk":
        procs.append(subprocess.Popen([nuvk, "-daemon", "-p", "-l", "-r"], env=env, cwd=home,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(500):
            if any(n.startswith(".nuvk-") for n in os.listdir(home)):
                break
            time.sleep(0.01)
        sh([nuvk, "-g", "80x40+0+0"] + (["-s", search] if search else []) + files, env=env,
           cwd=home, timeout=300)
    else:
        vim_set = "set tabpagemax=50 backspace=indent,eol,start"
        if kind == "gvim":
            cmd = ["gvim", "-f", "--cmd", "set guifont=DejaVu\\ Sans\\ Mono\\ 10.5 guioptions=M "
                   "lines=40 columns=80 guicursor+=a:blinkon0"]
        else:
            # 14 px DejaVu Sans Mono, as in the other windows; no blinking cursor either
            cmd = ["xterm", "-fa", "DejaVu Sans Mono", "-fs", "10.5", "-geometry", "80x40+0+0",
                   "-xrm", "XTerm*cursorBlink: false", "-e", "vim"]
        cmd += ["-u", "NONE", "-U", "NONE", "-N", "--cmd", vim_set, "-c", "syntax on"]
        if gsearch:
            cmd += ["-c", 'call search("%s")' % gsearch.replace('"', '\\"')]
        cmd += (["-p"] if len(files) > 1 else []) + files
        # A peer that ends before its window shows (xterm does, now and then, on a loaded
        # machine) is started again.
        for attempt in range(3):
            with open(f"{home}/{kind}.err", "w") as err:
                p = subprocess.Popen(cmd, env=dict(env, TERM="xterm-256color") if kind == "xterm"
                                     else env, cwd=home, stdout=subprocess.DEVNULL, stderr=err)
            procs.append(p)
            wait_window(xlat, env, p)
            if p.poll() is None:
                break
            print(f"key_latency: {kind} ended before its window showed (status {p.returncode}): "
                  + open(f"{home}/{kind}.err").read().strip()[:300], file=sys.stderr)
        after = ["i"] + gafter
    wait_window(xlat, env)
    sh([xlat, "settle", "1500", "120000"], env=env, stdout=subprocess.DEVNULL)
    for k in after:
        sh([xlat, "keys", k], env=env)
        sh([xlat, "settle", "500", "60000"], env=env, stdout=subprocess.DEVNULL)
    return env


def seq(xlat, env, keys):
    out = sh([xlat, "seq", "20", keys, "auto"], env=env, capture_output=True, text=True,
             timeout=600).stdout
    for word in out.split():
        if word.startswith("median="):
            return float(word[7:])
    return None


def server_cpu(env):
    with open(f"/proc/{env['XVFB_PID']}/schedstat") as f:
        return int(f.read().split()[0]) / 1e6


def xcpu(xlat, env, keys, n=100):
    """The X server's CPU in ms a key: n keys less n Shift presses."""
    cycle = keys.split(",")
    spent = []
    for sent in ([cycle[i % len(cycle)] for i in range(n)], ["Shift_L"] * n):
        before = server_cpu(env)
        sh([xlat, "keys"] + sent, env=env)
        sh([xlat, "settle", "200", "10000"], env=env, stdout=subprocess.DEVNULL)
        spent.append(server_cpu(env) - before)
    return (spent[0] - spent[1]) / n


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 5
    names = args or [n for n in ROWS if not n.startswith(("huge", "line50"))]
    nuvk = os.path.abspath(os.environ.get("NUVK", f"{ROOT}/build/release/nuvk"))
    if "NUVK" not in os.environ:
        sh(["cmake", "-S", ROOT, "-B", f"{ROOT}/build/release", "-DCMAKE_BUILD_TYPE=Release",
            "-DNUVK_TESTS=OFF"], stdout=subprocess.DEVNULL, check=True)
        sh(["cmake", "--build", f"{ROOT}/build/release", "-j4", "--target", "nuvk", "nuvk_editor"],
           stdout=subprocess.DEVNULL, check=True)
    wanted = [p for p in os.environ.get("PEER", "gvim,xterm").split(",") if p in ("gvim", "xterm")]
    packages = {"gvim": "vim-gtk3", "xterm": "xterm"}
    missing = [packages[p] for p in wanted if not shutil.which(p)]
    if missing and os.getuid() == 0:
        sh(["apt-get", "install", "-y", "-qq"] + missing, env=dict(os.environ,
           DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peers = [p for p in wanted if shutil.which(p) and (p != "xterm" or shutil.which("vim"))]
    for p in wanted:
        if p not in peers:
            print(f"key_latency: {p} is not installed and cannot be installed here; left out")
    work = tempfile.mkdtemp(prefix="key_latency.")
    xlat = f"{work}/xlat"
    sh(["cc", "-O2", "-o", xlat, f"{HERE}/xlat.c", "-lX11", "-lXext", "-l:libXtst.so.6"], check=True)
    make_inputs(work)
    if any(n.startswith("huge") for n in names):
        make_huge(work)
    if any(n.startswith("line50") for n in names):
        make_line50(work)
    print(f"load: {open('/proc/loadavg').read().split()[0]}; {rounds} paired rounds of 20 keys")
    names_of = {"gvim": "gvim", "xterm": "vim in xterm"}
    print("| case | nuvk ms | " + "".join(f"{names_of[p]} ms | " for p in peers) +
          "".join(f"nuvk / {names_of[p]} | " for p in peers) +
          "".join(f"X CPU {names_of.get(e, e)} | " for e in ["nuvk"] + peers))
    for name in names:
        row = ROWS[name]
        eds = ["nuvk"] + peers
        envs = {e: start(e, nuvk, xlat, work, row) for e in eds}
        got = {e: [] for e in eds}
        cpu = {e: [] for e in eds}
        for r in range(rounds):
            # the order turns each round, so that no editor always runs first
            k = r % len(eds)
            for e in eds[k:] + eds[:k]:
                got[e].append(seq(xlat, envs[e], row[4]))
                cpu[e].append(xcpu(xlat, envs[e], row[4]))
        med = {e: statistics.median([v for v in got[e] if v is not None] or [float("nan")])
               for e in eds}
        line = f"| {row[0]} | " + "".join(f"{med[e]:.2f} | " for e in eds)
        for p in peers:
            ratios = [a / b for a, b in zip(got["nuvk"], got[p]) if a and b]
            line += f"{statistics.median(ratios) if ratios else float('nan'):.2f} | "
        line += "".join(f"{statistics.median(cpu[e]):.3f} | " for e in eds)
        print(line, flush=True)
        sh([nuvk, "-q"], env=envs["nuvk"], cwd=envs["nuvk"]["HOME"], stdout=subprocess.DEVNULL,
           stderr=subprocess.DEVNULL)
        for e in eds:
            shutil.rmtree(envs[e]["HOME"], ignore_errors=True)
        while procs:
            p = procs.pop()
            p.terminate()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    # a bench stopped by a signal takes its displays and editors with it
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        main()
    finally:
        for p in procs:
            p.terminate()
