/* The floating-point emulator image: code, data and stack from 0x2000 (the
   entry code first, so that `saved_vector` lands at 0x2184), the tail with
   the entry word, end marker and message blocks at 0x7200. */
ENTRY(entry)
SECTIONS
{
  .text 0x2000 : {
    KEEP(*fpe_image.o(.text))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.* COMMON)
  }
  ASSERT(. <= 0x7200, "floating-point emulator: code and data do not fit below the image's tail at 0x7200")
  .fpe_tail 0x7200 : { KEEP(*(.fpe_tail)) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) }
}
