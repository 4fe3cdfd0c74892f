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
# -fno-tree-loop-distribute-patterns keeps the compiler from turning the copy
# loops of BaseMemory.h back into calls of a memcpy/memset that is not there.
set(CMAKE_CXX_FLAGS_INIT
    "-m32 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Os -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-tree-loop-distribute-patterns \
-mno-sse -mno-red-zone -mregparm=3 -mpreferred-stack-boundary=2")
set(CMAKE_C_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
set(CMAKE_ASM_FLAGS_INIT "-m32")
