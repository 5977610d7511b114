// IFR (internal forms representation) op-codes of HII form packages: op-code numbers, flag
// values and the packed layouts of the op-codes the system's form sets use.
#pragma once

#include "Uefi/UefiBaseType.h"

// Gives the op-code numbers, flag values and byte-exact layouts for building or parsing a stream
// of IFR op-codes. An op-code starts with EFI_IFR_OP_HEADER: OpCode selects the struct to overlay,
// and Length leads to the next op-code. Questions add EFI_IFR_QUESTION_HEADER, which names the
// varstore holding their value; that id matches the VarStoreId of a varstore op-code. Data of
// varying width, such as names, limits and option values, is not a member: it follows the fixed
// struct and has to be counted in Length. The assertions at the end hold the layouts to their
// encoded sizes.
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT16 EFI_IFR_STRING_ID;

// Extension op-codes (GUID op-code 0x5F) of dynamic form content: labels and banners.
#define EFI_IFR_EXTENSION_GUID                                                     \
  {                                                                                \
    0x0F0B1735, 0x87A0, 0x4193, { 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE } \
  }
// An object rather than just the macro, so that code can pass its address or compare against it;
// inline keeps one definition across the sources that include the header.
inline constexpr EFI_GUID gIfrExtensionGuid = EFI_IFR_EXTENSION_GUID;
// ExtendOpCode values: the byte right after the GUID, at offset 18. They have meaning only once
// the GUID has matched gIfrExtensionGuid.
#define EFI_IFR_EXTEND_OP_LABEL 0x00
#define EFI_IFR_EXTEND_OP_BANNER 0x01
#define EFI_IFR_EXTEND_OP_SUBCLASS 0x04
// A label Number, not an op-code: it goes in EFI_IFR_GUID_LABEL and by convention closes a range
// opened by another label.
#define EFI_IFR_LABEL_END 0xFFFF

// Values of the OpCode byte. The numbering has gaps, so a parser should step over a value it does
// not know by its Length.
#define EFI_IFR_FORM_OP 0x01
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
// Belongs inside the scope of a one-of or ordered list, which it extends by one choice.
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
// The condition's expression comes first in its scope, then the statements it governs, up to the
// matching END.
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_FORM_SET_OP 0x0E
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
// Closes the innermost open scope, so a stream needs one END for each op-code whose Scope bit is
// set.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_GUID_OP 0x5F

// Statements, questions and conditions beyond the basic ones.
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_WARNING_IF_OP 0x63

// Expression op-codes.
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
// Operators follow their operands, as on a stack: EQ_ID_VAL, EQ_ID_VAL, AND is true when both
// comparisons are.
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_QUESTION_REF1_OP 0x40
// The four integer constants carry their value after the header in 1, 2, 4 or 8 bytes; TRUE,
// FALSE, ZERO and ONE need no operand.
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53

// Question flags.
#define EFI_IFR_FLAG_READ_ONLY 0x01
// Single bits of the question header's Flags, combined with OR: 0x14 asks for a callback and marks
// a reset as required. Op-codes with a Flags byte of their own give the same bits another meaning
// there.
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40

// Numeric and one-of flags: value size in the low two bits, display base above.
#define EFI_IFR_NUMERIC_SIZE 0x03
// The code is the power of two of the width: bytes = 1 << (Flags & EFI_IFR_NUMERIC_SIZE), so code
// 2 means 4 bytes.
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
// Combined with a size code: Flags 0x21 is a 2-byte value shown in hexadecimal.
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

// Date and time flags: fields the display hides, and where the value is kept.
#define EFI_QF_DATE_YEAR_SUPPRESS 0x01
#define EFI_QF_DATE_MONTH_SUPPRESS 0x02
#define EFI_QF_DATE_DAY_SUPPRESS 0x04
// A two-bit field, not a flag: mask with 0x30 first, then compare with the QF_DATE_STORAGE values.
// Flags 0x14 hides the day and gives 0x10, QF_DATE_STORAGE_TIME.
#define EFI_QF_DATE_STORAGE 0x30
#define EFI_QF_TIME_HOUR_SUPPRESS 0x01
#define EFI_QF_TIME_MINUTE_SUPPRESS 0x02
#define EFI_QF_TIME_SECOND_SUPPRESS 0x04
#define EFI_QF_TIME_STORAGE 0x30
#define QF_DATE_STORAGE_NORMAL 0x00
#define QF_DATE_STORAGE_TIME 0x10
#define QF_TIME_STORAGE_NORMAL 0x00
#define QF_TIME_STORAGE_TIME 0x10

// Bits of the checkbox's own Flags, the last byte of EFI_IFR_CHECKBOX, not of its question header.
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

// Bits of an option's Flags. Both may be set (0x30) when one option is the standard and the
// manufacturing default.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// Value types of one-of options and defaults.
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
// The four integer types equal the numeric size codes, so Flags & EFI_IFR_NUMERIC_SIZE gives the
// matching option type: 0x11 yields 0x01, a 16-bit value.
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07

// Default ids for EFI_DEFAULT_ID fields, as in DEFAULTSTORE, DEFAULT and RESET_BUTTON.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001

#pragma pack(push, 1)
// Length counts the whole op-code, this header and trailing data included, so it is at least 2 and
// at most 127. It fills the low seven bits of the second byte and Scope the top one: a FORM of 6
// bytes that opens a scope is encoded 01 86.
struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
struct EFI_IFR_STATEMENT_HEADER {
  EFI_IFR_STRING_ID Prompt;
  EFI_IFR_STRING_ID Help;
};
// QuestionId is how expressions and links refer to the question, so it must be unique within the
// form set. The meaning of VarStoreInfo depends on the kind of varstore that VarStoreId selects.
struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 VarStoreInfo;  // byte offset in a buffer varstore, or a name string id
  UINT8 Flags;
};
// The class GUIDs add 16 bytes apiece: with Flags 2, Length is 23 + 32 = 55.
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_IFR_STRING_ID FormSetTitle;
  EFI_IFR_STRING_ID Help;
  UINT8 Flags;  // number of class GUIDs that follow (low two bits)
};
struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_IFR_STRING_ID FormTitle;
};
struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};
// The name adds its characters and the NUL: "Setup" makes Length 22 + 6 = 28. With Length capped
// at 127, a name has room for 104 characters.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  // followed by the NUL-terminated ASCII name
};
// The id comes before the GUID here, the reverse of EFI_IFR_VARSTORE, so the two cannot be read
// through one struct.
struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  // followed by the NUL-terminated ASCII name
};
// Has no size: its values are found by name, and a question gives the name's string id in
// VarStoreInfo.
struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
};
struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};
struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_IFR_STRING_ID TextTwo;
};
struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
// Numeric and one-of: flags, then minimum, maximum and step of the flags' value size.
struct EFI_IFR_NUMERIC_HEADER {
  // Three limits of the value width follow, so Length is 14 + 3 * width: 17 for 1-byte values and
  // 38 for 8-byte ones.
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
// The value starts at offset 6: a 16-bit option has Length 8, a 64-bit one 14.
struct EFI_IFR_ONE_OF_OPTION_HEADER {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  // followed by the value, as wide as Type
};
struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
// The four REF layouts share EFI_IFR_REF_OP and only grow at the end; Length tells them apart: 15,
// 17, 33 or 35. Check it before reading a field past FormId.
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
// This QuestionId is the link's target; the one in the question header identifies the link itself.
struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_IFR_STRING_ID DevicePath;
};
struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};
struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
// Carries a statement header only, so it has neither a question id nor storage.
struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
};
// INCONSISTENT_IF and NO_SUBMIT_IF: the error text shown while the condition holds.
struct EFI_IFR_INCONSISTENT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STRING_ID Error;
};
struct EFI_IFR_NO_SUBMIT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STRING_ID Error;
};
struct EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STRING_ID Warning;
  UINT8 TimeOut;  // seconds; 0 waits for a key
};
struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  UINT8 RefreshInterval;  // seconds
};
// Value is 16 bits wide; larger constants need an integer op-code and EQUAL.
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};
struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};
struct EFI_IFR_QUESTION_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
};
struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_IFR_STRING_ID QuestionConfig;
};
struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MaxContainers;
  UINT8 Flags;
};
// A boolean default makes Length 5 + 1 = 6, a 32-bit one 5 + 4 = 9.
struct EFI_IFR_DEFAULT_HEADER {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  // followed by the value, as wide as Type
};
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // followed by the GUID's own data
};
struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Number;
};
// Front-page extension op-codes (GUID op-codes of gIfrExtensionGuid).
struct EFI_IFR_GUID_BANNER {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;  // EFI_IFR_EXTEND_OP_BANNER
  EFI_IFR_STRING_ID Title;
  UINT16 LineNumber;  // 0-5
  UINT8 Alignment;    // 0 left, 1 centre, 2 right
};
struct EFI_IFR_GUID_SUBCLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;  // EFI_IFR_EXTEND_OP_SUBCLASS
  UINT16 SubClass;     // 2: a front page
};
#pragma pack(pop)

// The bit-fields must share one byte; if they did not, later fields would shift in the op-codes
// built on this header.
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "IFR op header");
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "IFR question header");
static_assert(sizeof(EFI_IFR_FORM_SET) == 23, "FORM_SET without class GUIDs");
static_assert(sizeof(EFI_IFR_FORM) == 6, "FORM");
static_assert(sizeof(EFI_IFR_END) == 2, "END");
static_assert(sizeof(EFI_IFR_VARSTORE) == 22, "VARSTORE without name");
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 26, "VARSTORE_EFI without name");
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "VARSTORE_NAME_VALUE");
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "DEFAULTSTORE");
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "SUBTITLE");
static_assert(sizeof(EFI_IFR_TEXT) == 8, "TEXT");
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "CHECKBOX");
static_assert(sizeof(EFI_IFR_NUMERIC_HEADER) == 14, "NUMERIC and ONE_OF before their limits");
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION_HEADER) == 6, "ONE_OF_OPTION before its value");
static_assert(sizeof(EFI_IFR_STRING) == 16, "STRING");
static_assert(sizeof(EFI_IFR_REF) == 15, "REF");
static_assert(sizeof(EFI_IFR_ACTION) == 15, "ACTION");
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "ORDERED_LIST");
static_assert(sizeof(EFI_IFR_DEFAULT_HEADER) == 5, "DEFAULT before its value");
static_assert(sizeof(EFI_IFR_GUID) == 18, "GUID op-code");
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "label op-code");
static_assert(sizeof(EFI_IFR_REF2) == 17, "REF with a question");
static_assert(sizeof(EFI_IFR_REF3) == 33, "REF to another form set");
static_assert(sizeof(EFI_IFR_REF4) == 35, "REF with a device path");
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "PASSWORD");
static_assert(sizeof(EFI_IFR_DATE) == 14, "DATE");
static_assert(sizeof(EFI_IFR_TIME) == 14, "TIME");
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8, "RESET_BUTTON");
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4, "INCONSISTENT_IF");
static_assert(sizeof(EFI_IFR_NO_SUBMIT_IF) == 4, "NO_SUBMIT_IF");
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5, "WARNING_IF");
static_assert(sizeof(EFI_IFR_REFRESH) == 3, "REFRESH");
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6, "EQ_ID_VAL");
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6, "EQ_ID_ID");
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4, "QUESTION_REF1");
static_assert(sizeof(EFI_IFR_GUID_BANNER) == 24, "banner op-code");
static_assert(sizeof(EFI_IFR_GUID_SUBCLASS) == 21, "subclass op-code");
// Two header bytes, 16 of GUID and the extension byte put Title at 19. The odd offsets exist only
// because of the packing, so avoid taking plain UINT16 pointers to these fields.
static_assert(__builtin_offsetof(EFI_IFR_GUID_BANNER, Title) == 19 &&
                  __builtin_offsetof(EFI_IFR_GUID_BANNER, LineNumber) == 21 &&
                  __builtin_offsetof(EFI_IFR_GUID_BANNER, Alignment) == 23,
              "banner fields");
