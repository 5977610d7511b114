#include "tools/token-db/TokenDatabase.h"

#include <map>

#include "Guid/PcdDatabase.h"
#include "tools/common/ToolSupport.h"

namespace kapu::tokens {

using kapu::tools::AlignUp;
using kapu::tools::Hex;
using kapu::tools::PutGuid;
using kapu::tools::PutLe;

namespace {

constexpr uint32_t kOffsetLimit = 0x100000;  // a descriptor addresses the first 1 MiB
constexpr uint32_t kPatchLimit = 0x1000000;  // a patch addresses 24 bits

bool Refuse(const Manifest &Manifest, int Line, const std::string &Message, std::string &Error) {
  Error = Manifest.File + ":" + std::to_string(Line) + ": " + Message;
  return false;
}

const char *PhaseName(Phase Phase) { return Phase == Phase::Pei ? "PEI" : "DXE"; }

// Where one token's parts lie in its database.
struct Placement {
  uint32_t Descriptor = 0;
  uint32_t ValueOffset = 0;      // database offset of the bytes a SKU value patches
  uint32_t SizeEntryOffset = 0;  // pointer tokens: database offset of the current size
};

// One database under construction: the tables are laid out first, then filled.
class DatabaseBuilder {
 public:
  DatabaseBuilder(const Manifest &Manifest, Phase Phase, const std::vector<NumberedToken> &Tokens)
      : mManifest(Manifest), mPhase(Phase), mTokens(Tokens) {}

  bool Build(std::vector<uint8_t> &Image, std::string &Error);

 private:
  uint16_t GuidIndex(const EFI_GUID &Guid) {
    for (size_t Index = 0; Index < mGuids.size(); Index++) {
      if (kapu::tools::SameGuid(mGuids[Index], Guid)) {
        return uint16_t(Index);
      }
    }
    mGuids.push_back(Guid);
    return uint16_t(mGuids.size() - 1);
  }
  uint32_t AddString(const std::vector<uint8_t> &Bytes, unsigned Alignment) {
    while (mStrings.size() % Alignment != 0) {
      mStrings.push_back(0);
    }
    uint32_t Offset = uint32_t(mStrings.size());
    mStrings.insert(mStrings.end(), Bytes.begin(), Bytes.end());
    return Offset;
  }
  uint32_t AddName(const std::string &Name) {
    auto Found = mNameOffsets.find(Name);
    if (Found != mNameOffsets.end()) {
      return Found->second;
    }
    std::vector<uint8_t> Bytes(Name.begin(), Name.end());
    Bytes.push_back(0);
    return mNameOffsets[Name] = AddString(Bytes, 1);
  }

  const Manifest &mManifest;
  Phase mPhase;
  const std::vector<NumberedToken> &mTokens;
  std::vector<EFI_GUID> mGuids;
  std::vector<uint8_t> mStrings;
  std::map<std::string, uint32_t> mNameOffsets;
};

bool DatabaseBuilder::Build(std::vector<uint8_t> &Image, std::string &Error) {
  const size_t Count = mTokens.size();
  size_t ExCount = 0, PointerCount = 0;
  for (const NumberedToken &Entry : mTokens) {
    ExCount += Entry.Token->IsEx;
    PointerCount += Entry.Token->Type == TokenType::Pointer;
  }
  // GUIDs: the token spaces of the ex tokens, then the variables' vendors.
  std::vector<uint16_t> ExGuid(Count), VariableGuid(Count);
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    if (Token.IsEx) {
      ExGuid[Index] = GuidIndex(FindSpace(mManifest, Token.Space)->Guid);
    }
  }
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    if (Token.Storage == Storage::Variable) {
      VariableGuid[Index] = GuidIndex(FindGuid(mManifest, Token.VariableGuid)->Guid);
    }
  }
  // Strings: names first, then UTF-16 variable names, then the string-storage values.
  std::vector<PCD_NAME_TABLE_ENTRY> Names(Count);
  for (size_t Index = 0; Index < Count; Index++) {
    Names[Index].SpaceNameOffset = AddName(mTokens[Index].Token->Space);
    Names[Index].TokenNameOffset = AddName(mTokens[Index].Token->Name);
  }
  std::vector<uint32_t> VariableNameOffset(Count), StringValueOffset(Count);
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    if (Token.Storage == Storage::Variable) {
      std::vector<uint8_t> Bytes;
      for (char16_t Character : Token.VariableName) {
        Bytes.push_back(uint8_t(Character));
        Bytes.push_back(uint8_t(Character >> 8));
      }
      Bytes.push_back(0);
      Bytes.push_back(0);
      VariableNameOffset[Index] = AddString(Bytes, 2);
    }
  }
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    bool InStrings =
        Token.Storage == Storage::String || (Token.Storage == Storage::Variable && Token.Type == TokenType::Pointer);
    if (InStrings) {
      std::vector<uint8_t> Room(Token.MaximumSize, 0);
      std::copy(Token.Default.Bytes.begin(), Token.Default.Bytes.end(), Room.begin());
      StringValueOffset[Index] = AddString(Room, 8);
    }
  }

  // Table offsets.
  const uint32_t TokenTable = sizeof(PCD_DATABASE_HEADER);
  const uint32_t ExMap = TokenTable + uint32_t(4 * Count);
  const uint32_t GuidTable = ExMap + uint32_t(8 * ExCount);
  const uint32_t SizeTable = GuidTable + uint32_t(16 * mGuids.size());
  const uint32_t SkuTable = uint32_t(AlignUp(SizeTable + 4 * PointerCount, 8));
  const uint32_t NameTable = SkuTable + 8 + 8 * uint32_t(mManifest.Skus.size() + 1);
  const uint32_t StringTable = NameTable + uint32_t(8 * Count);
  uint32_t Cursor = uint32_t(AlignUp(StringTable + mStrings.size(), 4));
  std::vector<Placement> Placed(Count);
  std::vector<uint32_t> VariableHeaderOffset(Count);
  for (size_t Index = 0; Index < Count; Index++) {
    if (mTokens[Index].Token->Storage == Storage::Variable) {
      VariableHeaderOffset[Index] = Cursor;
      Cursor += sizeof(PCD_VARIABLE_HEADER);
    }
  }
  // Initialised values, widest first so that each is aligned to its width; zero defaults of
  // data tokens go to the zero tail.
  Cursor = uint32_t(AlignUp(Cursor, 8));
  std::vector<uint32_t> Slot(Count, 0);
  std::vector<bool> InTail(Count, false);
  auto SlotWidth = [](const Token &Token) -> unsigned {
    if (Token.Storage == Storage::String || Token.Storage == Storage::Vpd ||
        (Token.Storage == Storage::Variable && Token.Type == TokenType::Pointer)) {
      return 4;  // the word that points elsewhere
    }
    return Token.Type == TokenType::Pointer ? 0 : TypeWidth(Token.Type);
  };
  for (unsigned Width : {8u, 4u, 2u, 1u}) {
    for (size_t Index = 0; Index < Count; Index++) {
      const Token &Token = *mTokens[Index].Token;
      bool ZeroData = Token.Storage == Storage::Data && Token.Type != TokenType::Pointer && Token.Default.Number == 0;
      if (SlotWidth(Token) == Width && !ZeroData) {
        Slot[Index] = Cursor;
        Cursor += Width;
      }
    }
  }
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    if (Token.Storage == Storage::Data && Token.Type == TokenType::Pointer) {
      Cursor = uint32_t(AlignUp(Cursor, 8));
      Slot[Index] = Cursor;
      Cursor += Token.MaximumSize;
    }
  }
  const uint32_t Length = uint32_t(AlignUp(Cursor, 8));
  uint32_t Tail = Length;
  for (unsigned Width : {8u, 4u, 2u, 1u}) {
    for (size_t Index = 0; Index < Count; Index++) {
      const Token &Token = *mTokens[Index].Token;
      bool ZeroData = Token.Storage == Storage::Data && Token.Type != TokenType::Pointer && Token.Default.Number == 0;
      if (ZeroData && TypeWidth(Token.Type) == Width) {
        Slot[Index] = Tail;
        InTail[Index] = true;
        Tail += Width;
      }
    }
  }
  const uint32_t ZeroTailSize = uint32_t(AlignUp(Tail, 8)) - Length;

  // Descriptor offsets must be addressable; the PEI database must fit its HOB.
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    uint32_t Offset = Token.Storage == Storage::Variable ? VariableHeaderOffset[Index] : Slot[Index];
    if (Offset >= kOffsetLimit) {
      return Refuse(mManifest, Token.Line,
                    Token.Name + " lies at offset " + Hex(Offset) + " of the " + PhaseName(mPhase) +
                        " database, past the 1 MiB a descriptor addresses",
                    Error);
    }
  }
  if (mPhase == Phase::Pei && Length + ZeroTailSize > PCD_PEI_DATABASE_LIMIT) {
    return Refuse(mManifest, mTokens.back().Token->Line,
                  "the PEI database needs " + Hex(Length + ZeroTailSize) + " bytes (Length + ZeroTailSize), above " +
                      Hex(PCD_PEI_DATABASE_LIMIT) + ", the most one HOB carries",
                  Error);
  }

  // Fill the working database.
  Image.assign(Length, 0);
  PutGuid(Image, 0, gPcdDatabaseSignatureGuid);
  PutLe(Image, 16, PCD_DATABASE_VERSION, 4);
  PutLe(Image, 20, Length, 4);
  PutLe(Image, 36, ZeroTailSize, 4);
  PutLe(Image, 40, TokenTable, 4);
  PutLe(Image, 44, ExMap, 4);
  PutLe(Image, 48, GuidTable, 4);
  PutLe(Image, 52, StringTable, 4);
  PutLe(Image, 56, SizeTable, 4);
  PutLe(Image, 60, SkuTable, 4);
  PutLe(Image, 64, NameTable, 4);
  PutLe(Image, 68, Count, 2);
  PutLe(Image, 70, ExCount, 2);
  PutLe(Image, 72, mGuids.size(), 2);
  for (size_t Index = 0; Index < mGuids.size(); Index++) {
    PutGuid(Image, GuidTable + 16 * Index, mGuids[Index]);
  }
  PutLe(Image, SkuTable, mManifest.Skus.size() + 1, 8);
  for (size_t Index = 0; Index < mManifest.Skus.size(); Index++) {
    PutLe(Image, SkuTable + 8 * (Index + 2), mManifest.Skus[Index].Id, 8);
  }
  std::copy(mStrings.begin(), mStrings.end(), Image.begin() + StringTable);
  size_t ExEntry = 0, PointerEntry = 0;
  for (size_t Index = 0; Index < Count; Index++) {
    const Token &Token = *mTokens[Index].Token;
    Placement &Place = Placed[Index];
    uint32_t Size = Token.Type == TokenType::Pointer ? 0 : TypeWidth(Token.Type);
    uint32_t Descriptor = Size << PCD_SIZE_SHIFT | (Token.Type == TokenType::Bool ? PCD_BOOLEAN_BIT : 0);
    uint32_t StringValue = StringTable + StringValueOffset[Index];
    switch (Token.Storage) {
      case Storage::Data:
        Descriptor |= PCD_STORAGE_DATA | Slot[Index];
        Place.ValueOffset = Slot[Index];
        if (Token.Type == TokenType::Pointer) {
          std::copy(Token.Default.Bytes.begin(), Token.Default.Bytes.end(), Image.begin() + Slot[Index]);
        } else if (!InTail[Index]) {
          PutLe(Image, Slot[Index], Token.Default.Number, Size);
        }
        break;
      case Storage::String:
        Descriptor |= PCD_STORAGE_STRING | Slot[Index];
        PutLe(Image, Slot[Index], StringValueOffset[Index], 4);
        Place.ValueOffset = StringValue;
        break;
      case Storage::Vpd:
        Descriptor |= PCD_STORAGE_VPD | Slot[Index];
        PutLe(Image, Slot[Index], Token.VpdOffset, 4);
        break;
      case Storage::Variable: {
        uint32_t Header = VariableHeaderOffset[Index];
        bool StringDefault = Token.Type == TokenType::Pointer;
        Descriptor |= (StringDefault ? PCD_STORAGE_VARIABLE_STRING_DEFAULT : PCD_STORAGE_VARIABLE) | Header;
        PutLe(Image, Header + 0, VariableNameOffset[Index], 4);
        PutLe(Image, Header + 4, Slot[Index], 4);
        PutLe(Image, Header + 8, VariableGuid[Index], 2);
        PutLe(Image, Header + 10, Token.VariableOffset, 2);
        PutLe(Image, Header + 12, Token.VariableAttributes, 4);
        PutLe(Image, Header + 16, Token.ReadOnly ? PCD_VARIABLE_READ_ONLY : 0, 2);
        if (StringDefault) {
          PutLe(Image, Slot[Index], StringValueOffset[Index], 4);
          Place.ValueOffset = StringValue;
        } else {
          PutLe(Image, Slot[Index], Token.Default.Number, Size);
          Place.ValueOffset = Slot[Index];
        }
        break;
      }
    }
    if (Token.Type == TokenType::Pointer) {
      Place.SizeEntryOffset = SizeTable + uint32_t(4 * PointerEntry) + 2;
      PutLe(Image, SizeTable + 4 * PointerEntry, Token.MaximumSize, 2);
      PutLe(Image, Place.SizeEntryOffset, Token.Default.Bytes.size(), 2);
      PointerEntry++;
    }
    PutLe(Image, TokenTable + 4 * Index, Descriptor, 4);
    PutLe(Image, NameTable + 8 * Index, Names[Index].SpaceNameOffset, 4);
    PutLe(Image, NameTable + 8 * Index + 4, Names[Index].TokenNameOffset, 4);
    if (Token.IsEx) {
      uint32_t Entry = ExMap + uint32_t(8 * ExEntry++);
      PutLe(Image, Entry, Token.ExNumber, 4);
      PutLe(Image, Entry + 4, mTokens[Index].Number, 2);
      PutLe(Image, Entry + 6, ExGuid[Index], 2);
    }
  }

  // SKU delta records behind the working database: every byte of each SKU value.
  for (const Sku &Sku : mManifest.Skus) {
    std::vector<uint32_t> Patches;
    for (size_t Index = 0; Index < Count; Index++) {
      const Token &Token = *mTokens[Index].Token;
      for (const SkuValue &Value : Token.SkuValues) {
        if (Value.SkuId != Sku.Id) {
          continue;
        }
        std::vector<uint8_t> Bytes = Value.Value.Bytes;
        if (Token.Type != TokenType::Pointer) {
          for (unsigned Byte = 0; Byte < TypeWidth(Token.Type); Byte++) {
            Bytes.push_back(uint8_t(Value.Value.Number >> (8 * Byte)));
          }
        } else {
          Patches.push_back(Placed[Index].SizeEntryOffset | uint32_t(Bytes.size() & 0xFF) << PCD_PATCH_VALUE_SHIFT);
          Patches.push_back((Placed[Index].SizeEntryOffset + 1) | uint32_t(Bytes.size() >> 8) << PCD_PATCH_VALUE_SHIFT);
        }
        if (Placed[Index].ValueOffset + Bytes.size() > kPatchLimit) {
          return Refuse(mManifest, Token.Line, Token.Name + ": its SKU value lies past the 16 MiB a patch addresses",
                        Error);
        }
        for (size_t Byte = 0; Byte < Bytes.size(); Byte++) {
          Patches.push_back(uint32_t(Placed[Index].ValueOffset + Byte) | uint32_t(Bytes[Byte])
                                                                             << PCD_PATCH_VALUE_SHIFT);
        }
      }
    }
    if (Patches.empty()) {
      return Refuse(mManifest, Sku.Line,
                    "SKU " + std::to_string(Sku.Id) + " (" + Sku.Name + ") has no value in the " + PhaseName(mPhase) +
                        " database: without a delta record there, choosing it would change only the other one",
                    Error);
    }
    size_t Start = AlignUp(Image.size(), 8);
    Image.resize(Start + sizeof(PCD_SKU_DELTA_HEADER) + 4 * Patches.size(), 0);
    PutLe(Image, Start, Sku.Id, 8);
    PutLe(Image, Start + 16, Image.size() - Start, 4);
    for (size_t Index = 0; Index < Patches.size(); Index++) {
      PutLe(Image, Start + sizeof(PCD_SKU_DELTA_HEADER) + 4 * Index, Patches[Index], 4);
    }
  }
  if (mPhase == Phase::Pei && Image.size() > PCD_PEI_DATABASE_LIMIT) {
    return Refuse(mManifest, mManifest.Skus.empty() ? mTokens.back().Token->Line : mManifest.Skus.back().Line,
                  "the full PEI image (FullLength " + Hex(Image.size()) + ") is above " + Hex(PCD_PEI_DATABASE_LIMIT) +
                      ", the most one HOB carries",
                  Error);
  }
  PutLe(Image, 32, Image.size(), 4);
  return true;
}

}  // namespace

bool BuildImages(const Manifest &Manifest, Images &Out, std::string &Error) {
  Out = Images{};
  // Number the tokens in file order and check the order rule on the way.
  std::vector<NumberedToken> Pei, Dxe;
  bool SeenDxe = false, SeenEx = false;
  const Token *FirstDxe = nullptr, *FirstEx = nullptr;
  for (const Token &Token : Manifest.Tokens) {
    if (Token.Phase == Phase::Dxe && !SeenDxe) {
      SeenDxe = true;
      SeenEx = false;
      FirstDxe = &Token;
    }
    if (Token.Phase == Phase::Pei && SeenDxe) {
      return Refuse(Manifest, Token.Line,
                    Token.Name + " is a PEI token after the DXE token " + FirstDxe->Name + " (line " +
                        std::to_string(FirstDxe->Line) + "): the DXE tokens follow every PEI token",
                    Error);
    }
    if (!Token.IsEx && SeenEx) {
      return Refuse(Manifest, Token.Line,
                    Token.Name + " has no ex number but follows the ex token " + FirstEx->Name + " (line " +
                        std::to_string(FirstEx->Line) + "): inside a phase the ex tokens come last",
                    Error);
    }
    if (Token.IsEx && !SeenEx) {
      SeenEx = true;
      FirstEx = &Token;
    }
    (Token.Phase == Phase::Pei ? Pei : Dxe).push_back({&Token, 0});
  }
  if (Pei.size() + Dxe.size() > 0xFFFF) {
    return Refuse(Manifest, Manifest.Tokens.back().Line, "more than 65535 tokens", Error);
  }
  uint32_t Number = 1;
  for (std::vector<NumberedToken> *List : {&Pei, &Dxe}) {
    for (NumberedToken &Entry : *List) {
      Entry.Number = Number++;
      if (Entry.Token->FixedNumber != 0 && Entry.Token->FixedNumber != Entry.Number) {
        return Refuse(Manifest, Entry.Token->Line,
                      Entry.Token->Name + " must be token " + std::to_string(Entry.Token->FixedNumber) +
                          ", but its place makes it token " + std::to_string(Entry.Number),
                      Error);
      }
      Out.Numbers.push_back(Entry);
    }
  }
  Out.PeiCount = uint32_t(Pei.size());
  Out.DxeCount = uint32_t(Dxe.size());
  return DatabaseBuilder(Manifest, Phase::Pei, Pei).Build(Out.Pei, Error) &&
         DatabaseBuilder(Manifest, Phase::Dxe, Dxe).Build(Out.Dxe, Error);
}

std::string GenerateTokenHeader(const Manifest &Manifest, const Images &Images) {
  std::string File = Manifest.File.substr(Manifest.File.rfind('/') + 1);
  std::string Text = "// Generated by kapu-token-db from " + File +
                     ": the system token numbers of the configuration tokens\n"
                     "// (PCD_PPI and PCD_PROTOCOL), and the ex numbers (NameEx) of the tokens also reached\n"
                     "// through their token space. Do not edit.\n"
                     "#pragma once\n\n#include \"Guid/KapuTokenSpace.h\"\n#include "
                     "\"Uefi/UefiBaseType.h\"\n\nnamespace KapuToken {\n\n";
  Text += "inline constexpr UINTN PeiTokenCount = " + std::to_string(Images.PeiCount) + ";\n";
  Text += "inline constexpr UINTN DxeTokenCount = " + std::to_string(Images.DxeCount) + ";\n\n";
  for (const NumberedToken &Entry : Images.Numbers) {
    Text += "inline constexpr UINTN " + Entry.Token->Name + " = " + std::to_string(Entry.Number) + ";\n";
    if (Entry.Token->IsEx) {
      Text += "inline constexpr UINTN " + Entry.Token->Name + "Ex = " + Hex(Entry.Token->ExNumber) + ";\n";
    }
  }
  Text += "\n}  // namespace KapuToken\n";
  return Text;
}

}  // namespace kapu::tokens
