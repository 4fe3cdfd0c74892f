// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FlashProtectReport.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "BootReport.h"
#include "FlashProtectGuids.h"
#include "Hob.h"
#include "flashprotect/FlashProtect.h"
#include "flashprotect/FlashProtectConfig.h"

namespace boardsim {
namespace {

// This list drives the text, the JSON keys and the "differs" check together, so an MSR added here
// appears in all three.
constexpr uint32_t SHOWN_MSRS[] = {0x110, 0x111, 0x112, 0x113, 0x114, 0x11F};

std::string HexValue(uint64_t v, int digits) {
  char b[24];
  // `digits` is a minimum: shorter values are padded with zeros and longer ones are printed whole.
  // A full 64-bit value needs 19 bytes with its prefix and terminator.
  std::snprintf(b, sizeof b, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return b;
}
// Also serves as the JSON key. The digits are lowercase, so 0x11F is stored under "0x11f".
std::string MsrName(uint32_t msr) { return HexValue(msr, 3); }

std::string GuidText(const EFI_GUID &g) {
  char text[GUID_STRING_LENGTH + 1];
  FormatGuid(g, text);
  return text;
}

uint32_t Read32(const uint8_t *p) {
  uint32_t v;
  // Copied bytewise because HOB fields need not be aligned for a direct load; the value is taken
  // in the host's byte order.
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Read16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

uint64_t MsrOf(const sim::Processor &cpu, uint32_t msr) {
  auto it = cpu.msrs.find(msr);
  // An MSR with no entry reads as 0, so the comparison between processors treats it as equal to
  // one that holds 0.
  return it == cpu.msrs.end() ? 0 : it->second;
}

// Bit 0 picks locked, bit 1 enabled, and bit 2 adds "option" only when set: 3 gives "locked,
// enabled" and 4 gives "unlocked, disabled, option".
std::string ControlText(uint64_t v) {
  std::string s = (v & 1) ? "locked" : "unlocked";
  s += (v & 2) ? ", enabled" : ", disabled";
  if (v & 4) s += ", option";
  return s;
}

void CollectMsrs(sim::Board &board, FlashProtectSection &out, std::ostringstream &text) {
  // The map puts the sockets in ascending order. A socket's entry is created only as a processor
  // is added to it, so front() below always has an element.
  std::map<uint32_t, std::vector<const sim::Processor *>> sockets;
  for (const auto &cpu : board.machine().Processors()) sockets[cpu.socket].push_back(&cpu);
  nlohmann::json msrs = nlohmann::json::array();
  text << "  MSRs per socket (its first processor; \"differs\" when another of its processors holds other values):\n";
  for (const auto &[socket, cpus] : sockets) {
    nlohmann::json s;
    s["socket"] = socket;
    nlohmann::json indices = nlohmann::json::array();
    bool uniform = true;
    for (const auto *cpu : cpus) {
      indices.push_back(cpu->index);
      // Compares each processor with the socket's first one over all shown MSRs; a single mismatch
      // clears the flag for good.
      for (uint32_t msr : SHOWN_MSRS) uniform &= MsrOf(*cpu, msr) == MsrOf(*cpus.front(), msr);
    }
    s["processors"] = indices;
    s["uniform"] = uniform;
    text << "    socket " << socket << (uniform ? "" : " (differs)") << ":";
    for (uint32_t msr : SHOWN_MSRS) {
      const uint64_t v = MsrOf(*cpus.front(), msr);
      s[MsrName(msr)] = HexValue(v, 16);
      text << "  " << MsrName(msr) << "=" << HexValue(v, 16);
      if (msr == 0x110) text << " (" << ControlText(v) << ")";
      // Breaks the row after 0x110, whose decoded bits make it long, and after 0x112, giving three
      // rows per socket.
      if (msr == 0x110 || msr == 0x112) text << "\n      ";
    }
    text << "\n";
    msrs.push_back(s);
  }
  out.json["msrs"] = msrs;
}

// Returns the first descriptor in the PPI list with the record's GUID, or null if there is none.
// The pointer leads to the firmware's own record, so it must be used before that state goes away.
const FlashProtectConfig *PublishedRecord(sim::FirmwareSession &firmware) {
  const auto &p = firmware.pei();
  for (uint32_t i = 0; i < p.PpiCount; ++i) {
    const EFI_PEI_PPI_DESCRIPTOR *d = p.Ppis[i].Descriptor;
    if (d != nullptr && d->Guid != nullptr && GuidEqual(*d->Guid, FLASH_PROTECT_CONFIG_PPI_GUID))
      return static_cast<const FlashProtectConfig *>(d->Ppi);
  }
  return nullptr;
}

void CollectHobs(sim::FirmwareSession &firmware, FlashProtectSection &out) {
  nlohmann::json hobs = nlohmann::json::array();
  auto *hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(firmware.pei().HobList);
  // Besides the end marker, a length of 0 also stops the walk, since stepping by it would stay on
  // the same HOB forever.
  while (hob != nullptr && hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && hob->HobLength != 0) {
    // The length must cover the whole GUID HOB header before the name is read and the data size
    // worked out.
    if (hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION && hob->HobLength >= GUID_HOB_HEADER_SIZE) {
      auto *g = reinterpret_cast<EFI_HOB_GUID_TYPE *>(hob);
      hobs.push_back({{"guid", GuidText(g->Name)},
                      {"length", hob->HobLength},
                      {"data", HexBytes(static_cast<const uint8_t *>(GuidHobData(g)), GuidHobDataSize(g))}});
    }
    hob = NextHob(hob);
  }
  out.json["hobs"] = hobs;
}

// Reports three independent things: the published record, the 1e2acc41 HOB and FlashProtectHob.
// Each one that is absent leaves a null in the JSON and a line in the text, so a reader can tell
// "absent" from "not reported". The firmware must have started, as its PPI and HOB lists are read.
void CollectProtection(sim::FirmwareSession &firmware, FlashProtectSection &out, std::ostringstream &text) {
  nlohmann::json fp;
  const FlashProtectConfig *record = PublishedRecord(firmware);
  if (record != nullptr) {
    fp["digest"] = HexBytes(record->Digest, sizeof record->Digest);
    // The shift turns bytes into MiB: 0x1000000 prints as 16.
    text << "  FlashProtectConfig (PPI " << GuidText(FLASH_PROTECT_CONFIG_PPI_GUID) << "): table "
         << HexValue(record->PlatformData.Size, 2) << " bytes, flash " << (record->FlashSize >> 20) << " MiB\n"
         << "    digest " << HexBytes(record->Digest, sizeof record->Digest) << "\n";
  } else {
    fp["digest"] = nullptr;
    text << "  FlashProtectConfig: not published\n";
  }

  // `required` stays in scope in the else branch, which uses it to tell a HOB that is too short
  // from one that is absent.
  if (EFI_HOB_GUID_TYPE *required = firmware.FindHob(FLASH_PROTECT_REQUIRED_HOB_GUID);
      required != nullptr && GuidHobDataSize(required) >= FLASH_PROTECT_REQUIRED_HOB_MIN_DATA) {
    const uint32_t v =
        Read32(static_cast<const uint8_t *>(GuidHobData(required)) + FLASH_PROTECT_REQUIRED_HOB_REGION_SIZE);
    fp["required_hob_region_size"] = v;
    text << "  1e2acc41 HOB: region size " << v << " MiB\n";
  } else {
    fp["required_hob_region_size"] = nullptr;
    text << "  1e2acc41 HOB: " << (required ? "too short" : "absent") << "\n";
  }

  EFI_HOB_GUID_TYPE *hob = firmware.FindHob(FLASH_PROTECT_HOB_GUID);
  // The fields below are read at fixed offsets, so a HOB with less data than the full layout is
  // reported as not built. This path returns early and must store `fp` itself, or the digest and
  // region size gathered above would be lost.
  if (hob == nullptr || GuidHobDataSize(hob) < FLASH_PROTECT_HOB_DATA_SIZE) {
    fp["hob"] = nullptr;
    text << "  FlashProtectHob: not built\n";
    out.json["flash_protect"] = fp;
    return;
  }
  const auto *data = static_cast<const uint8_t *>(GuidHobData(hob));
  const uint32_t tableSize = Read32(data + FlashProtectHobField::PlatformData);
  // A one-byte index of the last range, not a count: 4 means ranges 0 to 4, printed as "5 ranges".
  const uint32_t lastRange = data[FlashProtectHobField::PlatformData + offsetof(FlashProtectPlatformData, LastRange)];
  nlohmann::json ranges = nlohmann::json::array();
  text << "  FlashProtectHob: " << hob->Header.HobLength << " bytes; table " << HexValue(tableSize, 2) << " bytes, "
       << lastRange + 1 << " ranges";
  // The index is inclusive, hence <=. The second bound keeps a large byte from the HOB from
  // running the loop past the table's capacity.
  for (uint32_t i = 0; i <= lastRange && i < FLASH_PROTECT_MAX_RANGES; ++i) {
    const uint8_t *r = data + offsetof(FlashProtectPlatformData, Range) + 8 * i;
    ranges.push_back({HexValue(Read32(r), 8), HexValue(Read32(r + 4), 8)});
    // Starts a new text row at ranges 0, 3, 6 and so on, three to a row.
    text << (i % 3 == 0 ? "\n    " : "  ") << i << ": " << HexValue(Read32(r), 8) << ".." << HexValue(Read32(r + 4), 8);
  }
  const uint16_t flashMib = Read16(data + FlashProtectHobField::FlashSizeMib);
  const uint16_t fixedMib = Read16(data + FlashProtectHobField::FixedSizeMib);
  text << "\n    flash " << flashMib << " MiB, fixed size " << fixedMib << " MiB\n";
  fp["hob"] = {{"length", hob->Header.HobLength},
               {"table_size", tableSize},
               {"ranges", ranges},
               {"flash_size_mib", flashMib},
               {"fixed_size_mib", fixedMib}};
  out.json["flash_protect"] = fp;
}

}  // namespace

// The MSRs come from the board and are collected for every boot; the rest comes from the
// firmware's lists and is read only once it has started.
FlashProtectSection CollectFlashProtect(sim::FirmwareSession &firmware, sim::Board &board) {
  FlashProtectSection out;
  std::ostringstream text;
  text << "\nFlash protection:\n";
  CollectMsrs(board, out, text);
  if (firmware.started()) {
    CollectProtection(firmware, out, text);
    CollectHobs(firmware, out);
  } else {
    // Both keys are set here too, so the JSON has the same shape whether or not the firmware
    // started: an empty array and a null.
    out.json["hobs"] = nlohmann::json::array();
    out.json["flash_protect"] = nullptr;
  }
  out.text = text.str();
  return out;
}

}  // namespace boardsim
