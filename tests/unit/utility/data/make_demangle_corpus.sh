#!/usr/bin/env bash
# Regenerates demangle_corpus.txt (run by hand, once; the test only reads
# the result). Names come from tests/programs/demangle/corpus.cpp compiled
# by clang++-19 for the host and for ARM, and from the dynamic symbols of
# the host's libstdc++ and libclang-cpp; expected texts from llvm-cxxfilt-19.
# Usage: make_demangle_corpus.sh <ofl-demangle> > demangle_corpus.txt
set -euo pipefail
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
src=$here/../../../programs/demangle/corpus.cpp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clang++-19 -std=c++20 -O0 -DCORPUS_HOSTED -c "$src" -o "$tmp/host.o"
clang++-19 --target=arm-none-eabi -march=armv5te -mfloat-abi=soft -std=c++20 -O0 -ffreestanding \
  -fno-exceptions -c "$src" -o "$tmp/arm.o"
{
  llvm-nm-19 "$tmp/host.o" "$tmp/arm.o" | awk '{print $NF}' | grep '^_Z'
  llvm-nm-19 -D --defined-only /usr/lib/x86_64-linux-gnu/libstdc++.so.6 | awk '{print $NF}' |
    grep '^_Z' | sed 's/@.*//' | awk 'NR % 3 == 0'
  llvm-nm-19 -D --defined-only /usr/lib/llvm-19/lib/libclang-cpp.so.19.1 | awk '{print $NF}' |
    grep '^_Z' | awk 'length($0) < 240 && NR % 37 == 0'
} | sort -u > "$tmp/names"
llvm-cxxfilt-19 < "$tmp/names" > "$tmp/llvm"
"$tool" < "$tmp/names" > "$tmp/ours"
# Our text joins a line only where it differs from llvm-cxxfilt's beyond
# the spellings the test rewrites (llvm_spelling in demangle_test.cpp).
paste "$tmp/names" "$tmp/llvm" "$tmp/ours" | python3 -c '
import re, sys
def numbered(d):
    n = int(d)
    return "" if n <= 1 else str(n - 2)
def spelling(s):
    s = re.sub(r"\{lambda\((.*?)\)#(\d+)\}", lambda m: "\x27lambda%s\x27(%s)" % (numbered(m.group(2)), m.group(1)), s)
    s = re.sub(r"\{unnamed type#(\d+)\}", lambda m: "\x27unnamed%s\x27" % numbered(m.group(1)), s)
    while "> >" in s:
        s = s.replace("> >", ">>")
    s = re.sub(r" \[clone ([^\]]*)\]", r" (\1)", s)
    s = s.replace("decltype(nullptr)", "std::nullptr_t")
    s = s.replace("TLS init function for", "thread-local initialization routine for")
    s = s.replace("TLS wrapper function for", "thread-local wrapper routine for")
    s = s.replace("operator<< <", "operator<<<").replace("operator< <", "operator<<")
    return s
for line in sys.stdin:
    name, llvm, ours = line.rstrip("\n").split("\t")
    print(name + "\t" + llvm if spelling(ours) == llvm else name + "\t" + llvm + "\t" + ours)
'
