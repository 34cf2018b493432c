#!/bin/sh
# object_reference.sh LD DWARFDUMP ADDR2LINE OBJECT
# Links OBJECT (an object with one code section per function) on its own into
# OBJECT.linked, with the map OBJECT.map, and writes what the LLVM tools
# answer for the linked program in terms of the object's sections:
#   OBJECT.placed       "SECTION ADDRESS" for each of the object's sections
#                       that the link placed at a non-zero address;
#   OBJECT.SECTION.offsets / .addr2line
#                       every line-table address (and two bytes after each
#                       row that does not end a sequence) that lies in
#                       SECTION, as an offset in it, and llvm-addr2line -f -i's
#                       answers for the linked addresses;
#   OBJECT.sections     the names of those sections.
set -e
ld=$1
dwarfdump=$2
addr2line=$3
object=$4
base=$(basename "$object")
"$ld" "$object" -o "$object.linked" -e main --unresolved-symbols=ignore-all -Map="$object.map"
awk -v obj="$base" 'index($0, obj ":(") { n = $5; sub(/^.*:\(/, "", n); sub(/\)$/, "", n);
                                          if ($1 != "0") print n, $1, $3 }' "$object.map" > "$object.layout"
awk '{ print $1, $2 }' "$object.layout" > "$object.placed"
: > "$object.sections"
"$dwarfdump" --debug-line "$object.linked" |
  awk '/^0x[0-9a-f]+ /{ print $1; if ($0 !~ /end_sequence/) print $1 "+" }' |
  while read -r a; do
    case $a in
      *+) printf '%d\n' $((${a%+} + 2)) ;;
      *) printf '%d\n' $((a)) ;;
    esac
  done | sort -n -u > "$object.rows"
while read -r name vma size; do
  start=$((0x$vma))
  end=$((start + 0x$size))
  awk -v s="$start" -v e="$end" -v out="$object.$name.offsets" \
    '$1 >= s && $1 < e { printf "0x%x\n", $1 - s > out; printf "0x%x\n", $1 }' "$object.rows" > "$object.addresses"
  if [ -s "$object.addresses" ]; then
    echo "$name" >> "$object.sections"
    "$addr2line" -f -i -e "$object.linked" < "$object.addresses" > "$object.$name.addr2line"
  fi
done < "$object.layout"
rm -f "$object.rows" "$object.layout" "$object.addresses"
