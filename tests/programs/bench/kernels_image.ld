/* Freestanding benchmark kernels for the core test harness: the image
   starts at address 0 (no vectors: an exception stops the run), code at
   0x8000, data behind it; the stack grows down from 0x80000. */
ENTRY(start)
SECTIONS
{
  .vectors 0x0 : { BYTE(0) }
  .text 0x8000 : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }
}
