/* Data placed at one address and loaded at another (AT), as a ROM image
   would be; a build-id note starts the image. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .note.gnu.build-id : { *(.note.gnu.build-id) }
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .ARM.exidx : { *(.ARM.exidx*) }
  .data 0x40000 : AT(0x30000) { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
}
