/* The ld.lld twin's layout of the interworking program: .text at 0x8000,
   .far_text 40 MB above it. */
SECTIONS {
  . = 0x8000;
  .text : { *(.text.start) *(.text*) }
  .far_text 0x2808000 : { *(.far_text) }
  .data : { *(.data*) }
  .bss : { *(.bss*) }
}
