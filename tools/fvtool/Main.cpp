// SPDX-License-Identifier: BSD-2-Clause-Patent
// fvtool: builds the firmware files a PI firmware build takes in.
//
//   fvtool peim --image M.efi --guid GUID --name NAME [--after-ppi GUID]... -o M.ffs
//       a PEIM file: PEI dependency section (TRUE, or every --after-ppi installed),
//       the PE32 image aligned as it asks, a user-interface section NAME;
//   fvtool fv [--block-size N] -o V.fv F.ffs...
//       an FFSv2 firmware volume holding the files in order.
//
// --erase-polarity 0|1 (default 1, as NOR flash erases to ones) applies to both, and a
// file must be built with the polarity of the volume it goes in.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>

#include "FirmwareVolume.h"

namespace {

bool ReadFile(const std::string &path, fvtool::Bytes &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string &path, const fvtool::Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

int Fail(const std::string &what) {
  std::cerr << "fvtool: " << what << "\n";
  return 1;
}

const auto GUID_TEXT = CLI::Validator(
    [](const std::string &text) { return fvtool::ParseGuid(text) ? std::string() : "expected a GUID 8-4-4-4-12"; },
    "GUID");

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"fvtool: PEIM files and firmware volumes in the UEFI PI firmware file system layout"};
  app.require_subcommand(1);
  int polarity = 1;
  app.add_option("--erase-polarity", polarity, "the flash's erased bit value")->check(CLI::Range(0, 1));

  std::string image, guid, name, output;
  std::vector<std::string> afterPpis;
  bool noDepex = false;
  CLI::App *peim = app.add_subcommand("peim", "build a PEIM file from a PE32 image");
  peim->add_option("--image", image, "PE32 image")->required()->check(CLI::ExistingFile);
  peim->add_option("--guid", guid, "the file's name GUID")->required()->check(GUID_TEXT);
  peim->add_option("--name", name, "the user-interface name");
  peim->add_option("--after-ppi", afterPpis, "a PPI that must be installed before the PEIM runs")->check(GUID_TEXT);
  peim->add_flag("--no-depex", noDepex, "leave out the dependency section (the PEIM runs only if a priori)");
  peim->add_option("-o,--output", output, "the .ffs file to write")->required();

  std::string fvOutput;
  uint32_t blockSize = 0x1000;
  std::vector<std::string> files;
  CLI::App *fv = app.add_subcommand("fv", "build a firmware volume from FFS files");
  fv->add_option("--block-size", blockSize, "flash block size (power of two)");
  fv->add_option("-o,--output", fvOutput, "the .fv file to write")->required();
  fv->add_option("files", files, "FFS files, in volume order")->required()->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  std::string error;
  if (*peim) {
    fvtool::PeimFile spec;
    spec.name = *fvtool::ParseGuid(guid);
    spec.uiName = name;
    spec.erasePolarity = polarity == 1;
    if (!ReadFile(image, spec.image)) return Fail("cannot read " + image);
    if (!noDepex) {
      std::vector<fvtool::FfsGuid> ppis;
      for (const auto &p : afterPpis) ppis.push_back(*fvtool::ParseGuid(p));
      spec.depex = fvtool::PeiDepexRequiringPpis(ppis);
    }
    const auto file = fvtool::BuildPeimFile(spec, error);
    if (!file) return Fail(image + ": " + error);
    if (!WriteFile(output, *file)) return Fail("cannot write " + output);
    return 0;
  }
  std::vector<fvtool::Bytes> contents;
  for (const auto &f : files) {
    fvtool::Bytes bytes;
    if (!ReadFile(f, bytes)) return Fail("cannot read " + f);
    contents.push_back(std::move(bytes));
  }
  const auto volume = fvtool::BuildFirmwareVolume(contents, blockSize, polarity == 1, error);
  if (!volume) return Fail(error);
  if (!WriteFile(fvOutput, *volume)) return Fail("cannot write " + fvOutput);
  return 0;
}
