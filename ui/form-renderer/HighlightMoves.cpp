// Highlight and scroll moves over the painter rows. Rows are counted from the first option's
// first row ("virtual rows"); the screen shows R of them from the top option's skipped rows on.
// A date or a time is one unit of three fields (heights 0, 0 and 1) and moves as one.
#include "HighlightMoves.h"

#include "library/list/ListLib.h"

namespace {

// Works out which rows are on screen and which unit is highlighted after a move; it paints
// nothing. A position holds the top unit, how many of its rows are scrolled off above the screen,
// and the highlight. A move turns this into a virtual row, walks gMenuOption unit by unit to its
// target, sets the new top, usually through SetTopRow, and then picks the highlight. gMenuOption
// and gLayout must be filled in beforehand. Code that measures a unit expects its first field, so
// MoveDown and MoveUp pass the highlight through FirstField.
PAINTER_ROW *RowAfter(PAINTER_ROW *Row) {
  LIST_NODE *Next = GetNodeAfter(&gMenuOption, &Row->Link);
  return Next == nullptr || IsListEnd(&gMenuOption, Next) ? nullptr : PainterRowOf(Next);
}

PAINTER_ROW *RowBefore(PAINTER_ROW *Row) {
  LIST_NODE *Previous = GetNodeBefore(&gMenuOption, &Row->Link);
  return Previous == nullptr || Previous == &gMenuOption ? nullptr : PainterRowOf(Previous);
}

BOOLEAN SameUnit(PAINTER_ROW *A, PAINTER_ROW *B) {
  return A != nullptr && B != nullptr && A->Statement == B->Statement && IsDateOrTime(A);
}

UINTN Start(PAINTER_ROW *Unit) { return Unit->VirtualRow; }
// One past the unit's last row: a unit on rows 4 to 6 has Start 4 and End 7.
UINTN End(PAINTER_ROW *Unit) { return Unit->VirtualRow + UnitHeight(Unit); }
UINTN TopRowOf(const SCREEN_POSITION *Position) {
  return Position->Top == nullptr ? 0 : Start(Position->Top) + Position->Skip;
}

// The first selectable unit from Unit on that lies wholly inside [Top, Top + Rows).
PAINTER_ROW *SelectableDown(PAINTER_ROW *Unit, UINTN Top, UINTN Rows) {
  // Only the end is tested against the window. The caller's Unit may begin above Top, as it does
  // when a page move lands in the middle of an option.
  for (; Unit != nullptr && Start(Unit) < Top + Rows; Unit = NextUnit(Unit)) {
    if (IsSelectable(Unit) && End(Unit) <= Top + Rows) {
      return Unit;
    }
  }
  return nullptr;
}

// The last selectable unit, searching up from Unit, that starts at Top or below and ends inside
// the screen.
PAINTER_ROW *SelectableUp(PAINTER_ROW *Unit, UINTN Top, UINTN Rows) {
  for (; Unit != nullptr && End(Unit) > Top; Unit = PrevUnit(Unit)) {
    if (IsSelectable(Unit) && Start(Unit) >= Top && End(Unit) <= Top + Rows) {
      return Unit;
    }
  }
  return nullptr;
}

VOID ToListStart(SCREEN_POSITION *Position, UINTN Rows) {
  SetTopRow(Position, 0);
  PAINTER_ROW *First = FirstUnit();
  PAINTER_ROW *Found = SelectableDown(First, 0, Rows > 1 ? Rows - 1 : 1);
  // With nothing selectable in range the first unit is highlighted anyway, and an empty list gives
  // null.
  Position->Highlight = Found != nullptr ? Found : First;
}

}  // namespace

PAINTER_ROW *FirstField(PAINTER_ROW *Row) {
  while (Row != nullptr && Row->Sequence > 0) {
    PAINTER_ROW *Before = RowBefore(Row);
    if (!SameUnit(Before, Row)) {
      break;
    }
    Row = Before;
  }
  return Row;
}

PAINTER_ROW *LastField(PAINTER_ROW *Row) {
  // A Sequence of 0 begins another unit even when the statement is the same, so the walk stops
  // there.
  for (PAINTER_ROW *After = Row != nullptr ? RowAfter(Row) : nullptr; SameUnit(After, Row) && After->Sequence > 0;
       After = RowAfter(Row)) {
    Row = After;
  }
  return Row;
}

PAINTER_ROW *FirstUnit() { return IsListEmpty(&gMenuOption) ? nullptr : PainterRowOf(GetFirstNode(&gMenuOption)); }

PAINTER_ROW *LastUnit() {
  // The list is circular, so the node before its head is the last row. That row may be the last
  // field of a date or time, hence the step back to the first.
  return IsListEmpty(&gMenuOption) ? nullptr : FirstField(PainterRowOf(GetNodeBefore(&gMenuOption, &gMenuOption)));
}

PAINTER_ROW *NextUnit(PAINTER_ROW *Unit) { return Unit == nullptr ? nullptr : RowAfter(LastField(Unit)); }

PAINTER_ROW *PrevUnit(PAINTER_ROW *Unit) {
  PAINTER_ROW *Before = Unit == nullptr ? nullptr : RowBefore(FirstField(Unit));
  return FirstField(Before);
}

UINTN UnitHeight(PAINTER_ROW *Unit) {
  UINTN Height = 0;
  PAINTER_ROW *Last = LastField(Unit);
  for (PAINTER_ROW *Field = Unit; Field != nullptr; Field = RowAfter(Field)) {
    Height += Field->Height;
    if (Field == Last) {
      break;
    }
  }
  return Height;
}

UINTN TotalRows() {
  PAINTER_ROW *Last = LastUnit();
  return Last == nullptr ? 0 : End(Last);
}

UINTN OptionRows() {
  const EFI_SCREEN_DESCRIPTOR &Area = gLayout.Statements;
  // Returns at least 1 even for a tiny area, so that Rows - 1 in MoveUp cannot wrap below zero.
  return Area.BottomRow > Area.TopRow + 2 ? Area.BottomRow - Area.TopRow - 2 : 1;
}

PAINTER_ROW *UnitAtRow(UINTN Row) {
  PAINTER_ROW *Unit = FirstUnit();
  for (; Unit != nullptr; Unit = NextUnit(Unit)) {
    if (Row < End(Unit)) {
      return Unit;
    }
  }
  return LastUnit();
}

VOID SetTopRow(SCREEN_POSITION *Position, UINTN Row) {
  UINTN Total = TotalRows();
  if (Total == 0) {
    Position->Top = FirstUnit();
    Position->Skip = 0;
    return;
  }
  if (Row >= Total) {
    Row = Total - 1;
  }
  Position->Top = UnitAtRow(Row);
  // A top row inside an option becomes a skip: for an option on rows 4 to 6, row 5 gives that
  // option with Skip 1.
  Position->Skip = Row - Start(Position->Top);
}

VOID PlaceTopAbove(SCREEN_POSITION *Position, PAINTER_ROW *Unit) {
  UINTN Rows = OptionRows();
  UINTN UnitEnd = End(Unit);
  if (UnitHeight(Unit) >= Rows) {
    SetTopRow(Position, Start(Unit));  // the highlight itself, from its first row
  } else {
    // Puts the unit's last row at the bottom of the screen: with 15 rows and an end of 20, the top
    // becomes row 5.
    SetTopRow(Position, UnitEnd > Rows ? UnitEnd - Rows : 0);
  }
}

BOOLEAN UnitVisible(const SCREEN_POSITION *Position, PAINTER_ROW *Unit) {
  UINTN Top = TopRowOf(Position);
  // One row on screen is enough; the unit need not fit.
  return End(Unit) > Top && Start(Unit) < Top + OptionRows();
}

PAINTER_ROW *FirstScreenHighlight() {
  UINTN Rows = OptionRows();
  PAINTER_ROW *LastInside = nullptr;
  for (PAINTER_ROW *Unit = FirstUnit(); Unit != nullptr && Start(Unit) < Rows; Unit = NextUnit(Unit)) {
    if (IsSelectable(Unit)) {
      return Unit;
    }
    // Remembered as the fallback when the first screen has nothing selectable.
    LastInside = Unit;
  }
  return LastInside;
}

VOID MoveDown(SCREEN_POSITION *Position) {
  PAINTER_ROW *Highlight = FirstField(Position->Highlight);
  if (Highlight == nullptr) {
    return;
  }
  UINTN Rows = OptionRows();
  UINTN Top = TopRowOf(Position);
  UINTN Bottom = Top + Rows;
  PAINTER_ROW *Reached = NextUnit(Highlight);
  if (End(Highlight) <= Bottom) {
    // Passes over non-selectable units that are already fully shown. One that ends below the
    // screen stops the walk, so that it gets scrolled into view instead of being missed.
    while (Reached != nullptr && !IsSelectable(Reached) && End(Reached) <= Bottom) {
      Reached = NextUnit(Reached);
    }
  }
  // Running off the end of the list wraps to its start.
  if (Reached == nullptr) {
    ToListStart(Position, Rows);
    return;
  }
  UINTN NewTop = Top;
  if (End(Reached) > Bottom) {
    // Scrolls just far enough to show the unit's end. With 15 rows, a unit on rows 14 to 16 gives
    // top 2; one on rows 10 to 29 gives 15, which is cut back to 10.
    NewTop = End(Reached) - Rows;
    if (NewTop > Start(Reached)) {
      NewTop = Start(Reached);  // taller than the screen: shown from its first row
    }
  }
  // The top must be set before the test below, which asks whether the old highlight is still
  // visible on the new screen.
  SetTopRow(Position, NewTop);
  // Passing over a tall non-selectable option keeps the old highlight while it is still in view.
  if (!IsSelectable(Reached) && IsSelectable(Highlight) && UnitVisible(Position, Highlight)) {
    Position->Highlight = Highlight;
  } else {
    Position->Highlight = Reached;
  }
}

VOID MoveUp(SCREEN_POSITION *Position) {
  PAINTER_ROW *Highlight = FirstField(Position->Highlight);
  if (Highlight == nullptr) {
    return;
  }
  UINTN Rows = OptionRows();
  UINTN Top = TopRowOf(Position);
  PAINTER_ROW *Reached = PrevUnit(Highlight);
  // A non-selectable unit that starts above the screen stops the walk, so that it is scrolled into
  // view.
  while (Reached != nullptr && !IsSelectable(Reached) && Start(Reached) >= Top) {
    Reached = PrevUnit(Reached);
  }
  if (Reached == nullptr) {
    if (Top > 0) {
      SetTopRow(Position, 0);  // show the list's start first
      Position->Highlight = Highlight;
      return;
    }
    PAINTER_ROW *Last = LastUnit();
    // Wrapping puts the last unit's first row on the bottom screen row: with 15 rows and a start
    // of 30, the top is 16. If that unit is taller than one row it does not fit, and SelectableUp
    // looks further up.
    UINTN NewTop = Start(Last) > Rows - 1 ? Start(Last) - (Rows - 1) : 0;
    SetTopRow(Position, NewTop);
    PAINTER_ROW *Found = SelectableUp(Last, NewTop, Rows);
    Position->Highlight = Found != nullptr ? Found : Last;
    return;
  }
  // Scrolls only when the unit starts above the screen.
  SetTopRow(Position, Start(Reached) < Top ? Start(Reached) : Top);
  if (!IsSelectable(Reached) && IsSelectable(Highlight) && UnitVisible(Position, Highlight)) {
    Position->Highlight = Highlight;
  } else {
    Position->Highlight = Reached;
  }
}

VOID MovePageDown(SCREEN_POSITION *Position) {
  if (Position->Highlight == nullptr) {
    return;
  }
  UINTN Rows = OptionRows();
  UINTN Top = TopRowOf(Position);
  // The list's end is already on screen, so only the highlight moves, to the last selectable unit
  // that fits. Without one it stays put; there is no wrap.
  if (TotalRows() <= Top + Rows) {
    PAINTER_ROW *Found = SelectableUp(LastUnit(), Top, Rows);
    if (Found != nullptr) {
      Position->Highlight = Found;
    }
    return;
  }
  SetTopRow(Position, Top + Rows);  // continue exactly where the screen ended
  PAINTER_ROW *Found = SelectableDown(Position->Top, Top + Rows, Rows > 1 ? Rows - 1 : 1);
  Position->Highlight = Found != nullptr ? Found : Position->Top;
}

BOOLEAN MovePageUp(SCREEN_POSITION *Position) {
  if (Position->Highlight == nullptr) {
    return FALSE;
  }
  UINTN Rows = OptionRows();
  // The top option itself does not change here: with 15 rows, a skip of 20 becomes 5. The FALSE
  // result sets this case apart from an ordinary page move.
  if (Position->Skip >= Rows) {
    Position->Skip -= Rows;  // within an option taller than the screen
    Position->Highlight = Position->Top;
    return FALSE;
  }
  UINTN Top = TopRowOf(Position);
  // Stops at row 0 instead of wrapping, and still returns TRUE there.
  UINTN NewTop = Top > Rows ? Top - Rows : 0;
  SetTopRow(Position, NewTop);
  PAINTER_ROW *Found = SelectableDown(Position->Top, NewTop, Rows > 1 ? Rows - 1 : 1);
  Position->Highlight = Found != nullptr ? Found : Position->Top;
  return TRUE;
}
