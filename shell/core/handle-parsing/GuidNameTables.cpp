// The fixed GUID-name tables, expanded from GuidNameRows.h.
#include "GuidText.h"
#include "HandleParsingStrings.h"
#include "shell/core/handle-parsing/HandleParsing.h"

extern "C" {

// Builds both tables at compile time: a row of GuidNameRows.h becomes its string id, a pointer to
// the shared TextGuid object and its dumper, and an entry with a null Guid closes each table.
constinit const GUID_NAME_ENTRY GuidNameTable[GUID_NAME_MAIN_ROWS + 1] = {
#define GUID_NAME_ROW(StringId, Name, Guid, Dump) {StringId, &TextGuid<Guid>, Dump},
#include "GuidNameRows.h"
#undef GUID_NAME_ROW
    {0, nullptr, nullptr},
};

constinit const GUID_NAME_ENTRY LegacyGuidNameTable[GUID_NAME_LEGACY_ROWS + 1] = {
#define LEGACY_GUID_NAME_ROW(StringId, Name, Guid, Dump) {StringId, &TextGuid<Guid>, Dump},
#include "GuidNameRows.h"
#undef LEGACY_GUID_NAME_ROW
    {0, nullptr, nullptr},
};

}  // extern "C"
