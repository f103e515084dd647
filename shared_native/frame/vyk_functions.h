#pragma once
// Declarations of every table function, generated from the slot list, so that
// a definition whose signature drifts from the table fails to compile.

#include "frame/vyk_api.h"

extern "C" {
#define VYK_VOID
#define VYK_SLOT(index, name, ret, params, fail) ret name params;
#define VYK_EMPTY(index)
#define VYK_ALIAS(index, name, target, ret, params)
#include "frame/vyk_slots.def"
#undef VYK_SLOT
#undef VYK_EMPTY
#undef VYK_ALIAS
#undef VYK_VOID
}
