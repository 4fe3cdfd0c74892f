// SPDX-License-Identifier: BSD-2-Clause-Patent
// The probe PEIM's entry point (see ProbePeim.cpp).
#pragma once

#include "PeiServices.h"

// Runs every check, one line each on the debug port and the serial console, and
// returns EFI_SUCCESS whatever they found: the log is the result.
EFI_STATUS EFIAPI ProbeEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);
