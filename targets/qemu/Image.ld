/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The QEMU image: one multiboot v1 ELF loaded at 1 MiB. The multiboot header
   comes first so that it lies within the file's first 8 KiB. Code, read-only data
   and the module's one writable byte go into segments of their own. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(ImageStart)

PHDRS
{
  text PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = 0x00100000;
  .text : {
    KEEP(*(.multiboot))
    *(.text.start)
    *(.text .text.*)
  } :text
  . = ALIGN(0x1000);
  .rodata : { *(.rodata .rodata.*) } :rodata
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) } :data
  .bss : { *(.bss .bss.* COMMON) } :data
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
