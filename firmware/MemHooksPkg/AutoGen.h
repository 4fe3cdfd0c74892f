// SPDX-License-Identifier: BSD-2-Clause-Patent
// EDK II force-includes the module's generated AutoGen.h into every source it
// compiles (-include AutoGen.h), and this folder comes first on the module's include
// path. The C++ sources have the module's own header for every UEFI and PI
// definition they use, which MdePkg's would collide with: only the generated AutoGen.c,
// which is C, gets the real one.
#ifndef __cplusplus
#include_next <AutoGen.h>
#endif
