/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include "temp_root.h"

/* One temporary camera root for the whole run of a fuzz target (under
 * TMPDIR; scripts/fuzz puts it on a RAM disk), removed at exit. */
const lc_test::temp_root &fuzz_root(void);
