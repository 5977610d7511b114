// Structure type 15, System Event Log: its fields, and at levels 3 and 4 the log itself when it
// is memory-mapped (the table's own address, read in place).
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/SmbiosPrinterFrame.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// The one access method whose log is read here; its address field is used as a memory address.
constexpr UINT8 kMemoryMapped = 3;
// Found where a record's type byte would be, it ends the log before Size is reached.
constexpr UINT8 kEndOfLog = 0xFF;

// The log's records: Size bytes from Base; bytes past them read as 0.
struct SMBIOS_LOG_AREA {
  const UINT8 *Base;
  UINT32 Size;
  // The wider reads are built from this one, so they share its bound.
  UINT8 Read8(UINT32 Offset) const { return Offset < Size ? Base[Offset] : 0; }
  // Low byte first. A read at the last byte of the log gives that byte with a zero high half.
  UINT16 Read16(UINT32 Offset) const { return (UINT16)(Read8(Offset) | Read8(Offset + 1) << 8); }
  UINT32 Read32(UINT32 Offset) const { return (UINT32)Read16(Offset) | (UINT32)Read16(Offset + 2) << 16; }
};

VOID PrintAccessMethod(UINT8 Method, UINT8 Level) {
  CmdLibPrint(STR_SMBIOS_4E);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Method);
  } else if (Method <= 4) {
    // The method is added to a string id, so the five strings from STR_SMBIOS_4F on must keep
    // consecutive ids in method order.
    CmdLibPrint(STR_SMBIOS_4F + Method);
  } else {
    CmdLibPrint(Method < 0x80 ? STR_SMBIOS_54 : STR_SMBIOS_55);
  }
}

// Bit 0 prints a string only when set, bit 1 chooses between two, and the other bits are shown as
// a number. Status 0x05 gives STR_SMBIOS_57, STR_SMBIOS_59 and STR_SMBIOS_5A with 4.
VOID PrintLogStatus(UINT8 Status, UINT8 Level) {
  CmdLibPrint(STR_SMBIOS_56);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Status);
    return;
  }
  if (Status & 1) CmdLibPrint(STR_SMBIOS_57);
  CmdLibPrint((Status & 2) ? STR_SMBIOS_58 : STR_SMBIOS_59);
  if (Status & 0xFC) CmdLibPrint(STR_SMBIOS_5A, Status & 0xFC);
}

VOID PrintHeaderFormat(UINT8 Format) {
  if (Format == 0) {
    CmdLibPrint(STR_SMBIOS_5C);
  } else if (Format == 1) {
    CmdLibPrint(STR_SMBIOS_5D);
  } else {
    CmdLibPrint(Format < 0x80 ? STR_SMBIOS_5E : STR_SMBIOS_5F);
  }
}

// Format 1 reads Header up to offset 0x0F directly, without the bound of SMBIOS_LOG_AREA, so 16
// bytes must be readable there. The other formats do not touch Header.
VOID PrintLogHeader(const UINT8 *Header, UINT8 Format) {
  CmdLibPrint(STR_SMBIOS_6E);
  if (Format == 0) {
    CmdLibPrint(STR_SMBIOS_5C);
  } else if (Format == 1) {
    CmdLibPrint(STR_SMBIOS_5D);
    CmdLibPrint(STR_SMBIOS_64);
    CmdLibPrint(STR_SMBIOS_65, Header[0], Header[1], Header[2], Header[3], Header[4]);
    CmdLibPrint(STR_SMBIOS_66, Header[5]);
    CmdLibPrint(STR_SMBIOS_67, Header[6]);
    CmdLibPrint(STR_SMBIOS_68, Header[7]);
    CmdLibPrint(STR_SMBIOS_69, Header[8]);
    CmdLibPrint(STR_SMBIOS_6A, Header[9]);
    CmdLibPrint(STR_SMBIOS_6B, Header[0x0A]);
    CmdLibPrint(STR_SMBIOS_6C, Header[0x0C], Header[0x0D], Header[0x0E]);
    CmdLibPrint(STR_SMBIOS_6D, Header[0x0F]);
  } else {
    CmdLibPrint(Format < 0x80 ? STR_SMBIOS_6F : STR_SMBIOS_5F);
  }
}

// Record is the offset of the record's first byte. Eight bytes of type, length and time come
// first, then the format byte at 8, and the data it describes starts at 9.
VOID PrintRecordData(const SMBIOS_LOG_AREA *Log, UINT32 Record) {
  const UINT8 Format = Log->Read8(Record + 8);
  PrintEventLogDataFormatType(Format, SHOW_DETAIL);
  switch (Format) {
    case 0:
      CmdLibPrint(STR_SMBIOS_70);
      break;
    case 1:
      CmdLibPrint(STR_SMBIOS_71);
      CmdLibPrint(STR_SMBIOS_72, Log->Read16(Record + 9));
      break;
    case 2:
      CmdLibPrint(STR_SMBIOS_73, Log->Read32(Record + 9));
      break;
    // A word at 9 followed directly by a double word at 0x0B, so the second value is not aligned.
    case 3:
      CmdLibPrint(STR_SMBIOS_71);
      CmdLibPrint(STR_SMBIOS_72, Log->Read16(Record + 9));
      CmdLibPrint(STR_SMBIOS_73, Log->Read32(Record + 0x0B));
      break;
    case 4:
      CmdLibPrint(STR_SMBIOS_1D4);
      PrintSmbiosFlags(gPostResultsFirstTable, gPostResultsFirstTableCount, Log->Read32(Record + 9));
      CmdLibPrint(STR_SMBIOS_1D5);
      PrintSmbiosFlags(gPostResultsSecondTable, gPostResultsSecondTableCount, Log->Read32(Record + 0x0D));
      break;
    case 5:
      PrintSystemManagementType(Log->Read32(Record + 9));
      break;
    case 6:
      PrintSystemManagementType(Log->Read32(Record + 9));
      CmdLibPrint(STR_SMBIOS_73, Log->Read32(Record + 0x0D));
      break;
    default:
      CmdLibPrint(Format < 0x80 ? STR_SMBIOS_74 : STR_SMBIOS_75);
      break;
  }
}

VOID PrintLogRecords(const SMBIOS_LOG_AREA *Log) {
  CmdLibPrint(STR_SMBIOS_76);
  UINT32 Offset = 0;
  while (Offset < Log->Size && Log->Read8(Offset) != kEndOfLog) {
    const UINT32 Record = Offset;
    // The low seven bits are the length and bit 7 is a flag printed below: 0x8A is a 10-byte
    // record with the flag set.
    const UINT8 Length = Log->Read8(Record + 1) & 0x7F;
    // A record of length 0 would never move on, and one past the log's end is not whole.
    if (Length == 0 || Length > Log->Size - Record) {
      break;
    }
    PrintEventLogDataFormatType(Log->Read8(Record), SHOW_DETAIL);
    CmdLibPrint(STR_SMBIOS_60);
    CmdLibPrint(STR_SMBIOS_61, Length);
    CmdLibPrint((Log->Read8(Record + 1) & 0x80) ? STR_SMBIOS_62 : STR_SMBIOS_63);
    // Advanced before the two continue statements below, so a record that is left early still
    // moves the loop on; Record keeps the start for the reads that follow.
    Offset += Length;
    CmdLibPrint(STR_SMBIOS_77);
    // Two BCD digits: 80-99 are years of the 1900s, 00-79 of the 2000s.
    const UINT8 Year = Log->Read8(Record + 2);
    if (Year >= 0x80 && Year <= 0x99) {
      ShellLibPrintAt(-1, -1, u"19");
    } else if (Year <= 0x79) {
      ShellLibPrintAt(-1, -1, u"20");
    } else {
      // Reached for 0x7A to 0x7F and for values above 0x99; the rest of the record is not printed.
      CmdLibPrint(STR_SMBIOS_78);
      continue;
    }
    CmdLibPrint(STR_SMBIOS_79, Year, Log->Read8(Record + 3), Log->Read8(Record + 4), Log->Read8(Record + 5),
                Log->Read8(Record + 6), Log->Read8(Record + 7));
    // Eight bytes hold only type, length and time, so there is no format byte to decode.
    if (Length <= 8) {
      continue;
    }
    PrintRecordData(Log, Record);
  }
}

}  // namespace

// Prints the fields at each level and the log only from SHOW_DETAIL up. There, a log that is not
// memory-mapped ends in EFI_UNSUPPORTED, after the fields have been printed.
extern "C" EFI_STATUS PrintSmbiosEventLog(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  const UINT16 AreaLength = WORD_AT(0x04);
  const UINT16 HeaderStart = WORD_AT(0x06);
  const UINT16 DataStart = WORD_AT(0x08);
  const UINT8 Method = BYTE_AT(0x0A);
  const UINT8 HeaderFormat = BYTE_AT(0x14);
  FIELD_H16(0x04, "LogAreaLength");
  FIELD_H16(0x06, "LogHeaderStartOffset");
  FIELD_H16(0x08, "LogDataStartOffset");
  PrintAccessMethod(Method, Level);
  FIELD_H32(0x10, "AccessMethodAddress");
  PrintLogStatus(BYTE_AT(0x0B), Level);
  FIELD_H32(0x0C, "LogChangeToken");
  CmdLibPrint(STR_SMBIOS_5B);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(HeaderFormat);
  } else {
    PrintHeaderFormat(HeaderFormat);
  }
  FIELD_H8(0x15, "NumberOfSupportedLogTypeDescriptors");
  FIELD_H8(0x16, "LengthOfLogTypeDescriptor");
  // Counts the two-byte descriptors that lie within the structure: a Length of 0x1B leaves room
  // for (0x1B - 0x17) / 2 = 2, even if the count byte says 5. The comparison keeps a short
  // structure from giving a negative difference, which would become a huge UINTN.
  const UINTN Fit = St->Length > 0x17 ? (St->Length - 0x17) / 2 : 0;
  for (UINTN Index = 0; Index < BYTE_AT(0x15) && Index < Fit; Index++) {
    CmdLibPrint(STR_SMBIOS_A2, Index + 1);
    FIELD_V(STR_SMBIOS_1D2, BYTE_AT(0x17 + 2 * Index), EventLogTypeTable);
    PrintEventLogDataFormatType(BYTE_AT(0x18 + 2 * Index), Level);
  }
  if (Level < SHOW_DETAIL) {
    return EFI_SUCCESS;
  }
  if (Method != kMemoryMapped) {
    CmdLibPrint(STR_SMBIOS_A3, Method);
    return EFI_UNSUPPORTED;
  }
  // Used as a pointer as it stands, so the memory has to be mapped at the same address.
  const UINTN Address = DWORD_AT(0x10);
  PrintLogHeader((const UINT8 *)(Address + HeaderStart), HeaderFormat);
  // The records run from the data start over header start + area length - data start bytes; a
  // size that does not fit 16 bits either way (the area ends before its data, or past 64 KiB)
  // is an empty log.
  const UINT32 AreaEnd = (UINT32)HeaderStart + AreaLength;
  // With header start 0, area length 0x1000 and data start 0x10, the size is 0xFF0. AreaEnd is 32
  // bits wide so that the sum of two 16-bit fields cannot wrap. A size of 0 makes PrintLogRecords
  // print its heading alone.
  const UINT32 Size = AreaEnd > DataStart && AreaEnd <= 0xFFFF ? AreaEnd - DataStart : 0;
  const SMBIOS_LOG_AREA Log = {(const UINT8 *)(Address + DataStart), Size};
  PrintLogRecords(&Log);
  return EFI_SUCCESS;
}
