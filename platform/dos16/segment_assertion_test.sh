#!/usr/bin/env bash
# The linker script refuses a program whose image, .bss and 4 KiB stack do not fit in its 64 KiB segment,
# and takes one that just fits.
set -euo pipefail
script=$(dirname "$0")/dos16.ld
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

link() {  # link BSS_BYTES: a program of a few bytes with that much .bss
  printf '\t.code16\n\t.section .text.start,"ax"\n\t.globl _start\n_start:\tret\n\t.lcomm data, %d\n' "$1" \
    >"$dir/p.S"
  gcc -m16 -c "$dir/p.S" -o "$dir/p.o"
  ld -m elf_i386 -nostdlib --no-warn-rwx-segments -T "$script" "$dir/p.o" -o "$dir/p.elf" 2>"$dir/ld.txt"
}

# The stack floor, .bss end plus 4 KiB, may reach 0xFFFE (DOS's first SP).
link 4096  # (gas aligns a large .lcomm block to 8)
start=$((0x$(nm "$dir/p.elf" | awk '$3 == "__bss_start" {print $1}')))
fits=$((0xFFFE - 0x1000 - start))
link "$fits" || { echo "a program that fits was refused:"; cat "$dir/ld.txt"; exit 1; }
if link $((fits + 1)); then
  echo "a program 1 byte too large was linked"
  exit 1
fi
grep -q "do not fit in one 64 KiB segment" "$dir/ld.txt" || { echo "refused without the message:"; cat "$dir/ld.txt"; exit 1; }
echo "segment assertion: $fits bytes of .bss fit, $((fits + 1)) do not"
