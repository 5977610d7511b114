// Everything a UEFI image sees at entry: base types, the system table and its service tables.
#pragma once

#include "Uefi/GlobalVariable.h"
#include "Uefi/UefiBaseType.h"
#include "Uefi/UefiMultiPhase.h"
#include "Uefi/UefiTables.h"
