// Value texts of every question kind, value comparison and the option and ordered-list element
// helpers; the dispatch into the editors when a question is selected.
#include "FormPainterInternal.h"
#include "PainterStrings.h"
#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"

namespace {

// Turns a question's current value into the text of its row, or hands a selected question to the
// routine that takes new input; BuildOptionString makes that choice. The text path fills one
// TEXT_BUFFER, whose pool memory passes to the caller. One-of values and ordered-list elements are
// looked up among the statement's options by OptionOfValue, which decodes an option with
// OptionValue and tests it with CompareValues. Where the lookup fails and errors are not skipped,
// a corrected value goes into gUserInput and EFI_NOT_FOUND is returned. List elements are read and
// written through OrderedListElement and OrderedListSetElement, which check the buffer length.
BOOLEAN IsNumberType(UINT8 Type) { return Type <= EFI_IFR_TYPE_BOOLEAN; }

// Widens the union member that the type selects, so values of different widths can be compared as
// UINT64. A type outside the cases reads all eight bytes, so the caller must know that it holds a
// number.
UINT64 NumberOf(const QUESTION_VALUE *Value) {
  switch (Value->Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return Value->Value.u8;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return Value->Value.u16;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return Value->Value.u32;
    default:
      return Value->Value.u64;
  }
}

// The first differing byte decides; if the shorter run is a prefix of the longer one, the shorter
// sorts first. Two empty runs are equal, and a pointer is not read when its length is 0.
INTN CompareBytes(const UINT8 *First, UINTN FirstLength, const UINT8 *Second, UINTN SecondLength) {
  UINTN Shorter = FirstLength < SecondLength ? FirstLength : SecondLength;
  for (UINTN Index = 0; Index < Shorter; Index++) {
    if (First[Index] != Second[Index]) {
      return First[Index] < Second[Index] ? -1 : 1;
    }
  }
  return FirstLength == SecondLength ? 0 : FirstLength < SecondLength ? -1 : 1;
}

// A growing value text.
struct TEXT_BUFFER {
  CHAR16 *Text = nullptr;
  UINTN Capacity = 0;  // characters, the NUL included
  UINTN Length = 0;

  // Returns FALSE when the pool is exhausted, and Add must not be called then, because Capacity is
  // already set while Text is null. The zeroed memory is what ends the text: no method writes a
  // NUL.
  BOOLEAN Open(UINTN Characters) {
    Capacity = Characters + 1;
    Text = (CHAR16 *)PoolAllocateZeroed(Capacity * sizeof(CHAR16));
    return Text != nullptr;
  }
  // Text that does not fit is dropped without an error. The last character is kept out of use, so
  // a buffer opened for 3 characters has Capacity 4 and takes at most 3. A null piece adds
  // nothing.
  VOID Add(const CHAR16 *Piece) {
    for (; Piece != nullptr && *Piece != 0 && Length + 1 < Capacity; Piece++) {
      Text[Length++] = *Piece;
    }
  }
  VOID AddChar(CHAR16 Character) {
    CHAR16 Piece[2] = {Character, 0};
    Add(Piece);
  }
};

// One character more than the option width for each row, counted over the rows down to BottomRow.
// While the layout has no bottom row yet, 25 rows stand in, so the buffer is not sized at 0.
UINTN TextCapacity() {
  UINTN Rows = gLayout.Statements.BottomRow != 0 ? gLayout.Statements.BottomRow : 25;
  return (gLayout.OptionWidth + 1) * Rows;
}

// Writes one option as its text in angle brackets after a narrow glyph, which uses buffer space as
// well. The option's string id sits at byte 2 of its op code. The text from GetToken belongs to
// this function and is freed after it is copied.
VOID AddOptionPiece(TEXT_BUFFER *Out, FORM_DISPLAY_OPTION *Option, EFI_HII_HANDLE Handle) {
  CHAR16 *Text = GetToken(OpCodeField16(&Option->OptionIfr->Header, 2), Handle);
  Out->AddChar(kNarrowGlyph);
  Out->AddChar(u'<');
  Out->Add(Text);
  Out->AddChar(u'>');
  FreeIfSet(Text);
}

FORM_DISPLAY_OPTION *FirstOption(FORM_DISPLAY_STATEMENT *Statement) {
  if (IsListEmpty(&Statement->Options)) {
    return nullptr;
  }
  return OptionOf(GetFirstNode(&Statement->Options));
}

VOID ShowMismatch() { ShowDialogUntilEnter(PainterString(STR_VALUE_MISMATCH)); }

// Reports a corrected value for the browser to store (the display loop then returns).
EFI_STATUS ReportCorrection(FORM_DISPLAY_STATEMENT *Statement, const QUESTION_VALUE &Corrected) {
  // The dialog comes first and waits for Enter, so the user has seen the mismatch before the value
  // is replaced. InputValue takes over the pointer in Corrected.Buffer; a caller that allocated it
  // must not free it afterwards.
  ShowMismatch();
  gKeepHighlight = TRUE;
  gUserInput->SelectedStatement = Statement;
  gUserInput->InputValue = Corrected;
  // EFI_NOT_FOUND is the signal that a correction is waiting in gUserInput, not that the text
  // failed to build.
  return EFI_NOT_FOUND;
}

// A value that matches no option has two outcomes. With SkipErrorValue the first option is shown
// in its place and nothing is reported; otherwise the first option's value is reported as the
// correction. A question without options gives an empty text and EFI_SUCCESS.
EFI_STATUS OneOfText(PAINTER_ROW *Row, TEXT_BUFFER *Out, BOOLEAN SkipErrorValue) {
  FORM_DISPLAY_STATEMENT *Statement = Row->Statement;
  FORM_DISPLAY_OPTION *Option = OptionOfValue(Statement, &Statement->CurrentValue);
  if (Option == nullptr) {
    FORM_DISPLAY_OPTION *First = FirstOption(Statement);
    if (!SkipErrorValue && First != nullptr) {
      QUESTION_VALUE Corrected = {};
      OptionValue(First->OptionIfr, &Corrected);
      return ReportCorrection(Statement, Corrected);
    }
    Option = First;
  }
  if (Option != nullptr) {
    AddOptionPiece(Out, Option, Row->Handle);
  }
  return EFI_SUCCESS;
}

// An ordered list takes its element width from its first option, so the options are expected to
// share one type. Without options the elements are read as single bytes.
UINT8 ElementType(FORM_DISPLAY_STATEMENT *Statement) {
  FORM_DISPLAY_OPTION *First = FirstOption(Statement);
  return First != nullptr ? OptionTypeOf(First->OptionIfr) : (UINT8)EFI_IFR_TYPE_NUM_SIZE_8;
}

UINTN MaxContainers(FORM_DISPLAY_STATEMENT *Statement) { return OpCodeField8(Statement->OpCode, 13); }

// The elements the list holds: at most MaxContainers, within BufferLen, up to the first 0.
UINTN ElementCount(FORM_DISPLAY_STATEMENT *Statement, UINT8 Type) {
  const QUESTION_VALUE &Value = Statement->CurrentValue;
  UINTN Count = 0;
  BOOLEAN Inside = TRUE;
  while (Count < MaxContainers(Statement)) {
    UINT64 Element = OrderedListElement(Value.Buffer, Value.BufferLen, Type, Count, &Inside);
    // A zero element ends the list even when more bytes follow: {2, 0, 3} counts as one element.
    // Leaving the buffer ends it too, so a full list needs no closing zero.
    if (!Inside || Element == 0) {
      break;
    }
    Count++;
  }
  return Count;
}

// Wraps the raw element in the list's element type, so that OptionOfValue can compare it like a
// one-of value.
FORM_DISPLAY_OPTION *OptionOfElement(FORM_DISPLAY_STATEMENT *Statement, UINT8 Type, UINT64 Element) {
  QUESTION_VALUE Value = {};
  Value.Type = Type;
  Value.Value.u64 = Element;
  return OptionOfValue(Statement, &Value);
}

// Count should come from ElementCount, so that the unused zero slots after the last element are
// not taken for held options.
BOOLEAN ListHoldsOption(FORM_DISPLAY_STATEMENT *Statement, UINT8 Type, UINTN Count, FORM_DISPLAY_OPTION *Option) {
  QUESTION_VALUE Wanted = {};
  OptionValue(Option->OptionIfr, &Wanted);
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOLEAN Inside = TRUE;
    UINT64 Element =
        OrderedListElement(Statement->CurrentValue.Buffer, Statement->CurrentValue.BufferLen, Type, Index, &Inside);
    if (Inside && Element == NumberOf(&Wanted)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Works in two passes: the held elements in list order, then the options that the list lacks. With
// SkipErrorValue the lacking options are added to the text and the result is EFI_SUCCESS. Without
// it, an unmatched element or a lacking option that has room causes a correction.
EFI_STATUS OrderedListText(PAINTER_ROW *Row, TEXT_BUFFER *Out, BOOLEAN SkipErrorValue) {
  FORM_DISPLAY_STATEMENT *Statement = Row->Statement;
  const QUESTION_VALUE &Value = Statement->CurrentValue;
  UINT8 Type = ElementType(Statement);
  UINTN Width = ValueWidthOfType(Type);
  UINTN Count = ElementCount(Statement, Type);
  // The number of slots that can really be used is the smaller of the slots in the buffer and
  // MaxContainers. A 2-byte buffer of 1-byte elements with 10 containers has 2. A type without a
  // width gives 0, which also avoids the division.
  UINTN Capacity = Width == 0 ? 0 : Value.BufferLen / Width;
  if (Capacity > MaxContainers(Statement)) {
    Capacity = MaxContainers(Statement);
  }
  BOOLEAN Unmatched = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOLEAN Inside = TRUE;
    UINT64 Element = OrderedListElement(Value.Buffer, Value.BufferLen, Type, Index, &Inside);
    FORM_DISPLAY_OPTION *Option = OptionOfElement(Statement, Type, Element);
    if (Option == nullptr) {
      Unmatched = TRUE;
      continue;
    }
    AddOptionPiece(Out, Option, Row->Handle);
    // The carriage return ends the row, so each element is shown on a line of its own.
    Out->AddChar(u'\r');
  }
  // Options the list does not hold, where it has room for them.
  BOOLEAN Missing = FALSE;
  // Room starts at the held count and grows with each lacking option, so options beyond Capacity
  // do not count as missing. A full list is therefore accepted even if it holds only some of the
  // options.
  UINTN Room = Count;
  for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link);
       Link = GetNodeAfter(&Statement->Options, Link)) {
    FORM_DISPLAY_OPTION *Option = OptionOf(Link);
    if (Option == nullptr || ListHoldsOption(Statement, Type, Count, Option) || Room >= Capacity) {
      continue;
    }
    Missing = TRUE;
    Room++;
    if (SkipErrorValue) {
      AddOptionPiece(Out, Option, Row->Handle);
      Out->AddChar(u'\r');
    }
  }
  if (SkipErrorValue || (!Unmatched && !Missing)) {
    return EFI_SUCCESS;
  }
  // The correction: a buffer of BufferLen bytes, every element written inside it.
  UINT8 *Buffer = (UINT8 *)PoolAllocateZeroed(Value.BufferLen != 0 ? Value.BufferLen : 1);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Next = 0;
  // One unmatched element discards the whole order: the list is filled again from the options in
  // their own order, so {1, 9, 0} with options 1, 2, 3 becomes {1, 2, 3}. If options are only
  // missing, the present order stays and they are appended, so {2, 0, 0, 0} becomes {2, 1, 3, 0}.
  if (Unmatched) {
    for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link) && Next < Capacity;
         Link = GetNodeAfter(&Statement->Options, Link)) {
      FORM_DISPLAY_OPTION *Option = OptionOf(Link);
      QUESTION_VALUE OptionNumber = {};
      OptionValue(Option->OptionIfr, &OptionNumber);
      OrderedListSetElement(Buffer, Value.BufferLen, Type, Next++, NumberOf(&OptionNumber));
    }
  } else {
    MemCopy(Buffer, Value.Buffer, Value.BufferLen);
    Next = Count;
    for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link) && Next < Capacity;
         Link = GetNodeAfter(&Statement->Options, Link)) {
      FORM_DISPLAY_OPTION *Option = OptionOf(Link);
      if (ListHoldsOption(Statement, Type, Count, Option)) {
        continue;
      }
      QUESTION_VALUE OptionNumber = {};
      OptionValue(Option->OptionIfr, &OptionNumber);
      OrderedListSetElement(Buffer, Value.BufferLen, Type, Next++, NumberOf(&OptionNumber));
    }
  }
  QUESTION_VALUE Corrected = {};
  Corrected.Type = Value.Type;
  // The buffer is not freed here, since it leaves through gUserInput->InputValue.
  Corrected.Buffer = Buffer;
  Corrected.BufferLen = Value.BufferLen;
  return ReportCorrection(Statement, Corrected);
}

// Each row writes one field of the date or time; Sequence picks it and must be 0, 1 or 2, because
// it indexes the tables directly.
VOID DateTimeText(PAINTER_ROW *Row, TEXT_BUFFER *Out) {
  const EFI_IFR_TYPE_VALUE &Value = Row->Statement->CurrentValue.Value;
  BOOLEAN Date = Row->Statement->OpCode->OpCode == kOpDate;
  CHAR16 Piece[16] = {};
  // The lead blanks cover the fields written by the earlier rows, so the three texts join on one
  // screen line. "[12/" takes 4 columns, hence 4 blanks before "31/", and these 7 columns give the
  // 7 blanks before "2024]".
  static const CHAR16 *const kLead[3] = {u"[", u"    ", u"       "};
  Out->Add(kLead[Row->Sequence]);
  UINTN Number = 0;
  BOOLEAN Unread = FALSE;
  BOOLEAN Year = Date && Row->Sequence == 2;
  if (Date) {
    Number = Row->Sequence == 0 ? Value.date.Month : Row->Sequence == 1 ? Value.date.Day : Value.date.Year;
    Unread = Row->Sequence == 2 ? (Value.date.Year & 0xFF) == 0xFF : Number == 0xFF;
  } else {
    Number = Row->Sequence == 0 ? Value.time.Hour : Row->Sequence == 1 ? Value.time.Minute : Value.time.Second;
    Unread = Number == 0xFF;
  }
  if (Unread) {
    Out->Add(Year ? u"????" : u"??");
  } else {
    UnicodeBufferPrint(Piece, sizeof(Piece), Year ? u"%04d" : u"%02d", Number);
    Out->Add(Piece);
  }
  static const CHAR16 *const kDateTail[3] = {u"/", u"/", u"]"};
  static const CHAR16 *const kTimeTail[3] = {u":", u":", u"]"};
  Out->Add(Date ? kDateTail[Row->Sequence] : kTimeTail[Row->Sequence]);
}

// The text ends at the first NUL or at the end of the buffer, whichever comes first, so a stored
// string without a NUL is not read past BufferLen. A null buffer or an empty string shows an
// underscore, which keeps the field visible.
VOID StringText(PAINTER_ROW *Row, TEXT_BUFFER *Out) {
  const QUESTION_VALUE &Value = Row->Statement->CurrentValue;
  const CHAR16 *Text = (const CHAR16 *)Value.Buffer;
  UINTN Characters = Value.BufferLen / sizeof(CHAR16);
  UINTN Length = 0;
  while (Text != nullptr && Length < Characters && Text[Length] != 0) {
    Length++;
  }
  if (Length == 0) {
    Out->Add(u"_");
    return;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Out->AddChar(Text[Index]);
  }
}

// Edits a copy, so the current value stays as it is if the input is cancelled or fails. On success
// a new buffer goes to gUserInput->InputValue and is not freed here; the edit copy is released on
// each path.
EFI_STATUS EditString(PAINTER_ROW *Row) {
  FORM_DISPLAY_STATEMENT *Statement = Row->Statement;
  const QUESTION_VALUE &Value = Statement->CurrentValue;
  UINTN MaxSize = OpCodeField8(Statement->OpCode, 14);
  // The edit buffer holds MaxSize characters whatever the stored buffer holds.
  UINTN Characters = (MaxSize > Value.BufferLen / 2 ? MaxSize : Value.BufferLen / 2) + 1;
  CHAR16 *Edit = (CHAR16 *)PoolAllocateZeroed(Characters * sizeof(CHAR16));
  if (Edit == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Current = (const CHAR16 *)Value.Buffer;
  for (UINTN Index = 0; Current != nullptr && Index < Value.BufferLen / 2 && Index + 1 < Characters; Index++) {
    if (Current[Index] == 0) {
      break;
    }
    Edit[Index] = Current[Index];
  }
  EFI_STATUS Status = ReadStringInput(Row, PainterString(STR_ENTER_DATA), Edit, Characters);
  if (!EFI_ERROR(Status)) {
    UINT8 *Stored = (UINT8 *)PoolAllocateZeroed(Value.BufferLen != 0 ? Value.BufferLen : 2);
    if (Stored == nullptr) {
      PoolFree(Edit);
      return EFI_OUT_OF_RESOURCES;
    }
    // At most BufferLen bytes go back, the last character kept for the NUL.
    UINTN Keep = StrLen(Edit) * sizeof(CHAR16);
    // The stored size does not grow with the input: with BufferLen 8, at most 6 bytes, or 3
    // characters, are kept, and the zeroed rest supplies the NUL.
    if (Value.BufferLen >= 2 && Keep > (UINTN)Value.BufferLen - 2) {
      Keep = (UINTN)Value.BufferLen - 2;
    }
    MemCopy(Stored, Edit, Keep);
    gUserInput->InputValue.Type = Value.Type;
    gUserInput->InputValue.Buffer = Stored;
    gUserInput->InputValue.BufferLen = Value.BufferLen;
    gUserInput->InputValue.Value = Value.Value;
    // The string behind the question's id is set as well, from the shortened text, so that id and
    // buffer agree. The returned id is written after the old union was copied, or the copy would
    // overwrite it.
    EFI_STRING_ID Id = HiiStringSetAllLanguages(Row->Handle, Value.Value.string, (const CHAR16 *)Stored);
    gUserInput->InputValue.Value.string = Id;
  }
  PoolFree(Edit);
  return Status;
}

}  // namespace

// Gives the bytes a value takes inside an option or a list element. A time has 3 bytes and a
// string is a 2-byte id. The 0 for other types means no fixed width, and callers must test for it
// before they divide or index.
UINTN ValueWidthOfType(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    case EFI_IFR_TYPE_TIME:
      return 3;
    default:
      return 0;
  }
}

// Index counts elements, not bytes. Because 0 is also a possible element, Inside tells the end of
// the buffer from a stored zero.
UINT64 OrderedListElement(const UINT8 *Buffer, UINTN BufferLen, UINT8 Type, UINTN Index, BOOLEAN *Inside) {
  UINTN Width = ValueWidthOfType(Type);
  *Inside = Buffer != nullptr && Width != 0 && Width <= 8 && (Index + 1) * Width <= BufferLen;
  if (!*Inside) {
    return 0;
  }
  UINT64 Element = 0;
  // The copy into a zeroed UINT64 widens the element on a little-endian machine and needs no
  // alignment: the bytes 34 12 become 0x1234.
  MemCopy(&Element, Buffer + Index * Width, Width);
  return Element;
}

// Writes the low Width bytes of Value. An element that would end past BufferLen is refused as a
// whole with FALSE, and the buffer stays unchanged.
BOOLEAN OrderedListSetElement(UINT8 *Buffer, UINTN BufferLen, UINT8 Type, UINTN Index, UINT64 Value) {
  UINTN Width = ValueWidthOfType(Type);
  if (Buffer == nullptr || Width == 0 || Width > 8 || (Index + 1) * Width > BufferLen) {
    return FALSE;
  }
  MemCopy(Buffer + Index * Width, &Value, Width);
  return TRUE;
}

UINT8 OptionTypeOf(const EFI_IFR_ONE_OF_OPTION_HEADER *Option) { return OpCodeField8(&Option->Header, 5); }

VOID OptionValue(const EFI_IFR_ONE_OF_OPTION_HEADER *Option, QUESTION_VALUE *Value) {
  *Value = {};
  Value->Type = OptionTypeOf(Option);
  UINTN Width = ValueWidthOfType(Value->Type);
  // The value starts at byte 6 of the option, so the op code length limits how much may be read.
  // An option shorter than its type needs gives the bytes it has, and the rest stay zero.
  UINTN Room = Option->Header.Length > 6 ? Option->Header.Length - 6U : 0;
  if (Value->Type == kTypeRef) {
    Width = sizeof(EFI_HII_REF);
  }
  MemCopy(&Value->Value, (const UINT8 *)Option + 6, Width < Room ? Width : Room);
}

// Numbers and booleans compare with each other whatever their widths; other kinds must have the
// same type. Result is written only on EFI_SUCCESS, so callers must look at the status before they
// use it.
EFI_STATUS CompareValues(const QUESTION_VALUE *Value1, const QUESTION_VALUE *Value2, INTN *Result,
                         EFI_HII_HANDLE HiiHandle) {
  if (IsNumberType(Value1->Type) && IsNumberType(Value2->Type)) {
    INT64 Difference = (INT64)(NumberOf(Value1) - NumberOf(Value2));
    *Result = Difference < 0 ? -1 : Difference > 0 ? 1 : 0;
    return EFI_SUCCESS;
  }
  if (Value1->Type != Value2->Type) {
    return EFI_UNSUPPORTED;
  }
  switch (Value1->Type) {
    case EFI_IFR_TYPE_TIME:
    case EFI_IFR_TYPE_DATE:
    case kTypeRef: {
      // A date or time compares only the bytes of its own width, which leaves out the remainder of
      // the union.
      UINTN Width = Value1->Type == kTypeRef ? sizeof(EFI_HII_REF) : ValueWidthOfType(Value1->Type);
      *Result = CompareBytes((const UINT8 *)&Value1->Value, Width, (const UINT8 *)&Value2->Value, Width);
      return EFI_SUCCESS;
    }
    case kTypeBuffer:
      *Result = CompareBytes(Value1->Buffer, Value1->BufferLen, Value2->Buffer, Value2->BufferLen);
      return EFI_SUCCESS;
    case EFI_IFR_TYPE_STRING: {
      if (Value1->Value.string == 0 || Value2->Value.string == 0) {
        return EFI_INVALID_PARAMETER;
      }
      // Equal ids name the same string, so no text is fetched. Different ids can still hold equal
      // texts, which is why the texts are compared next.
      if (Value1->Value.string == Value2->Value.string) {
        *Result = 0;
        return EFI_SUCCESS;
      }
      CHAR16 *First = GetToken(Value1->Value.string, HiiHandle);
      CHAR16 *Second = GetToken(Value2->Value.string, HiiHandle);
      *Result = StrCompare(First, Second);
      FreeIfSet(First);
      FreeIfSet(Second);
      return EFI_SUCCESS;
    }
    default:
      return EFI_UNSUPPORTED;
  }
}

// Returns the first option that equals the value, so with duplicates the earlier one wins. An
// option that cannot be compared, for instance one of another type, is passed over. The string
// package handle is needed only for string values and is null while there is no form.
FORM_DISPLAY_OPTION *OptionOfValue(FORM_DISPLAY_STATEMENT *Statement, const QUESTION_VALUE *Value) {
  for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link);
       Link = GetNodeAfter(&Statement->Options, Link)) {
    FORM_DISPLAY_OPTION *Option = OptionOf(Link);
    if (Option == nullptr) {
      return nullptr;
    }
    QUESTION_VALUE OptionNumber = {};
    OptionValue(Option->OptionIfr, &OptionNumber);
    INTN Result = 1;
    if (!EFI_ERROR(
            CompareValues(&OptionNumber, Value, &Result, gFormData != nullptr ? gFormData->HiiHandle : nullptr)) &&
        Result == 0) {
      return Option;
    }
  }
  return nullptr;
}

// The size bits of the op code flags choose the width, not the type stored with the value. Both
// readings are prepared because the display bits are looked at later: the byte 0xFF gives 255
// unsigned and -1 signed.
VOID NumberText(FORM_DISPLAY_STATEMENT *Statement, CHAR16 *Buffer, UINTN BufferCharacters) {
  UINT8 Flags = OpCodeField8(Statement->OpCode, 13);
  const EFI_IFR_TYPE_VALUE &Value = Statement->CurrentValue.Value;
  UINT64 Number = 0;
  INT64 Signed = 0;
  switch (Flags & kNumericSizeMask) {
    case 0:
      Number = Value.u8;
      Signed = (INT8)Value.u8;
      break;
    case 1:
      Number = Value.u16;
      Signed = (INT16)Value.u16;
      break;
    case 2:
      Number = Value.u32;
      Signed = (INT32)Value.u32;
      break;
    default:
      Number = Value.u64;
      Signed = (INT64)Value.u64;
      break;
  }
  UINTN Bytes = BufferCharacters * sizeof(CHAR16);
  switch (Flags & kNumericDisplayMask) {
    case kDisplayIntDec:
      if (Signed < 0) {
        // The minus sign is printed apart and the magnitude is formed in unsigned arithmetic,
        // since negating the smallest INT64 would overflow. For that value the subtraction gives
        // 9223372036854775808.
        UnicodeBufferPrint(Buffer, Bytes, u"[-%lu]", (UINT64)0 - (UINT64)Signed);
      } else {
        UnicodeBufferPrint(Buffer, Bytes, u"[%lu]", (UINT64)Signed);
      }
      return;
    case kDisplayUintDec:
      UnicodeBufferPrint(Buffer, Bytes, u"[%lu]", Number);
      return;
    case kDisplayUintHex:
      UnicodeBufferPrint(Buffer, Bytes, u"[%lx]", Number);
      return;
    default:
      UnicodeBufferPrint(Buffer, Bytes, u"[]");
      return;
  }
}

// With Selected set no text is made: OptionString stays null and the answer arrives in
// gUserInput->InputValue. Otherwise the caller receives a pool text to free, even when the status
// is EFI_NOT_FOUND, because the text built before a correction is handed over too.
EFI_STATUS BuildOptionString(PAINTER_ROW *MenuOption, BOOLEAN Selected, CHAR16 **OptionString, BOOLEAN SkipErrorValue) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->Statement;
  UINT8 OpCode = Statement->OpCode->OpCode;
  *OptionString = nullptr;
  if (Selected) {
    gUserInput->InputValue = {};
    gUserInput->InputValue.Type = Statement->CurrentValue.Type;
    switch (OpCode) {
      case kOpCheckBox:
        // The toggled state goes only into InputValue; CurrentValue keeps the old state.
        gUserInput->InputValue.Value.b = Statement->CurrentValue.Value.b ? FALSE : TRUE;
        return EFI_SUCCESS;
      case kOpNumeric:
      case kOpDate:
      case kOpTime:
        return ReadNumericInput(MenuOption);
      case kOpString:
        return EditString(MenuOption);
      case kOpPassword:
        return PasswordProcess(MenuOption);
      case kOpOneOf:
      case kOpOrderedList:
        return SelectOptionPopup(MenuOption);
      default:
        return EFI_SUCCESS;
    }
  }
  TEXT_BUFFER Out;
  if (!Out.Open(TextCapacity())) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  switch (OpCode) {
    case kOpCheckBox:
      Out.Add(Statement->CurrentValue.Value.b ? u"[X]" : u"[ ]");
      break;
    case kOpNumeric: {
      // The longest result is 22 characters, for example "[-9223372036854775808]", so it fits with
      // its NUL.
      CHAR16 Number[48];
      NumberText(Statement, Number, 48);
      Out.Add(Number);
      break;
    }
    case kOpOneOf:
      Status = OneOfText(MenuOption, &Out, SkipErrorValue);
      break;
    case kOpOrderedList:
      Status = OrderedListText(MenuOption, &Out, SkipErrorValue);
      break;
    case kOpDate:
    case kOpTime:
      DateTimeText(MenuOption, &Out);
      break;
    case kOpString:
      StringText(MenuOption, &Out);
      break;
    default:
      break;
  }
  *OptionString = Out.Text;
  return Status;
}
