/* Test programs load at 0x8000, above the monitor's vectors, stacks and
   floating-point emulator image. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { KEEP(*(.text.start)) *(.text.startup .text.startup.*) *(.text .text.*) *(.glue_7 .glue_7t) }
  .rodata : { *(.rodata .rodata.*) }
  .ARM.extab : { *(.ARM.extab*) }
  .ARM.exidx : { PROVIDE(__exidx_start = .); *(.ARM.exidx*) PROVIDE(__exidx_end = .); }
  . = ALIGN(4);
  .preinit_array : { PROVIDE(__preinit_array_start = .); KEEP(*(.preinit_array*)) PROVIDE(__preinit_array_end = .); }
  .init_array : { PROVIDE(__init_array_start = .); KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) PROVIDE(__init_array_end = .); }
  .fini_array : { PROVIDE(__fini_array_start = .); KEEP(*(SORT(.fini_array.*))) KEEP(*(.fini_array)) PROVIDE(__fini_array_end = .); }
  .data : { *(.data .data.*) }
  . = ALIGN(4);
  .bss : { __bss_start__ = .; __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end__ = .; }
  __end__ = .; end = .; _end = .;
}
