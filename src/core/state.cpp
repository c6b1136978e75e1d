/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "state.h"

/* Zero at load, but for the corner factor, which starts at 1.0: constinit
 * makes the compiler refuse anything that would need a constructor. */
constinit lc_library_state library_state{};
