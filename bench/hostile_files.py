#!/usr/bin/env python3
"""Time and peak memory of armsim loading text-format files whose data is
declared over, or scattered across, the whole 4 GB space (one small record
per 64 KB page). Usage: bench/hostile_files.py path/to/armsim

Each file holds at 0 a program that writes the byte at 0xffff0000 and exits
with it as its status (90, "Z")."""
import os, subprocess, sys, tempfile

PROGRAM = b''.join(w.to_bytes(4, 'little') for w in
                   (0xe59f2008, 0xe5d20000, 0xef000000, 0xef000011, 0xffff0000))

def tek_number(v):
    h = '%X' % v
    return '%X' % len(h) + h

def tek_record(t, body):
    def val(c):
        if c.isdigit(): return ord(c) - 48
        if 'A' <= c <= 'Z': return ord(c) - 55
        if 'a' <= c <= 'z': return ord(c) - 57
        return {'$': 36, '%': 37, '.': 38, '_': 39}.get(c, 0)
    length = '%02X' % (len(body) + 5)
    return '%%%s%s%02X%s\n' % (length, t, sum(map(val, length + t + body)) & 0xff, body)

def tekhex(every_page):
    text = tek_record('3', '2.d1' + tek_number(0) + tek_number(0xffffffff))
    text += tek_record('6', tek_number(0) + PROGRAM.hex().upper())
    for page in range(1 if every_page else 0xffff, 0x10000):
        text += tek_record('6', tek_number(page << 16) + '5A')
    return text

def srec():
    def rec(t, a, d):
        b = bytes([4 + len(d) + 1]) + a.to_bytes(4, 'big') + d
        return 'S%d%s%02X\r\n' % (t, b.hex().upper(), ~sum(b) & 0xff)
    return rec(3, 0, PROGRAM) + ''.join(rec(3, p << 16, b'ZZZZ') for p in range(1, 0x10000)) + rec(7, 0, b'')

def ihex():
    def rec(t, a, d):
        b = bytes([len(d), a >> 8, a & 0xff, t]) + d
        return ':%s%02X\n' % (b.hex().upper(), -sum(b) & 0xff)
    return (rec(0, 0, PROGRAM) + ''.join(rec(4, 0, p.to_bytes(2, 'big')) + rec(0, 0, b'Z') for p in range(1, 0x10000))
            + rec(1, 0, b''))

def main():
    armsim = sys.argv[1] if len(sys.argv) > 1 else 'build/release/armsim'
    files = {'whole_space.tek': tekhex(False), 'every_page.tek': tekhex(True),
             'every_page.srec': srec(), 'every_page.hex': ihex()}
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            path = os.path.join(tmp, name)
            with open(path, 'w') as f:
                f.write(text)
            r = subprocess.run(['/usr/bin/time', '-f', '%e %M', armsim, path], capture_output=True, text=True)
            seconds, kb = r.stderr.strip().splitlines()[-1].split()
            print('%-16s %8d bytes  status %3d  %6s s  %7.1f MB' % (name, len(text), r.returncode, seconds,
                                                                   int(kb) / 1024))

main()
