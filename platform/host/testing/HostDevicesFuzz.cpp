// Fuzzer over the parsers of outside input in the devices: partition tables, HII string packages,
// device paths (binary to text and text to binary), terminal bytes, key scripts and configuration
// strings. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host/console/KeyInput.h"
#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/hii/HiiStringPackage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/text/DevicePathText.h"

using namespace kapuhost;

namespace {

std::u16string AsText16(const uint8_t *Data, size_t Size) {
  std::u16string Text(Size / 2, u'\0');
  std::memcpy(Text.data(), Data, Text.size() * 2);
  return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  uint8_t Which = Data[0] % 7;
  Data++;
  Size--;
  switch (Which) {
    case 0: {
      // A disk of 512-byte blocks made of the input, read through the partition parser.
      std::vector<uint8_t> Disk(Data, Data + Size);
      Disk.resize((Disk.size() + 511) / 512 * 512 + 1024);
      FindPartitions(
          [&](uint64_t Lba, uint32_t Count, uint8_t *Buffer) {
            if (Lba > Disk.size() / 512 || Count > Disk.size() / 512 - Lba) return false;
            std::memcpy(Buffer, &Disk[Lba * 512], size_t(Count) * 512);
            return true;
          },
          512, Disk.size() / 512);
      break;
    }
    case 1: {
      StringPackage Package;
      if (ParseStringPackage(Data, Size, Package)) {
        std::vector<uint8_t> Built = BuildStringPackage(Package);
        StringPackage Again;
        if (!ParseStringPackage(Built.data(), Built.size(), Again) || Again.Strings != Package.Strings)
          __builtin_trap();
      }
      break;
    }
    case 2: {
      // Binary device path followed by an end node. Paths in memory carry no size, so only paths whose
      // node lengths stay inside the buffer are converted; the nodes' contents are arbitrary.
      std::vector<uint8_t> Path(Data, Data + Size);
      const uint8_t End[4] = {0x7F, 0xFF, 4, 0};
      Path.insert(Path.end(), End, End + 4);
      if (!dp::PathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Path.size())) break;
      std::u16string Text =
          DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), false, false);
      DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), true, true);
      TextToDevicePath(Text);
      break;
    }
    case 3: {
      dp::Bytes Path = TextToDevicePath(AsText16(Data, Size));
      if (!Path.empty() && dp::PathSize(dp::AsPath(Path)) != Path.size()) __builtin_trap();
      break;
    }
    case 4: {
      TerminalKeyDecoder Decoder;
      Decoder.Feed(std::string_view(reinterpret_cast<const char *>(Data), Size));
      Decoder.Flush();
      if (Decoder.Pending()) __builtin_trap();
      break;
    }
    case 5: {
      std::vector<KeyScriptItem> Items;
      std::string Error;
      ParseKeyScript(std::string_view(reinterpret_cast<const char *>(Data), Size), Items, Error);
      break;
    }
    case 6: {
      std::u16string Text = AsText16(Data, Size);
      uint8_t Block[64] = {};
      BlockToConfigText(Text, Block, sizeof(Block));
      ConfigTextToBlock(Text, Block, sizeof(Block));
      uint16_t Alt = 1;
      AltConfigText(Text, nullptr, nullptr, nullptr, 0, &Alt);
      break;
    }
  }
  return 0;
}
