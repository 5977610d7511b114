// The variable MTRRs for a working range list: aligned blocks where a range allows them, and for
// the rest, groups whose pieces become the vertices of a graph; the least-cost path through it
// (with covering MTRRs and the ranges carved out of them as edges) gives the MTRRs.
#include "library/debug/DebugLib.h"
#include "library/mtrr/MtrrInternal.h"

namespace {

// Marks a missing edge in the weight matrix and a vertex that no path has reached. Real costs stop
// at 254, so a sum cannot turn into this marker.
constexpr UINT8 kNoEdge = 255;
constexpr UINTN kMaxStoredVertices = 512;

// One piece of a group together with its state in the path search. Each LeastCostPath run over a
// vertex rewrites Weight, and Previous too except at the run's start, so both hold good only until
// the next run. Alignment limits the span that a covering MTRR may have from this address.
struct MTRR_VERTEX {
  UINT64 Address;
  UINT64 Alignment;
  UINT64 Length;
  UINT8 Type : 7;
  UINT8 Visited : 1;
  UINT8 Weight;
  UINT16 Previous;
};
static_assert(sizeof(MTRR_VERTEX) == 32, "vertex record");

// Vertex records, then the weight matrix: one group at a time.
alignas(8) UINT8 mScratch[MTRR_SCRATCH_SIZE];

// The largest power of two that divides Address, and so the longest naturally aligned block that
// may start there: 0x6000 gives 0x2000. Address 0 has no lowest set bit and takes A0.
UINT64 Align(UINT64 Address, UINT64 A0) { return Address == 0 ? A0 : Address & (~Address + 1); }
// Value must not be zero, for which the leading-zero count is undefined; the callers pass lengths
// of non-empty spans. 0x5000 gives 0x4000.
UINT64 PowerOfTwoFloor(UINT64 Value) { return 1ULL << (63 - __builtin_clzll(Value)); }
BOOLEAN IsPowerOfTwo(UINT64 Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

struct GRAPH {
  UINT32 DefaultType;
  const MTRR_MEMORY_RANGE *Ranges;
  UINTN RangeCount;
  MTRR_VERTEX *Vertices;
  // For i < j this cell is the cost of getting from vertex i to vertex j. The mirrored cell, row j
  // and column i, holds the extra cost that counts only inside a covering MTRR, where memory of
  // the default type must be carved out as well. A piece of the default type has 0 and 1 there, a
  // piece of another type 1 and 0.
  UINT8 *W;  // W[i * Count + j]
  UINTN Count;
  UINT8 &At(UINTN Row, UINTN Column) { return W[Row * Count + Column]; }
};

RETURN_STATUS Append(MTRR_VARIABLE *Mtrrs, UINTN Capacity, UINTN *MtrrCount, UINT64 Base, UINT64 Length, UINT32 Type) {
  // A full list ends the calculation; entries appended before stay in Mtrrs and in the count.
  if (*MtrrCount == Capacity) {
    return RETURN_OUT_OF_RESOURCES;
  }
  Mtrrs[(*MtrrCount)++] = {Base, Length, Type};
  return RETURN_SUCCESS;
}

// Saturates one below kNoEdge: 200 + 100 gives 254, which still counts as an edge.
UINT8 AddWeights(UINT32 A, UINT32 B) { return static_cast<UINT8>(A + B >= kNoEdge ? kNoEdge - 1 : A + B); }

// Least-cost path from Start to Stop over forward edges (an edge always runs from a lower to a
// higher address, so only vertices above the one just reached are relaxed).
VOID LeastCostPath(GRAPH &G, UINTN Start, UINTN Stop, BOOLEAN WithOptional) {
  for (UINTN Index = Start; Index <= Stop; Index++) {
    MTRR_VERTEX &Vertex = G.Vertices[Index];
    Vertex.Visited = FALSE;
    Vertex.Weight = G.At(Start, Index);
    // Start keeps its own predecessor: a walk back through an enclosing path continues from it.
    if (Index != Start) Vertex.Previous = static_cast<UINT16>(Start);
    if (Vertex.Weight != kNoEdge && WithOptional) {
      const UINT8 Optional = G.At(Index, Start);
      ASSERT_TEXT(static_cast<UINT32>(Vertex.Weight) + Optional < kNoEdge, "Vertices[Index].Weight >= Optional");
      Vertex.Weight = AddWeights(Vertex.Weight, Optional);
    }
  }
  // Start is relaxed from first. It is not marked visited, but the search for the next vertex
  // begins at Start + 1 and so cannot return to it.
  UINTN Nearest = Start;
  UINT8 NearestWeight = 0;
  while (!G.Vertices[Stop].Visited) {
    if (NearestWeight != kNoEdge) {
      for (UINTN Index = Nearest + 1; Index <= Stop; Index++) {
        MTRR_VERTEX &Vertex = G.Vertices[Index];
        if (Vertex.Visited || G.At(Nearest, Index) == kNoEdge) continue;
        UINT32 Candidate = static_cast<UINT32>(NearestWeight) + G.At(Nearest, Index);
        if (WithOptional) Candidate += G.At(Index, Nearest);
        // Equality replaces the predecessor too, so of two equally cheap paths the one through the
        // vertex settled later is kept. A Candidate of 255 can equal the kNoEdge of an unreached
        // vertex; AddWeights then stores 254, so the vertex counts as reached.
        if (Candidate <= Vertex.Weight) {
          Vertex.Weight = AddWeights(Candidate, 0);
          Vertex.Previous = static_cast<UINT16>(Nearest);
        }
      }
    }
    // The lightest unvisited vertex, the lowest index among equals.
    UINTN Best = Stop + 1;
    for (UINTN Index = Start + 1; Index <= Stop; Index++) {
      if (!G.Vertices[Index].Visited && (Best > Stop || G.Vertices[Index].Weight < G.Vertices[Best].Weight)) {
        Best = Index;
      }
    }
    Nearest = Best;
    NearestWeight = G.Vertices[Best].Weight;
    G.Vertices[Best].Visited = TRUE;
  }
}

UINTN VertexAt(GRAPH &G, UINTN Start, UINTN Stop, UINT64 Address) {
  for (UINTN Index = Start; Index <= Stop; Index++) {
    if (G.Vertices[Index].Address == Address) return Index;
  }
  // An index past the span means that no vertex has this address; callers compare the result with
  // Stop.
  return Stop + 1;
}

// Subtractive cover of the span Start..Stop: one MTRR of the highest type over it, the other
// types carved out. Mtrrs == nullptr computes its cost into W; otherwise the carved MTRRs are
// emitted (the caller emits the cover).
RETURN_STATUS Subtractive(GRAPH &G, UINTN Start, UINTN Stop, UINT8 Types, UINT8 TypeCount, MTRR_VARIABLE *Mtrrs,
                          UINTN Capacity, UINTN *MtrrCount) {
  // Where MTRRs overlap, UC wins over the other types and WT over WB, so the cover takes the
  // highest type and the lower ones are laid over it. With UC, WT and WB the cover is WB, and WT
  // may in turn cover a carved run out of which UC is carved.
  const UINT8 CoverType = TypeBitsHighest(Types);
  const UINT8 CarveTypes = static_cast<UINT8>(Types & ~(1u << CoverType));
  const UINT8 CarveCoverType = CarveTypes != 0 ? TypeBitsHighest(CarveTypes) : CoverType;
  const BOOLEAN Cost = Mtrrs == nullptr;
  if (Cost) {
    G.At(Start, Stop) = CoverType != G.DefaultType ? 1 : 0;
    G.At(Stop, Start) = CoverType != G.DefaultType ? 0 : 1;
  }
  const UINT64 SpanBase = G.Vertices[Start].Address;
  const UINT64 SpanEnd = G.Vertices[Stop].Address;
  UINT64 HBase = 0;
  UINT64 HLength = 0;
  for (UINTN Index = 0; Index < G.RangeCount; Index++) {
    const MTRR_MEMORY_RANGE &Range = G.Ranges[Index];
    const UINT64 First = Range.BaseAddress > SpanBase ? Range.BaseAddress : SpanBase;
    const UINT64 RangeEnd = Range.BaseAddress + Range.Length;
    const UINT64 End = RangeEnd < SpanEnd ? RangeEnd : SpanEnd;
    if (First >= End) continue;
    const BOOLEAN Carved = ((CarveTypes >> Range.Type) & 1) != 0;
    if (Carved) {
      // The ranges leave no gaps, so neighbouring carved ranges of different types add up to one
      // contiguous run that starts at HBase.
      if (HLength == 0) HBase = First;
      HLength += End - First;
    }
    // A run ends where the cover type returns or where the span stops; without the second test a
    // run reaching SpanEnd would be lost.
    const BOOLEAN Close = (!Carved && Range.Type == CoverType) || End == SpanEnd;
    if (!Close || HLength == 0) continue;
    // A run begins and ends at a range boundary or at an end of the span. Pieces are cut
    // separately for each range, so both addresses should be vertices.
    const UINTN SubStart = VertexAt(G, Start, Stop, HBase);
    const UINTN SubStop = VertexAt(G, Start, Stop, HBase + HLength);
    ASSERT_TEXT(SubStart <= Stop, "Vertices[SubStart].Address == HBase");
    ASSERT_TEXT(SubStop <= Stop, "Vertices[SubStop].Address == HBase + HLength");
    if (SubStart > Stop || SubStop > Stop) return RETURN_INVALID_PARAMETER;
    // Here each piece of the run takes one MTRR. Take [0, 0x100000) with WB below 0xF0000, UC
    // above and UC as default: the pieces are 0x80000, 0x40000, 0x20000 and 0x10000 of WB and
    // 0x10000 of UC. The cover costs 1 + 1 = 2, the pieces by themselves 4.
    if (TypeCount == 2 || SubStop == SubStart + 1) {
      if (Cost) {
        G.At(Start, Stop) = AddWeights(G.At(Start, Stop), static_cast<UINT32>(SubStop - SubStart));
      } else {
        // Pieces of the default type are emitted as well, since the cover would otherwise impose
        // its own type on them.
        for (UINTN Piece = SubStart; Piece < SubStop; Piece++) {
          RETURN_STATUS Status = Append(Mtrrs, Capacity, MtrrCount, G.Vertices[Piece].Address, G.Vertices[Piece].Length,
                                        G.Vertices[Piece].Type);
          if (Status != RETURN_SUCCESS) return Status;
        }
      }
    } else {
      ASSERT_TEXT(TypeCount == 3, "TypeCount == 3");
      // The run holds two types, so a cheaper mix of pieces and smaller covers may exist. The
      // mirrored weights are added because the run lies under a cover.
      LeastCostPath(G, SubStart, SubStop, TRUE);
      if (Cost) {
        G.At(Start, Stop) = AddWeights(G.At(Start, Stop), G.Vertices[SubStop].Weight);
      } else {
        UINTN Cur = SubStop;
        while (Cur != SubStart) {
          const UINTN Pre = G.Vertices[Cur].Previous;
          if (static_cast<UINT32>(G.At(Pre, Cur)) + G.At(Cur, Pre) != 0) {
            const UINT32 Type = Pre == Cur - 1 ? G.Vertices[Pre].Type : CarveCoverType;
            RETURN_STATUS Status = Append(Mtrrs, Capacity, MtrrCount, G.Vertices[Pre].Address,
                                          G.Vertices[Cur].Address - G.Vertices[Pre].Address, Type);
            if (Status != RETURN_SUCCESS) return Status;
          }
          if (Pre != Cur - 1) {
            // With two types the nested call does not search for a path again, so the Previous
            // links that this walk follows stay intact.
            RETURN_STATUS Status = Subtractive(G, Pre, Cur, CarveTypes, 2, Mtrrs, Capacity, MtrrCount);
            if (Status != RETURN_SUCCESS) return Status;
          }
          Cur = Pre;
        }
      }
    }
    HLength = 0;
  }
  return RETURN_SUCCESS;
}

// The group [Base0, Base1) over ranges First..Last: vertices, weights, least-cost path, MTRRs.
RETURN_STATUS CalculateGroup(GRAPH &G, UINT64 A0, UINT64 Base0, UINT64 Base1, UINTN First, UINTN Last,
                             MTRR_VARIABLE *Mtrrs, UINTN Capacity, UINTN *MtrrCount) {
  UINTN Pieces = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    const MTRR_MEMORY_RANGE &Range = G.Ranges[Index];
    const UINT64 Start = Range.BaseAddress > Base0 ? Range.BaseAddress : Base0;
    const UINT64 RangeEnd = Range.BaseAddress + Range.Length;
    const UINT64 End = RangeEnd < Base1 ? RangeEnd : Base1;
    for (UINT64 Address = Start; Address < End;) {
      // Each piece is the largest power of two that both the alignment of its address and the rest
      // of the range allow: [0x3000, 0x8000) becomes 0x1000 at 0x3000 and 0x4000 at 0x4000.
      UINT64 Length = Align(Address, A0);
      if (PowerOfTwoFloor(End - Address) < Length) Length = PowerOfTwoFloor(End - Address);
      if (Pieces < kMaxStoredVertices && (Pieces + 1) * sizeof(MTRR_VERTEX) <= sizeof(mScratch)) {
        G.Vertices[Pieces] = {Address, Align(Address, A0), Length, static_cast<UINT8>(Range.Type & 0x7F), 0, 0, 0};
      }
      Pieces++;
      Address += Length;
    }
  }
  const UINTN VertexCount = Pieces + 1;
  DEBUG((DEBUG_CACHE, "  Count of vertices (%016llx - %016llx) = %d\n", Base0, Base1, VertexCount));
  ASSERT_TEXT(VertexCount < 0xFFFF, "VertexCount < ((UINT16)0xFFFF)");
  G.Count = VertexCount;
  // The closing vertex gives the last piece an end to run to; it has no length or type of its own.
  // It is stored without a bounds check here, so the caller must have found that the group fits.
  G.Vertices[Pieces] = {Base1, Align(Base1, A0), 0, 0, 0, 0, 0};
  G.W = mScratch + VertexCount * sizeof(MTRR_VERTEX);
  for (UINTN Row = 0; Row < VertexCount; Row++) {
    for (UINTN Column = 0; Column < VertexCount; Column++) {
      G.At(Row, Column) = Row < Column ? kNoEdge : 0;
    }
  }
  for (UINTN Index = 0; Index + 1 < VertexCount; Index++) {
    const BOOLEAN Default = G.Vertices[Index].Type == G.DefaultType;
    G.At(Index, Index + 1) = Default ? 0 : 1;
    G.At(Index + 1, Index) = Default ? 1 : 0;
  }
  // Spans of two types come first, because the cost of a three-type span is found with a path over
  // the two-type edges inside its carved runs.
  for (UINT8 TypeCount = 2; TypeCount <= 3; TypeCount++) {
    for (UINTN Start = 0; Start < VertexCount; Start++) {
      for (UINTN Stop = Start + 2; Stop < VertexCount; Stop++) {
        ASSERT_TEXT(G.Vertices[Stop].Address > G.Vertices[Start].Address,
                    "Vertices[Stop].Address > Vertices[Start].Address");
        const UINT64 Length = G.Vertices[Stop].Address - G.Vertices[Start].Address;
        // An MTRR must be aligned to its own length. Addresses rise with Stop, so the spans after
        // this one are too long as well.
        if (Length > G.Vertices[Start].Alignment) break;
        if (G.At(Start, Stop) != kNoEdge || !IsPowerOfTwo(Length)) continue;
        UINT8 SpanTypeCount = 0;
        const UINT8 Types = RangesTypeBitsAt(G.Ranges, G.RangeCount, G.Vertices[Start].Address, Length, &SpanTypeCount);
        if (SpanTypeCount == TypeCount) {
          RETURN_STATUS Status = Subtractive(G, Start, Stop, Types, SpanTypeCount, nullptr, 0, nullptr);
          if (Status != RETURN_SUCCESS) return Status;
        } else if (TypeCount == 2) {
          // A longer span from the same Start contains this one and has at least as many types, so
          // this pass has nothing more to find from here.
          break;
        }
      }
    }
  }
  // Outside a cover the default type needs no MTRR, so the mirrored weights are left out. This run
  // also replaces the Weight and Previous values left by the cost calculations.
  LeastCostPath(G, 0, VertexCount - 1, FALSE);
  UINTN Stop = VertexCount - 1;
  while (Stop != 0) {
    // Taken before Subtractive, which may search inside this span and overwrite the links above
    // Start. The link of Start itself survives, and the walk goes on from it.
    const UINTN Start = G.Vertices[Stop].Previous;
    const UINT64 Length = G.Vertices[Stop].Address - G.Vertices[Start].Address;
    UINT8 SpanTypeCount = 0;
    const UINT8 Types = RangesTypeBitsAt(G.Ranges, G.RangeCount, G.Vertices[Start].Address, Length, &SpanTypeCount);
    if (G.At(Start, Stop) != 0) {
      RETURN_STATUS Status =
          Append(Mtrrs, Capacity, MtrrCount, G.Vertices[Start].Address, Length, TypeBitsHighest(Types));
      if (Status != RETURN_SUCCESS) return Status;
    }
    if (Start != Stop - 1) {
      RETURN_STATUS Status = Subtractive(G, Start, Stop, Types, SpanTypeCount, Mtrrs, Capacity, MtrrCount);
      if (Status != RETURN_SUCCESS) return Status;
    }
    Stop = Start;
  }
  return RETURN_SUCCESS;
}

// The types that may share a covering MTRR with a group's first type (UC skipped while looking).
UINT8 CompatibleTypes(const MTRR_MEMORY_RANGE *Ranges, UINTN RangeCount, UINTN Index) {
  UINT32 Type = CacheUncacheable;
  for (; Index < RangeCount; Index++) {
    if (Ranges[Index].Type != CacheUncacheable) {
      Type = Ranges[Index].Type;
      break;
    }
  }
  switch (Type) {
    case CacheUncacheable:
      return 1u << CacheUncacheable;
    case CacheWriteCombining:
    case CacheWriteProtected:
      return static_cast<UINT8>(1u << Type | 1u << CacheUncacheable);
    case CacheWriteThrough:
    case CacheWriteBack:
      // Bits 0, 4 and 6: UC, WT and WB, whose overlaps have a defined result. WC and WP may
      // overlap only with UC.
      return 0x51;
    default:
      ASSERT_TEXT(FALSE, "Unknown memory type");
      return 1u << CacheUncacheable;
  }
}

}  // namespace

extern "C" RETURN_STATUS MtrrCalculateVariables(UINT32 DefaultType, UINT64 A0, MTRR_MEMORY_RANGE *Ranges,
                                                UINTN RangeCount, MTRR_VARIABLE *Mtrrs, UINTN Capacity,
                                                UINTN *MtrrCount) {
  *MtrrCount = 0;
  // The vertices lie in the shared scratch buffer, which each group overwrites, so calls must not
  // overlap. W is set for each group, as its place depends on the vertex count.
  GRAPH G = {DefaultType, Ranges, RangeCount, reinterpret_cast<MTRR_VERTEX *>(mScratch), nullptr, 0};
  BOOLEAN TooLarge = FALSE;
  UINTN Index = 0;
  UINT64 Base0 = RangeCount != 0 ? Ranges[0].BaseAddress : 0;
  while (Index < RangeCount) {
    const MTRR_MEMORY_RANGE &Range = Ranges[Index];
    const UINT64 End = Range.BaseAddress + Range.Length;
    // Takes whole aligned blocks while they fit. From 0x4000 in a range ending at 0xA000 it takes
    // 0x4000 bytes; at 0x8000 the alignment exceeds the 0x2000 left, and a group starts there.
    while (Base0 < End && Align(Base0, A0) <= End - Base0) {
      if (Range.Type != DefaultType && !TooLarge) {
        RETURN_STATUS Status = Append(Mtrrs, Capacity, MtrrCount, Base0, Align(Base0, A0), Range.Type);
        if (Status != RETURN_SUCCESS) return Status;
      }
      Base0 += Align(Base0, A0);
    }
    if (Base0 == End) {
      Index++;
      ASSERT_TEXT(Index == RangeCount || Ranges[Index].BaseAddress == Base0, "Ranges[Index].BaseAddress == Base0");
      continue;
    }
    const UINT8 Compatible = CompatibleTypes(Ranges, RangeCount, Index);
    UINTN Extent = Index;
    while (Extent + 1 < RangeCount && ((Compatible >> Ranges[Extent + 1].Type) & 1) != 0) Extent++;
    const UINT64 ExtentEnd = Ranges[Extent].BaseAddress + Ranges[Extent].Length;
    UINT64 Span = PowerOfTwoFloor(ExtentEnd - Base0);
    // The group must be a power of two long and aligned to that length. From 0x8000 with
    // compatible ranges up to 0x1B000, the length allows 0x10000 but the alignment only 0x8000, so
    // Base1 is 0x10000.
    if (Align(Base0, A0) < Span) Span = Align(Base0, A0);
    const UINT64 Base1 = Base0 + Span;
    ASSERT_TEXT((Base0 & ~(Base1 - Base0 - 1)) == Base0, "(Base0 & ~(Base1 - Base0 - 1)) == Base0");
    UINTN Last = Index;
    while (Last + 1 < RangeCount && Ranges[Last + 1].BaseAddress < Base1) Last++;
    // The group's size before it is built: vertex records and the weight matrix.
    UINTN Pieces = 0;
    // Must cut the pieces exactly as CalculateGroup does, which relies on this count for its
    // bounds.
    for (UINTN Each = Index; Each <= Last; Each++) {
      const UINT64 Start = Ranges[Each].BaseAddress > Base0 ? Ranges[Each].BaseAddress : Base0;
      const UINT64 RangeEnd = Ranges[Each].BaseAddress + Ranges[Each].Length;
      const UINT64 Stop = RangeEnd < Base1 ? RangeEnd : Base1;
      for (UINT64 Address = Start; Address < Stop; Pieces++) {
        UINT64 Length = Align(Address, A0);
        if (PowerOfTwoFloor(Stop - Address) < Length) Length = PowerOfTwoFloor(Stop - Address);
        Address += Length;
      }
    }
    // 111 pieces need 112 * 32 + 112 * 112 = 16128 bytes and fit in 16384; 112 pieces need 16385
    // and do not.
    const UINTN Need = (Pieces + 1) * sizeof(MTRR_VERTEX) + (Pieces + 1) * (Pieces + 1);
    if (Need > MTRR_SCRATCH_SIZE) {
      // From here on the walk continues without emitting anything, and the result is
      // RETURN_BUFFER_TOO_SMALL. MTRRs appended earlier remain in the list, so it is incomplete.
      TooLarge = TRUE;
    } else if (!TooLarge) {
      RETURN_STATUS Status = CalculateGroup(G, A0, Base0, Base1, Index, Last, Mtrrs, Capacity, MtrrCount);
      if (Status != RETURN_SUCCESS) return Status;
    }
    Base0 = Base1;
    if (Ranges[Last].BaseAddress + Ranges[Last].Length == Base1) {
      Index = Last + 1;
    } else {
      // The last range reaches beyond Base1, so its remainder is handled next, starting at Base0.
      Index = Last;
    }
  }
  return TooLarge ? RETURN_BUFFER_TOO_SMALL : RETURN_SUCCESS;
}
