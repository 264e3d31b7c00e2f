// Stand-ins for functions whose modules are still being written. Each owner
// deletes its stand-ins here in the commit that adds the real function.
#include "core/types.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"


