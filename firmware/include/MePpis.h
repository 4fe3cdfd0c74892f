// SPDX-License-Identifier: BSD-2-Clause-Patent
// The management engine as other modules of the board present it: where its PCI
// device is (MeLocationPpi), how to send it a message (MeMessagePpi), the status
// registers saved while it was still visible (MeStatusHob), and the record this
// module keeps of it (MeBootInfo).
#pragma once

#include "Guid.h"

inline constexpr EFI_GUID ME_LOCATION_PPI_GUID = Guid("6c7d2e2c-c2b9-4c87-bfcc-a0bee677c154");
inline constexpr EFI_GUID ME_MESSAGE_PPI_GUID = Guid("2120e294-5394-4dff-8f5b-424b66bfc483");
inline constexpr EFI_GUID ME_STATUS_HOB_GUID = Guid("52885e62-4c4d-9546-2dba-2a8489eea8a3");
inline constexpr EFI_GUID ME_BOOT_INFO_HOB_GUID = Guid("c0bc8ed5-078c-49c7-9cf9-f873ffe55081");

struct ME_LOCATION_PPI;
// Writes the one value whose pointer is not null; the fifth argument is always null.
using ME_GET_LOCATION = EFI_STATUS(EFIAPI *)(const ME_LOCATION_PPI *This, uint32_t *Segment, uint32_t *Bus,
                                             uint32_t *Device, void *Reserved);
struct ME_LOCATION_PPI {
  uint32_t Owner[14];  // the producer's own members
  ME_GET_LOCATION GetMeLocation;
};
static_assert(offsetof(ME_LOCATION_PPI, GetMeLocation) == 0x38);

struct ME_MESSAGE_PPI;
// Sends `Request` and receives the answer into `Response`; *ResponseLength holds the
// buffer's size on entry and the bytes received on return.
using ME_SEND_RECEIVE = EFI_STATUS(EFIAPI *)(const ME_MESSAGE_PPI *This, uint32_t Client, uint32_t A3, uint32_t A4,
                                             uint32_t A5, uint32_t A6, const void *Request, uint32_t RequestLength,
                                             void *Response, uint32_t *ResponseLength, uint32_t A11, uint32_t A12);
struct ME_MESSAGE_PPI {
  ME_SEND_RECEIVE MeSendReceive;
};
static_assert(offsetof(ME_MESSAGE_PPI, MeSendReceive) == 0);

// MeStatusHob data: 8 bytes of the producer's, then the six status registers of the
// first ME interface in the order of ME_STATUS_REGISTERS; 0 means not saved.
inline constexpr uint32_t ME_STATUS_HOB_FIRST_REGISTER = 8;
inline constexpr uint32_t ME_STATUS_REGISTERS[] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};
inline constexpr uint32_t ME_STATUS_HOB_DATA_SIZE = ME_STATUS_HOB_FIRST_REGISTER + 6 * 4;

// MeBootInfo data.
namespace MeBootInfoField {
inline constexpr uint32_t Kind = 0x00;        // u32
inline constexpr uint32_t KindCode = 0x04;    // u8
inline constexpr uint32_t KindDetail = 0x05;  // u8
}  // namespace MeBootInfoField
inline constexpr uint16_t ME_BOOT_INFO_HOB_LENGTH = 30;
