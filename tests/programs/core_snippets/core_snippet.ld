/* Core test snippets: vectors at 0, code at 0x8000. The byte after the
   vectors makes the raw image start at address 0 even without vectors. */
ENTRY(start)
SECTIONS
{
  .vectors 0x0 : { KEEP(*(.vectors)) BYTE(0) }
  .text 0x8000 : { *(.text*) }
  .data : { *(.data*) }
  .bss : { *(.bss*) }
}
