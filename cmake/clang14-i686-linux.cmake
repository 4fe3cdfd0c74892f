# SPDX-License-Identifier: BSD-2-Clause-Patent
# Fuzzing build: 32-bit x86 Linux like the host tree, compiled by clang-14, whose
# libFuzzer runtime (libclang-rt-14-dev ships the i386 one) the harnesses link.
# The compiler is named here, not on the command line: a toolchain file that names
# g++ would win over -DCMAKE_CXX_COMPILER, and CMAKE_CXX_FLAGS given by hand would
# replace the -m32 below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig)
