// Fuzzes the multi-request splitter, the header reader, the varstore walk and the block
// conversions: spans stay inside the text, in order and apart; a header read is written back to
// the same value; a block is never touched outside its bytes (the sanitizers watch).
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/hii/HiiConfigRequest.h"
#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/hii/HiiVarStores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kapuhost;
  FormPackageVarStores(Data, Size);
  // Each byte one character, so that short inputs reach the keywords.
  std::u16string Text;
  for (size_t I = 0; I < Size; I++) Text += char16_t(Data[I]);
  uint8_t Block[64] = {};
  ConfigTextResult ToBlock = ConfigTextToBlock(Text, Block, sizeof(Block));
  ConfigTextResult ToText = BlockToConfigText(Text, Block, sizeof(Block));
  if (ToBlock.Progress > Text.size() || ToText.Progress > Text.size()) std::abort();
  if (ToBlock.Status == EFI_SUCCESS && ToBlock.BlockSize > sizeof(Block)) std::abort();
  size_t End = 0;
  for (const ConfigRequestSpan &S : SplitConfigRequests(Text)) {
    if (S.Start < End || S.Start > Text.size() || S.Length > Text.size() - S.Start) std::abort();
    if (Text.compare(S.Start, 5, u"GUID=") != 0) std::abort();
    End = S.Start + S.Length;
    std::u16string One = Text.substr(S.Start, S.Length);
    ConfigHeader H;
    if (!ParseConfigHeader(One, H)) continue;
    if (H.Length > One.size()) std::abort();
    EFI_GUID Guid;
    std::memcpy(&Guid, H.Guid, 16);
    std::u16string Again = ConfigHeaderText(Guid, H.Name, H.Path.data(), H.Path.size());
    ConfigHeader H2;
    if (!ParseConfigHeader(Again, H2) || H2.Length != Again.size() || H2.Name != H.Name || H2.Path != H.Path ||
        std::memcmp(H2.Guid, H.Guid, 16) != 0) {
      std::abort();
    }
  }
  return 0;
}
