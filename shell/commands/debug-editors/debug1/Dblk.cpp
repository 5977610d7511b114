// dblk device [lba] [blocks]: dumps up to 16 blocks of the block device behind a map name.
#include "Debug1Strings.h"
#include "Protocol/BlockIo.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Turns a map name into a block device, reads a few blocks from it into an aligned buffer and
// prints them as a hex dump. RunDblk checks the arguments, follows the device path of the map name
// to a handle with block I/O and passes that protocol to DumpBlocks, which owns the buffer and
// decides the result. The arguments are checked before any device is touched.
constexpr CHAR16 kDblk[] = u"dblk";

// A hexadecimal argument, or Default when absent; FALSE after the message.
BOOLEAN ReadHexArgument(const CHAR16 *Text, UINT64 Default, UINT64 *Value) {
  *Value = Default;
  if (Text == nullptr) {
    return TRUE;
  }
  if (!ShellLibIsNumber(Text, TRUE) || EFI_ERROR(ShellLibStrToUint64(Text, Value, TRUE, FALSE))) {
    CmdLibPrint(STR_GEN_PARAM_INV, kDblk, Text);
    return FALSE;
  }
  return TRUE;
}

SHELL_STATUS DumpBlocks(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT64 Lba, UINT64 Blocks) {
  // The block size is widened before the multiplication, and RunDblk keeps Blocks at 16 or less,
  // so the product cannot overflow.
  const UINT64 Size = (UINT64)BlockIo->Media->BlockSize * Blocks;
  // An IoAlign of 0 means no requirement; it becomes 1 because the value is used as a divisor
  // below.
  const UINTN Align = BlockIo->Media->IoAlign != 0 ? BlockIo->Media->IoAlign : 1;
  UINT8 *Allocation = nullptr;
  UINT8 *Buffer = nullptr;
  if (Size != 0) {
    Allocation = (UINT8 *)PoolAllocateZeroed((UINTN)Size + Align);
    if (Allocation != nullptr) {
      // Moves up to the next multiple of Align, for which the allocation has Align spare bytes.
      // With Align 16 and an allocation at 0x1008, the remainder is 8 and the buffer starts at
      // 0x1010; at 0x1010 the outer remainder makes the step 0 instead of 16.
      Buffer = Allocation + (Align - (UINTN)Allocation % Align) % Align;
    }
  } else {
    ShellLibPrintAt(-1, -1, u"  BlockSize: 0x%08x, BlockCount: 0x%08x\r\n", BlockIo->Media->BlockSize, (UINT32)Blocks);
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Buffer != nullptr &&
      !EFI_ERROR(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, (UINTN)Size, Buffer))) {
    CmdLibPrint(STR_DBLK_HEADER, Lba, (UINT32)Size, BlockIo);
    PrintHexDump(2, 0, (UINTN)Size, Buffer);
  } else {
    CmdLibPrint(STR_GEN_READ_FAIL, kDblk, u"BlockIo");
    Result = SHELL_DEVICE_ERROR;
  }
  // The pool knows the address it handed out, not the aligned one, so Allocation is freed and
  // never Buffer.
  FreeIfSet(Allocation);
  return Result;
}

SHELL_STATUS RunDblk(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const CHAR16 *Name = ShellLibArgPositional(Package, 1);
  const CHAR16 *CountText = ShellLibArgPositional(Package, 3);
  UINT64 Lba = 0, Blocks = 1;
  // A bad block address is only noted here, so that a bad count is reported in the same run.
  BOOLEAN Valid = ReadHexArgument(ShellLibArgPositional(Package, 2), 0, &Lba);
  if (!ReadHexArgument(CountText, 1, &Blocks)) {
    Valid = FALSE;
  } else if (Blocks == 0) {
    CmdLibPrint(STR_GEN_PARAM_INV, kDblk, CountText);
    return SHELL_INVALID_PARAMETER;
  } else if (Blocks > 0x10) {
    // A larger count is cut down without a message: 20 is read as hexadecimal 0x20, or 32, and
    // becomes 16.
    Blocks = 0x10;
  }
  if (!Valid) {
    return SHELL_INVALID_PARAMETER;
  }
  const EFI_DEVICE_PATH_PROTOCOL *MapPath = BoundShellProtocol->GetDevicePathFromMap(Name);
  if (MapPath == nullptr) {
    CmdLibPrint(STR_GEN_PARAM_INV, kDblk, Name);
    return SHELL_INVALID_PARAMETER;
  }
  // LocateDevicePath moves the pointer it is given along the path to the part it did not match, so
  // it works on a separate pointer.
  EFI_DEVICE_PATH_PROTOCOL *Path = (EFI_DEVICE_PATH_PROTOCOL *)MapPath;
  EFI_HANDLE Device = nullptr;
  const EFI_STATUS Located = gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Path, &Device);
  if (Located == EFI_NOT_FOUND) {
    CmdLibPrint(STR_GEN_MAP_PROTOCOL, kDblk, Name, u"BlockIo");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (EFI_ERROR(Located) || EFI_ERROR(gBS->OpenProtocol(Device, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo,
                                                        gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return SHELL_NOT_FOUND;
  }
  const SHELL_STATUS Result = DumpBlocks(BlockIo, Lba, Blocks);
  gBS->CloseProtocol(Device, &gEfiBlockIoProtocolGuid, gImageHandle, nullptr);
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellDblkCommand = {
    kDblk, nullptr, 1, 3, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunDblk};
