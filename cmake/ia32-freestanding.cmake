# SPDX-License-Identifier: BSD-2-Clause-Patent
# Firmware image: IA32 protected-mode code with no C library, no heap, no
# exceptions and no run-time type information, linked into one relocatable object.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# -mregparm=3: the firmware's own calls pass their first three arguments in
# registers; every interface other firmware calls or provides is EFIAPI, the
# standard convention (include/Efi.h, held by scripts/check-efiapi).
# -mpreferred-stack-boundary=2: frames keep the 4-byte alignment IA32 code needs;
# nothing in the firmware uses SSE (-mno-sse) or a 16-byte aligned object.
# -fomit-frame-pointer: no frame-pointer chain (the stack figures come from
# -fstack-usage, not from walking frames); -Oz, here and in the MinSizeRel flags, sizes
# every choice for flash (GCC 12; -Os leaves the frame pointer on this target).
# -fno-tree-loop-distribute-patterns keeps the compiler from turning the copy
# loops of arch/ia32/ArchIa32.cpp back into calls of a memcpy/memset that is not there.
set(CMAKE_CXX_FLAGS_INIT
    "-m32 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Oz -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-tree-loop-distribute-patterns \
-mno-sse -mno-red-zone -mregparm=3 -mpreferred-stack-boundary=2 -fomit-frame-pointer")
set(CMAKE_C_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
# As the cache entry itself: CMake would append its -Os to an _INIT value.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of the IA32 firmware (MinSizeRel)")
set(CMAKE_C_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of the IA32 firmware (MinSizeRel)")
set(CMAKE_ASM_FLAGS_INIT "-m32")
