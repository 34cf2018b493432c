/* Harness images start at address 0: vectors (none here), code at 0x8000,
   and one function far above the rest. */
ENTRY(start)
SECTIONS
{
  .vectors 0x0 : { BYTE(0) }
  .text 0x8000 : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  .far_text 0x40000 : { *(.far_text) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }
}
