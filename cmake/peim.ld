/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* memhooks.efi: code, read-only data, the one writable byte and the base relocations,
   each section aligned so that its file offset is its RVA (execute in place). */
SECTIONS
{
  .text __image_base__ + ALIGN(SIZEOF_HEADERS, __section_alignment__) : { *(.text .text.*) }
  .rdata ALIGN(__section_alignment__) : { *(.rodata .rodata.*) }
  .data ALIGN(__section_alignment__) : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
  .reloc ALIGN(__section_alignment__) : { *(.reloc) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.idata*) }
}
