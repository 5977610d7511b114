// The highlight and the top of the screen over the painter rows, and the moves of the arrow and
// page keys (private to the form renderer).
#pragma once

#include "FormPainterInternal.h"

struct SCREEN_POSITION {
  PAINTER_ROW *Top;  // first field of the option at the top of the screen
  UINTN Skip;        // its rows scrolled away
  PAINTER_ROW *Highlight;
};

// Units: a date or time is its three fields; any other option is one row record.
PAINTER_ROW *FirstField(PAINTER_ROW *Row);
PAINTER_ROW *LastField(PAINTER_ROW *Row);
PAINTER_ROW *FirstUnit();
PAINTER_ROW *LastUnit();
PAINTER_ROW *NextUnit(PAINTER_ROW *Unit);
PAINTER_ROW *PrevUnit(PAINTER_ROW *Unit);
UINTN UnitHeight(PAINTER_ROW *Unit);
UINTN TotalRows();
// R: the option rows of the statement area.
UINTN OptionRows();
PAINTER_ROW *UnitAtRow(UINTN Row);
VOID SetTopRow(SCREEN_POSITION *Position, UINTN Row);
// The top of the screen placed so that Unit ends on the last option row (or starts on the first
// when it is taller than the screen), or the list's start when everything up to it fits.
VOID PlaceTopAbove(SCREEN_POSITION *Position, PAINTER_ROW *Unit);
BOOLEAN UnitVisible(const SCREEN_POSITION *Position, PAINTER_ROW *Unit);
// The first selectable option within the first R rows, else the last option starting there.
PAINTER_ROW *FirstScreenHighlight();

VOID MoveDown(SCREEN_POSITION *Position);
VOID MoveUp(SCREEN_POSITION *Position);
VOID MovePageDown(SCREEN_POSITION *Position);
// FALSE when the move stayed within one tall option (the input-error mark is then kept).
BOOLEAN MovePageUp(SCREEN_POSITION *Position);
