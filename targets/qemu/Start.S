// SPDX-License-Identifier: BSD-2-Clause-Patent
// Start-up of the QEMU image: a multiboot v1 kernel that QEMU's -kernel loader
// enters in 32-bit protected mode (flat segments, interrupts off) after SeaBIOS
// has set the VGA text mode. It loads its own GDT, so nothing of the loader's
// low-memory tables stays in use, puts the stack in RAM where cache-as-RAM would
// hold it on the board, makes MMX usable (the registry's address lives in MM7)
// and calls ImageMain. A warm reset through port 0xCF9 enters here again.
#include "qemu/ImageLayout.h"

#define MULTIBOOT_MAGIC 0x1BADB002
// Page-aligned modules and the memory map; the loader reads the ELF headers.
#define MULTIBOOT_FLAGS 0x00000003

#define CODE_SELECTOR 0x08
#define DATA_SELECTOR 0x10

#define CR0_MP (1 << 1)
#define CR0_EM (1 << 2)
#define CR0_TS (1 << 3)
#define CR0_NE (1 << 5)

        .section .multiboot, "a"
        .balign 4
        .long MULTIBOOT_MAGIC
        .long MULTIBOOT_FLAGS
        .long -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

        .section .text.start, "ax"
        .code32
        .globl ImageStart
ImageStart:
        cli
        cld
        mov     %eax, %esi              // the loader's magic and information block
        mov     %ebx, %edi
        lgdt    ImageGdtDescriptor
        ljmp    $CODE_SELECTOR, $1f
1:      mov     $DATA_SELECTOR, %eax
        mov     %eax, %ds
        mov     %eax, %es
        mov     %eax, %fs
        mov     %eax, %gs
        mov     %eax, %ss
        mov     $IMAGE_STACK_TOP, %esp
        mov     %cr0, %eax
        and     $~(CR0_EM | CR0_TS), %eax
        or      $(CR0_MP | CR0_NE), %eax
        mov     %eax, %cr0
        fninit
        push    %edi
        push    %esi
        call    ImageMain
2:      cli
        hlt
        jmp     2b

// void ImageEnablePaging(uint32_t pageDirectory): 4 MiB pages allowed, CR3 loaded,
// paging on. The tables map the code that runs here one to one.
#define CR4_PSE (1 << 4)
#define CR0_PG (1 << 31)
        .globl ImageEnablePaging
ImageEnablePaging:
        mov     4(%esp), %eax
        mov     %eax, %cr3
        mov     %cr4, %eax
        or      $CR4_PSE, %eax
        mov     %eax, %cr4
        mov     %cr0, %eax
        or      $CR0_PG, %eax
        mov     %eax, %cr0
        jmp     1f
1:      ret

// One entry stub per exception vector: a fault in firmware ends the run with a
// report instead of a triple fault that would look like a reset.
.macro FAULT_STUB vector
        .globl ImageFaultStub\vector
ImageFaultStub\vector:
        push    $\vector
        jmp     FaultCommon
.endm
        .irp v, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        FAULT_STUB \v
        .endr

FaultCommon:
        // Stack: vector, then (error code,) EIP, CS, EFLAGS; the error code is
        // sorted out on the C++ side, which knows the vectors that push one.
        mov     %esp, %eax
        push    %eax
        call    ImageFault
3:      cli
        hlt
        jmp     3b

        .section .rodata
        .balign 16
        .globl ImageFaultStubs
ImageFaultStubs:
        .irp v, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .long ImageFaultStub\v
        .endr

        .balign 8
// Flat 4 GiB code and data, accessed bits preset so the processor never writes
// the table.
ImageGdt:
        .quad 0
        .quad 0x00CF9B000000FFFF
        .quad 0x00CF93000000FFFF
ImageGdtEnd:
ImageGdtDescriptor:
        .word ImageGdtEnd - ImageGdt - 1
        .long ImageGdt
