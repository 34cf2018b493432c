#!/bin/sh
# reference.sh DWARFDUMP ADDR2LINE FILE
# Writes FILE.addrs, every address of the line tables of the test's own
# sources (the C library's units are of a later DWARF version) and the address
# two bytes after each row that does not end a sequence, and FILE.addr2line,
# what the LLVM tool answers for them.
set -e
dwarfdump=$1
addr2line=$2
file=$3
"$dwarfdump" --debug-line "$file" |
  awk '/^debug_line\[/{ wanted = 0 } /name: ".*lines_[a-z]*\.c"/{ wanted = 1 }
       wanted && /^0x[0-9a-f]+ /{ print $1; if ($0 !~ /end_sequence/) print $1 "+" }' |
  while read -r a; do
    case $a in
      *+) printf '0x%x\n' $((${a%+} + 2)) ;;
      *) printf '0x%x\n' $((a)) ;;
    esac
  done | sort -u > "$file.addrs"
"$addr2line" -f -i -e "$file" < "$file.addrs" > "$file.addr2line"
