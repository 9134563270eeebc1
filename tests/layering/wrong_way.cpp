// Built only by the layering test, which expects this unit to fail: the engine may not see the
// checker, which sits above it.
#include "check_input.h"
#include "relation.h"
