/* Fixed places for the relocation fixtures: the relocating code at 0x8000,
   the Thumb and ARM targets just after (within the short branches' reach),
   the data far away. */
SECTIONS {
  . = 0x8000;
  .text : { *(.text) }
  . = 0x8060;
  .near : { *(.targets_n) }
  . = 0x8080;
  .targets : { *(.targets_t) . = ALIGN(16); *(.targets_a) }
  . = 0x20000;
  .data : { *(.data) }
}
