// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's records as the core defines them, and the pointer registry
// they are published in: offsets, sizes, slot numbers and GUIDs, written out here
// from the core's own record definitions. The memhooks module has its own copy of
// the fields it reads and writes; the core stand-in does not take them from there,
// so a field the module places at a wrong offset misses what the core keeps.
// Every record is packed and reached at byte offsets.
#pragma once

#include <cstdint>

#include "Guid.h"
#include "Hob.h"
#include "PeiServices.h"

namespace core_records {

// CoreHost (registry slot 0), about 360 KB; the fields other components touch.
namespace CoreHost {
// The core's own bookkeeping, outside every field the board reads: the record's
// address when it was last placed, so that pointers between the records move with
// them when the foundation relocates pool.
inline constexpr uint32_t SELF = 0x0;
inline constexpr uint32_t PEI_SERVICES = 0x23E58;  // EFI_PEI_SERVICES ** copy
inline constexpr uint32_t WARNING_LOG = 0x23E64;   // 32-byte header: +0 bytes used (u32)
inline constexpr uint32_t WARNING_LOG_HEADER_SIZE = 32;
inline constexpr uint32_t WARNING_ENTRIES = 0x23E84;
inline constexpr uint32_t WARNING_ENTRIES_SIZE = 4096;
inline constexpr uint32_t CHANNEL_ENABLED = 0x2580C;  // u8 per channel: the core's channel state
inline constexpr uint32_t CHANNEL_ENABLED_SOCKET_STRIDE = 0x4778;
inline constexpr uint32_t CHANNEL_ENABLED_CHANNEL_STRIDE = 0x7AC;
inline constexpr uint32_t MSR_SERVICE_TABLE = 0x58F54;    // pointer to the per-socket MSR service
inline constexpr uint32_t MSR_SERVICE_CONTEXT = 0x58F58;  // pointer to its context
inline constexpr uint32_t SIZE = MSR_SERVICE_CONTEXT + 4;
inline constexpr uint32_t SOCKETS = 2;
inline constexpr uint32_t CHANNELS_PER_SOCKET = 8;
constexpr uint32_t ChannelEnabled(uint32_t socket, uint32_t channel) {
  return CHANNEL_ENABLED + socket * CHANNEL_ENABLED_SOCKET_STRIDE + channel * CHANNEL_ENABLED_CHANNEL_STRIDE;
}
}  // namespace CoreHost

// PlatformHost (registry slot 2).
namespace PlatformHost {
inline constexpr uint32_t RESET_REQUEST = 0x0C;      // u8: nonzero asks the core for a reset
inline constexpr uint32_t PCI_ACCESS_TABLE = 0x877;  // pointer to the core's PCI access functions
inline constexpr uint32_t SIZE = PCI_ACCESS_TABLE + 4;
}  // namespace PlatformHost

// MemorySettings (registry slot 3): per socket 78 bytes of channel settings, 9 a
// channel, whose first byte enables the channel.
namespace MemorySettings {
inline constexpr uint32_t CHANNEL_ENABLE = 0xB9;
inline constexpr uint32_t CHANNEL_ENABLE_SOCKET_STRIDE = 78;
inline constexpr uint32_t CHANNEL_ENABLE_CHANNEL_STRIDE = 9;
inline constexpr uint32_t ME_FLAG = 0x868;          // u8
inline constexpr uint32_t RECOVERY_SWITCH = 0x8AA;  // u8: 1 turns fatal-error recovery on
inline constexpr uint32_t CHECKPOINT_PORT = 0x8BB;  // u16
inline constexpr uint32_t SIZE = CHECKPOINT_PORT + 2;
constexpr uint32_t ChannelEnable(uint32_t socket, uint32_t channel) {
  return CHANNEL_ENABLE + socket * CHANNEL_ENABLE_SOCKET_STRIDE + channel * CHANNEL_ENABLE_CHANNEL_STRIDE;
}
}  // namespace MemorySettings

// PlatformPolicy (registry slot 8) and the PlatformSettings block it points to.
namespace PlatformPolicy {
inline constexpr uint32_t PLATFORM_SETTINGS = 0x04;  // pointer
inline constexpr uint32_t SIZE = PLATFORM_SETTINGS + 4;
}  // namespace PlatformPolicy
namespace PlatformSettings {
inline constexpr uint32_t BOARD_CONFIG_HOB = 0xE8D;      // u8
inline constexpr uint32_t FLASH_PROTECT_OPTION = 0xF11;  // u8
inline constexpr uint32_t SOCKET_PRESENT_MASK = 0x1093;  // u32
inline constexpr uint32_t SIZE = SOCKET_PRESENT_MASK + 4;
}  // namespace PlatformSettings

// The pointer registry: a GUID HOB whose data is sixteen 64-bit slots (the record's
// address in the low half) followed by the sixteen PPI descriptors that publish them.
inline constexpr EFI_GUID REGISTRY_HOB_GUID = Guid("a6a8d25b-fab2-411a-9877-fe9fe407c7ba");
inline constexpr uint32_t REGISTRY_SLOTS = 16;
inline constexpr uint16_t REGISTRY_HOB_LENGTH = 0x158;
struct Registry {
  uint64_t Slot[REGISTRY_SLOTS];
  EFI_PEI_PPI_DESCRIPTOR Descriptor[REGISTRY_SLOTS];
};
static_assert(sizeof(Registry) == 320 && sizeof(EFI_HOB_GUID_TYPE) + sizeof(Registry) == REGISTRY_HOB_LENGTH);
namespace Slot {
inline constexpr uint32_t CORE_HOST = 0;
inline constexpr uint32_t PLATFORM_HOST = 2;
inline constexpr uint32_t MEMORY_SETTINGS = 3;
inline constexpr uint32_t PLATFORM_POLICY = 8;
}  // namespace Slot
inline constexpr EFI_GUID REGISTRY_SLOT_GUIDS[REGISTRY_SLOTS] = {
    Guid("4874dfb1-1dd6-4b8a-80c0-eb64c11388a0"), Guid("216f5289-c0e7-4cdb-90d4-e1391dc1a2b9"),
    Guid("6052067b-8dba-4b35-bf6a-4861f5bf1ade"), Guid("58f6472a-76e3-4b59-bb25-67bbe1d9cefe"),
    Guid("b805014f-2a1c-4c03-9d8e-704ffd254347"), Guid("6411f543-11a7-4011-a489-e774a1711e0c"),
    Guid("4a2981e0-e7dc-44a1-8c1d-3f2cb00680e5"), Guid("a3906b6f-a8cb-4d52-a228-7399880d00c4"),
    Guid("780d94c7-16e5-4aa4-b659-93dd8e59c769"), Guid("889e90f5-6d1a-464f-a0d1-eca9108f9f50"),
    Guid("c0e7a6d2-cf42-4b6f-b5f7-dae21d29ed90"), Guid("53bb39a7-7f4c-4131-b26a-2ed879f687f6"),
    Guid("90668208-b482-44b5-84cb-b6a46208614d"), Guid("5a711c62-e7d6-42b4-a15e-e62aa8071bf8"),
    Guid("428c54d4-77d2-431e-8676-4bc20220fbf2"), Guid("3b9a2b01-4a11-47b4-b094-f8cd9549f689"),
};

// The board's hook table the core calls through.
inline constexpr EFI_GUID MEMORY_INIT_HOOKS_PPI_GUID = Guid("e7a19242-a532-210f-7d3a-42bc17189421");

}  // namespace core_records
