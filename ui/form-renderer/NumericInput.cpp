// The numeric, date and time editor: digits typed into a bracketed field (with overflow refused),
// or one '+'/'-' step of the value with wrap-around at the range ends.
#include "FormPainterInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"

namespace {

// Earlier values kept for Backspace: a signed 64-bit field takes a sign and 20 digits.
constexpr UINTN kHistory = 21;

// Bounds and the value, signed or not; comparisons follow the sign.
struct NUMBER_RANGE {
  BOOLEAN Signed = FALSE;
  UINT64 Minimum = 0;
  UINT64 Maximum = 0;
  UINT64 Step = 1;
  UINT64 TypeMask = ~0ULL;  // the value's width

  // A signed comparison works only on values already widened to 64 bits: a raw 0xF6 from a
  // one-byte field would count as 246 here, not as -10.
  BOOLEAN Less(UINT64 A, UINT64 B) const { return Signed ? (INT64)A < (INT64)B : A < B; }
  BOOLEAN Above(UINT64 Value) const { return Less(Maximum, Value); }
  BOOLEAN Below(UINT64 Value) const { return Less(Value, Minimum); }
};

// Widens a two's complement number of at least one byte. For 0xF6 in one byte, Sign is 0x80, the
// XOR gives 0x76, and 0x76 - 0x80 is -10; 0x05 becomes 0x85 and comes back as 5.
UINT64 SignExtend(UINT64 Value, UINTN Bytes) {
  if (Bytes >= 8) {
    return Value;
  }
  UINT64 Sign = 1ULL << (Bytes * 8 - 1);
  Value &= (Sign << 1) - 1;
  return (Value ^ Sign) - Sign;
}

// A month outside 1 to 12 gets the loosest limit and never indexes the table. February has 29 days
// in 2024 and 2000 but 28 in 1900.
UINTN DaysOfMonth(UINTN Month, UINTN Year) {
  static const UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) {
    return 31;
  }
  if (Month == 2 && ((Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0)) {
    return 29;
  }
  return kDays[Month - 1];
}

// Size must not exceed 8, the room in Value. The upper bytes stay zero, so a negative limit still
// needs SignExtend afterwards.
UINT64 ReadSized(const UINT8 *Bytes, UINTN Size) {
  UINT64 Value = 0;
  MemCopy(&Value, Bytes, Size);
  return Value;
}

// Range, width and current value of the field being edited.
struct FIELD {
  NUMBER_RANGE Range;
  UINT64 Value = 0;
  UINTN Bytes = 1;
  BOOLEAN Hex = FALSE;
  UINTN InputWidth = 0;
  UINTN Digits = 2;  // date and time fields
};

VOID NumericField(FORM_DISPLAY_STATEMENT *Statement, FIELD *Field) {
  const EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  UINT8 Flags = OpCodeField8(OpCode, 13);
  static const UINT8 kBytes[4] = {1, 2, 4, 8};
  static const UINT8 kDecimalWidth[4] = {3, 5, 10, 20};
  UINTN SizeIndex = Flags & kNumericSizeMask;
  UINTN Bytes = kBytes[SizeIndex];
  Field->Bytes = Bytes;
  Field->Hex = (Flags & kNumericDisplayMask) == kDisplayUintHex;
  Field->Range.Signed = (Flags & kNumericDisplayMask) == kDisplayIntDec;
  Field->Range.TypeMask = Bytes >= 8 ? ~0ULL : (1ULL << (Bytes * 8)) - 1;
  const UINT8 *Limits = (const UINT8 *)OpCode + 14;
  // Three limits of the field's width follow the first 14 bytes, so a 2-byte field needs a length
  // of at least 20. A shorter opcode yields zeros instead of a read past its end.
  BOOLEAN Complete = OpCode->Length >= 14 + 3 * Bytes;
  UINT64 Minimum = Complete ? ReadSized(Limits, Bytes) : 0;
  UINT64 Maximum = Complete ? ReadSized(Limits + Bytes, Bytes) : 0;
  Field->Range.Step = Complete ? ReadSized(Limits + 2 * Bytes, Bytes) : 0;
  if (Field->Range.Signed) {
    Field->Range.Minimum = SignExtend(Minimum, Bytes);
    Field->Range.Maximum = SignExtend(Maximum, Bytes);  // a signed range may well end at 0
  } else {
    Field->Range.Minimum = Minimum;
    // A maximum of 0 stands for no limit here, so a one-byte field goes up to 255.
    Field->Range.Maximum = Maximum == 0 ? Field->Range.TypeMask : Maximum;
  }
  UINT64 Current = Statement->CurrentValue.Value.u64 & Field->Range.TypeMask;
  Field->Value = Field->Range.Signed ? SignExtend(Current, Bytes) : Current;
  // The width counts input cells, the minus sign included: a signed 2-byte field gets 5 + 1 = 6, a
  // 4-byte hexadecimal one 8.
  Field->InputWidth = Field->Hex ? 2 * Bytes : kDecimalWidth[SizeIndex] + (Field->Range.Signed ? 1 : 0);
}

VOID DateTimeField(PAINTER_ROW *Row, FIELD *Field) {
  const EFI_IFR_TYPE_VALUE &Value = Row->Statement->CurrentValue.Value;
  Field->Range.Minimum = 0;
  Field->Range.Step = 1;
  if (Row->Statement->OpCode->OpCode == kOpDate) {
    switch (Row->Sequence) {
      case 0:
        Field->Range.Minimum = 1;
        Field->Range.Maximum = 12;
        Field->Value = Value.date.Month;
        break;
      case 1:
        Field->Range.Minimum = 1;
        // The limit follows the month and year stored now: in April the day ends at 30, and '+' on
        // 30 returns to 1.
        Field->Range.Maximum = DaysOfMonth(Value.date.Month, Value.date.Year);
        Field->Value = Value.date.Day;
        break;
      default:
        Field->Range.Minimum = 1;
        Field->Range.Maximum = 0xFFFF;
        Field->Value = Value.date.Year;
        Field->Digits = 4;
        break;
    }
  } else {
    Field->Range.Maximum = Row->Sequence == 0 ? 23 : 59;
    Field->Value = Row->Sequence == 0 ? Value.time.Hour : Row->Sequence == 1 ? Value.time.Minute : Value.time.Second;
  }
  Field->InputWidth = Field->Digits;
}

// The column where the field's digits start (a date or time field: after its leading blanks).
UINTN FieldColumn(PAINTER_ROW *Row) {
  // The bracket takes cell 0, and the first two parts are two digits and a separator each, as in
  // [MM/DD/YYYY], which gives 1, 4 and 7.
  static const UINT8 kLead[3] = {1, 4, 7};
  return IsDateOrTime(Row) ? Row->ValueCol + kLead[Row->Sequence] : Row->ValueCol + 1;
}

// The statement's value with the edited field put in.
QUESTION_VALUE AcceptedValue(PAINTER_ROW *Row, UINT64 Value) {
  FORM_DISPLAY_STATEMENT *Statement = Row->Statement;
  QUESTION_VALUE Result = Statement->CurrentValue;
  Result.Buffer = nullptr;
  if (Statement->OpCode->OpCode == kOpNumeric) {
    UINT8 Flags = OpCodeField8(Statement->OpCode, 13);
    static const UINT8 kBytes[4] = {1, 2, 4, 8};
    UINTN Bytes = kBytes[Flags & kNumericSizeMask];
    // Clearing the whole number first keeps old high bytes out of the result: -5 in a one-byte
    // field becomes 0xFB followed by zeros.
    Result.Value.u64 = 0;
    MemCopy(&Result.Value, &Value, Bytes);
    return Result;
  }
  if (Statement->OpCode->OpCode == kOpDate) {
    EFI_HII_DATE &Date = Result.Value.date;
    if (Row->Sequence == 0) {
      Date.Month = (UINT8)Value;
      // A shorter month pulls the day back to its last one: January 31, 2023 with month 2 becomes
      // February 28.
      UINTN Last = DaysOfMonth(Date.Month, Date.Year);
      if (Date.Day > Last) {
        Date.Day = (UINT8)Last;
      }
    } else if (Row->Sequence == 1) {
      Date.Day = (UINT8)Value;
    } else {
      Date.Year = (UINT16)Value;
      // In a date valid so far only February 29 can fail here, and it falls to day 1, not 28: 2024
      // changed to 2023 gives February 1.
      if (Date.Day > DaysOfMonth(Date.Month, Date.Year)) {
        Date.Day = 1;
      }
    }
    return Result;
  }
  EFI_HII_TIME &Time = Result.Value.time;
  (Row->Sequence == 0 ? Time.Hour : Row->Sequence == 1 ? Time.Minute : Time.Second) = (UINT8)Value;
  return Result;
}

VOID Accept(PAINTER_ROW *Row, UINT64 Value) {
  SetStatusMark(kMarkInputError, FALSE);
  gUserInput->InputValue = AcceptedValue(Row, Value);
}

// One '+' (Up TRUE) or '-' step with wrap-around at the range ends; the sum saturates at the
// range end instead of wrapping round the type.
UINT64 Stepped(const NUMBER_RANGE &Range, UINT64 Value, BOOLEAN Up) {
  if (Up) {
    // Only the exact end wraps; a step that would pass it stops there first. With 0 to 1000 and
    // step 300, 900 goes to 1000 and the next '+' to 0.
    if (Value == Range.Maximum) {
      return Range.Minimum;
    }
    UINT64 Next = Value + Range.Step;
    // The range check alone would miss a sum that leaves 64 bits: the largest value minus 3, plus
    // 10, comes out as 6, which is below the start and so yields Maximum.
    BOOLEAN Wrapped = Range.Signed ? (INT64)Next < (INT64)Value : Next < Value;
    return Wrapped || Range.Above(Next) ? Range.Maximum : Next;
  }
  if (Value == Range.Minimum) {
    return Range.Maximum;
  }
  UINT64 Next = Value - Range.Step;
  BOOLEAN Wrapped = Range.Signed ? (INT64)Next > (INT64)Value : Next > Value;
  return Wrapped || Range.Below(Next) ? Range.Minimum : Next;
}

VOID DrawAdjusted(PAINTER_ROW *Row, const FIELD &Field, UINT64 Value) {
  ConsoleSetAttribute(kAttrNormal);
  CHAR16 Text[48] = {};
  if (Row->Statement->OpCode->OpCode == kOpNumeric) {
    // NumberText is given the statement and not a number, so the new value must be in CurrentValue
    // before the text is made.
    Row->Statement->CurrentValue.Value = AcceptedValue(Row, Value).Value;
    NumberText(Row->Statement, Text, 48);
    PrintStringAt(gLayout.OptionWidth > 1 ? gLayout.OptionWidth - 1 : 1, Row->ValueCol, Row->Row, Text);
    return;
  }
  UnicodeBufferPrint(Text, sizeof(Text), Field.Digits == 4 ? u"%04d" : u"%02d", (UINTN)Value);
  PrintStringAt(0, FieldColumn(Row), Row->Row, Text);
}

UINTN DigitValue(CHAR16 Key, BOOLEAN Hex) {
  if (Key >= u'0' && Key <= u'9') {
    return Key - u'0';
  }
  if (Hex && Key >= u'a' && Key <= u'f') {
    return Key - u'a' + 10;
  }
  if (Hex && Key >= u'A' && Key <= u'F') {
    return Key - u'A' + 10;
  }
  return (UINTN)-1;
}

// Value * Base + Digit (or - Digit for a negative number) unless it leaves the type.
BOOLEAN ExtendValue(const FIELD &Field, BOOLEAN Negative, UINT64 Value, UINTN Digit, UINT64 *Result) {
  UINT64 Base = Field.Hex ? 16 : 10;
  if (Field.Range.Signed) {
    // Negative numbers are built downwards because the magnitude may not fit: -922337203685477580
    // * 10 - 8 is the lowest 64-bit value, while its positive counterpart overflows.
    INT64 Current = (INT64)Value;
    INT64 Out = 0;
    if (__builtin_mul_overflow(Current, (INT64)Base, &Out)) {
      return FALSE;
    }
    if (Negative ? __builtin_sub_overflow(Out, (INT64)Digit, &Out) : __builtin_add_overflow(Out, (INT64)Digit, &Out)) {
      return FALSE;
    }
    // The arithmetic runs in 64 bits, so narrower types need their own check: one byte gives 128
    // and admits -128 to 127. For 8 bytes the overflow tests above suffice, and 0 skips this one.
    INT64 Limit = Field.Bytes >= 8 ? 0 : (INT64)1 << (Field.Bytes * 8 - 1);
    if (Limit != 0 && (Out >= Limit || Out < -Limit)) {
      return FALSE;
    }
    *Result = (UINT64)Out;
    return TRUE;
  }
  UINT64 Out = 0;
  // The mask catches what fits 64 bits but not the field: in one byte, 25 * 10 + 6 = 256 has a bit
  // outside 0xFF.
  if (__builtin_mul_overflow(Value, Base, &Out) || __builtin_add_overflow(Out, (UINT64)Digit, &Out) ||
      (Out & ~Field.Range.TypeMask) != 0) {
    return FALSE;
  }
  *Result = Out;
  return TRUE;
}

// Typing starts from an empty field and not from the old value. EFI_SUCCESS means Accept has
// filled gUserInput; after Esc or a failed wait for a key nothing is stored.
EFI_STATUS ManualEntry(PAINTER_ROW *Row, FIELD &Field) {
  BOOLEAN Numeric = Row->Statement->OpCode->OpCode == kOpNumeric;
  UINTN Column = FieldColumn(Row);
  ConsoleSetAttribute(kAttrNormal);
  if (Numeric) {
    PrintCharAt(Row->ValueCol, Row->Row, u'[');
    PrintStringAt(Field.InputWidth, (UINTN)-1, (UINTN)-1, u"");
    PrintCharAt((UINTN)-1, (UINTN)-1, u']');
  } else {
    if (Row->Sequence == 0) {
      PrintCharAt(Row->ValueCol, Row->Row, u'[');
    }
    PrintStringAt(Field.Digits, Column, Row->Row, u"");
    BOOLEAN Date = Row->Statement->OpCode->OpCode == kOpDate;
    PrintCharAt((UINTN)-1, (UINTN)-1, Row->Sequence == 2 ? u']' : Date ? u'/' : u':');
  }
  UINT64 Value = 0;
  UINT64 History[kHistory] = {};
  UINTN Count = 0;
  BOOLEAN Negative = FALSE;
  ConsoleSetCursor(Column, Row->Row);
  ConsoleShowCursor(TRUE);
  EFI_STATUS Result = EFI_SUCCESS;
  for (;;) {
    EFI_INPUT_KEY Key = {};
    EFI_STATUS Status = WaitForKeyStroke(&Key);
    if (EFI_ERROR(Status)) {
      Result = Status;
      break;
    }
    BOOLEAN SignedField = Numeric && Field.Range.Signed;
    // In a signed field '+' and '-' belong to the number, so only Enter, Up and Down finish it;
    // elsewhere the signs and the Left and Right keys do so too.
    BOOLEAN Accepts = Key.UnicodeChar == CHAR_CARRIAGE_RETURN || Key.ScanCode == SCAN_UP || Key.ScanCode == SCAN_DOWN ||
                      (!SignedField && (Key.UnicodeChar == u'+' || Key.UnicodeChar == u'-' ||
                                        Key.ScanCode == SCAN_LEFT || Key.ScanCode == SCAN_RIGHT));
    if (Key.ScanCode == SCAN_ESC) {
      Result = EFI_DEVICE_ERROR;
      break;
    }
    if (Accepts) {
      // Typing checks only the end that further digits move towards, so the other end is checked
      // here. In a range of -20 to -5, "-1" may be typed on the way to "-12", but finishing at -1
      // is refused and the entry goes on.
      BOOLEAN TooSmall = Negative ? Field.Range.Above(Value) : Field.Range.Below(Value);
      // Catches a lone '-' whose value is still 0 when the minimum is above 0.
      if (Negative && Field.Range.Below(Value)) {
        TooSmall = TRUE;
      }
      if (TooSmall) {
        SetStatusMark(kMarkInputError, TRUE);
        continue;
      }
      Accept(Row, Value);
      break;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Count > 0) {
        Count--;
        // Each slot holds the value from before its digit, so going back needs no division: after
        // "12", slot 1 holds 1.
        Value = History[Count < kHistory ? Count : kHistory - 1];
        PrintCharAt(Column + Count + (Negative ? 1 : 0), Row->Row, u' ');
        ConsoleSetCursor(Column + Count + (Negative ? 1 : 0), Row->Row);
      } else if (Negative) {
        Negative = FALSE;
        PrintCharAt(Column, Row->Row, u' ');
        ConsoleSetCursor(Column, Row->Row);
      }
      continue;
    }
    if (SignedField && Key.UnicodeChar == u'-') {
      if (!Negative && Count == 0) {
        Negative = TRUE;
        ConsoleSetAttribute(kAttrNormal);
        PrintCharAt(Column, Row->Row, u'-');
      }
      continue;
    }
    if (SignedField && Key.UnicodeChar == u'+') {
      continue;
    }
    if (Key.UnicodeChar == 0) {
      continue;  // other scan codes
    }
    UINTN Digit = DigitValue(Key.UnicodeChar, Field.Hex);
    // The sign uses up one of the cells, which leaves a negative number one digit fewer.
    if (Digit == (UINTN)-1 || Count >= Field.InputWidth - (Negative ? 1 : 0)) {
      SetStatusMark(kMarkInputError, TRUE);
      continue;
    }
    UINT64 Next = 0;
    // A value still short of the near end is let through, since the next digit may cure it: "0" is
    // below month 1 but leads to "02". With a maximum of 1000, the fourth 5 of "5555" is refused
    // and 555 stays.
    if (!ExtendValue(Field, Negative, Value, Digit, &Next) ||
        (Negative ? Field.Range.Below(Next) : Field.Range.Above(Next))) {
      SetStatusMark(kMarkInputError, TRUE);
      continue;
    }
    SetStatusMark(kMarkInputError, FALSE);
    if (Count < kHistory) {
      History[Count] = Value;
    }
    Value = Next;
    ConsoleSetAttribute(kAttrNormal);
    PrintCharAt(Column + Count + (Negative ? 1 : 0), Row->Row, Key.UnicodeChar);
    Count++;
  }
  ConsoleShowCursor(FALSE);
  ConsoleSetAttribute(kAttrNormal);
  return Result;
}

}  // namespace

EFI_STATUS ReadNumericInput(PAINTER_ROW *MenuOption) {
  FIELD Field;
  if (MenuOption->Statement->OpCode->OpCode == kOpNumeric) {
    NumericField(MenuOption->Statement, &Field);
  } else {
    DateTimeField(MenuOption, &Field);
  }
  if (gPendingAdjust != 0) {
    BOOLEAN Up = gPendingAdjust == 3;
    // The request is used up at once, so that a later call without a new one opens the field for
    // typing.
    gPendingAdjust = 0;
    // Without this exit a zero step would still jump from one range end to the other in Stepped,
    // which compares with the end before it adds.
    if (Field.Range.Step == 0) {
      Accept(MenuOption, Field.Value);
      return EFI_SUCCESS;
    }
    UINT64 Value = Stepped(Field.Range, Field.Value, Up);
    DrawAdjusted(MenuOption, Field, Value);
    Accept(MenuOption, Value);
    return EFI_SUCCESS;
  }
  return ManualEntry(MenuOption, Field);
}
