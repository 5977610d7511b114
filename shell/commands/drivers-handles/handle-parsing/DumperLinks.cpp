// The GUID-name rows refer to the dumpers weakly, which pulls no object out of a library. The
// table here names each dumper file's own table strongly, so naming it (ProtocolDumpers.h) links
// every dumper.
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

extern "C" {
extern const DUMP_PROTOCOL_INFO gImageDumpers[];
extern const DUMP_PROTOCOL_INFO gDisplayDumpers[];
extern const DUMP_PROTOCOL_INFO gBusDumpers[];
extern const DUMP_PROTOCOL_INFO gPlatformDumpers[];

extern constinit const DUMP_PROTOCOL_INFO *const gProtocolDumpers[] = {gImageDumpers, gDisplayDumpers, gBusDumpers,
                                                                       gPlatformDumpers, nullptr};
}  // extern "C"
