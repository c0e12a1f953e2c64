#!/usr/bin/env python3
"""Writes a 100 MB text for the benchmarks (NUVK_BENCH_INPUT): text files of /usr/include and
/usr/share, UTF-8 only, with a line of French, German, CJK or emoji every 37 lines. Lines that
search_bench looks for are left out but for one line after 99% of the text."""
import os, re, sys

out, size = sys.argv[1], 100_000_000
extra = ["/* Déjà vu: l'été à Besançon, où la forêt côtoie le château. */\n",
         "// Größenänderung: Übergröße, Straße, schön, Maßstab und Fußgänger.\n",
         "# 中文文本编辑器的测试行：日本語のテキスト、한국어 문장도 있습니다。\n",
         "    note = \"emoji 😀 🚀 ✅ and symbols € £ ¥ § ±\";\n"]
skip = re.compile(rb"count.*buffer|flush_p")
marker = b"    flush_pending_output(state->count, state->buffer);\n"


def lines():
    n = 0
    for root in ("/usr/include", "/usr/share"):
        for d, _, fs in sorted(os.walk(root)):
            for f in sorted(fs):
                p = os.path.join(d, f)
                if os.path.islink(p) or p.endswith(".gz") or os.path.getsize(p) > 4 << 20:
                    continue
                try:
                    b = open(p, "rb").read()
                    b.decode("utf-8")
                except (OSError, UnicodeDecodeError):
                    continue
                if b"\0" in b:
                    continue
                for l in b.splitlines(keepends=True):
                    if skip.search(l):
                        continue
                    n += 1
                    if n % 37 == 0:
                        yield extra[(n // 37) % 4].encode()
                    yield l
            # the mix: about 60% headers, the rest /usr/share
            if root == "/usr/include" and n > 1_500_000:
                break


parts, acc, marked = [], 0, False
for l in lines():
    if not marked and acc + len(l) > size * 0.99:
        parts.append(marker)
        acc += len(marker)
        marked = True
    if acc + len(l) > size - 100:
        break
    parts.append(l)
    acc += len(l)
if not parts[-1].endswith(b"\n"):
    parts.append(b"\n")
    acc += 1
parts.append(b"x" * (size - acc - 1) + b"\n")
data = b"".join(parts)
assert len(data) == size and marked
with open(out, "wb") as f:
    f.write(data)
