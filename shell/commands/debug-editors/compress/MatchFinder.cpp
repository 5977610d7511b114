// Longest earlier matches within the window. Each three-byte prefix has a chain of the positions
// that start with it, newest first; a search walks the chain until it leaves the window, so it
// finds every candidate of kMinMatch bytes or more and keeps the newest of the longest.
#include "CompressInternal.h"

namespace compress {
namespace {

UINT32 HashAt(const MatchFinder &Finder, UINT32 Position) {
  const UINT8 *Bytes = Finder.Data + Position;
  return ((UINT32)Bytes[0] << 10 ^ (UINT32)Bytes[1] << 5 ^ Bytes[2]) & (kHashSize - 1);
}

}  // namespace

VOID CmpDictLink(MatchFinder &Finder, UINT32 Position) {
  if (Finder.Size - Position < kMinMatch) {
    return;
  }
  const UINT32 Hash = HashAt(Finder, Position);
  Finder.Previous[Position % kWindowSize] = Finder.Head[Hash];
  Finder.Head[Hash] = Position;
}

Match CmpDictInsert(MatchFinder &Finder, UINT32 Position) {
  Match Best = {0, 0};
  const UINT32 Left = Finder.Size - Position;
  if (Left < kMinMatch) {
    return Best;
  }
  const UINT32 Limit = Left < kMaxMatch ? Left : kMaxMatch;
  const UINT8 *Current = Finder.Data + Position;
  UINT32 Candidate = Finder.Head[HashAt(Finder, Position)];
  // Distances 1 to kWindowSize - 1: the position kWindowSize back has just left the window.
  while (Candidate != kNoPosition && Position - Candidate < kWindowSize) {
    const UINT8 *Earlier = Finder.Data + Candidate;
    if (Earlier[Best.Length] == Current[Best.Length] || Best.Length == 0) {
      UINT32 Length = 0;
      while (Length < Limit && Earlier[Length] == Current[Length]) {
        Length++;
      }
      if (Length > Best.Length && Length >= kMinMatch) {
        Best = {Length, Candidate};
        if (Length == Limit) {
          break;
        }
      }
    }
    const UINT32 Older = Finder.Previous[Candidate % kWindowSize];
    if (Older == kNoPosition || Older >= Candidate) {
      break;
    }
    Candidate = Older;
  }
  CmpDictLink(Finder, Position);
  return Best;
}

}  // namespace compress
