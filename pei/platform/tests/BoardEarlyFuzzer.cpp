// BoardEarly over machines whose fw_cfg files and CMOS come from the fuzzer: the e820 map, the
// S3 states, the 64-bit window text, the hot-plug end, the flag files and the processor count.
// Assertions are recorded and the module carries on, as host builds do.
#include <cstring>
#include <memory>
#include <string>

#include "Pi/PiFirmwareVolume.h"
#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/testing/TestSupport.h"
#include "pei/platform/Board.h"
#include "pei/platform/tests/FakePei.h"

namespace {

const char *const kFiles[] = {
    "etc/e820",
    "etc/system-states",
    "opt/kapu/X-PciMmio64Mb",
    "etc/reserved-memory-end",
    "opt/kapu/PcdSetNxForStack",
    "opt/kapu/PcdPropertiesTableEnable",
    "etc/msr_feature_control",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 8) return 0;
  testsupport::ResetAll();
  BoardResetState();
  BoardForgetSevState();
  auto Cmos = std::make_unique<cpuhost::CmosDevice>();
  constexpr uint8_t kMemoryRegisters[] = {0x34, 0x35, 0x5B, 0x5C, 0x5D};
  for (unsigned Index = 0; Index < 5; Index++) Cmos->Registers[kMemoryRegisters[Index]] = Data[Index];
  Cmos->Registers[0x0F] = (Data[7] & 0x80) != 0 ? 0xFE : 0;
  auto FwCfg = std::make_unique<cpuhost::FwCfgDevice>();
  FwCfg->SetRevision((Data[7] & 1) != 0 ? 3 : 1);
  FwCfg->SetItem(0x05, {Data[5], Data[6]});
  size_t Offset = 8;
  while (Offset + 2 <= Size) {
    const char *Name = kFiles[Data[Offset] % (sizeof kFiles / sizeof kFiles[0])];
    size_t Length = Data[Offset + 1];
    Offset += 2;
    if (Length > Size - Offset) Length = Size - Offset;
    FwCfg->AddFile(Name, cpuhost::ByteVector(Data + Offset, Data + Offset + Length));
    Offset += Length;
  }
  auto Pci = std::make_unique<cpuhost::PciConfigSpace>();
  Pci->Write16(0, 0, 0, 0x02, (Data[7] & 2) != 0 ? 0x29C0 : 0x1237);
  auto LowRam = std::make_unique<cpuhost::PhysicalWindow>(0x800000, 0xC00000);
  std::memcpy(LowRam->At(0x900010), &gEfiFirmwareFileSystem2Guid, sizeof(EFI_GUID));
  auto Pei = std::make_unique<boardtest::FakePei>();
  BoardEarlyMain(Pei->Services());
  Pei.reset();
  return 0;
}
