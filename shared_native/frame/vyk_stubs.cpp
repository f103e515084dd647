// Placeholders for table functions whose area is not built into this library
// yet. Each has its slot's signature, records "Not implemented" and returns
// the slot's failure value. They are weak: the real definition, wherever it is
// linked in, replaces them.
#include "frame/last_error.h"
#include "frame/vyk_functions.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define VYK_VOID
#define VYK_SLOT(index, name, ret, params, fail)   \
  __attribute__((weak)) ret name params {          \
    vyk::api::clear_last_error();                  \
    vyk::api::set_last_error("Not implemented");   \
    return fail;                                   \
  }
#define VYK_EMPTY(index)
#define VYK_ALIAS(index, name, target, ret, params)
#include "frame/vyk_slots.def"
#undef VYK_SLOT
#undef VYK_EMPTY
#undef VYK_ALIAS
#undef VYK_VOID
}
