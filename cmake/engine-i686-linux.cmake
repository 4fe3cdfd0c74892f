# SPDX-License-Identifier: BSD-2-Clause-Patent
# A fuzzing engine's build (OSS-Fuzz, ClusterFuzzLite; .clusterfuzzlite/build.sh): 32-bit
# x86 Linux like the host tree, with the compiler and flags the engine gives (CC, CXX,
# CFLAGS and CXXFLAGS, -m32 among them for i386), so nothing of either is set here;
# only the i386 libraries are looked for.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig)
