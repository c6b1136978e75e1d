/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "fuzz_root.h"

#include <stdlib.h>

namespace {

lc_test::temp_root *root;

void remove_root(void)
{
	delete root;
	root = nullptr;
}

} /* namespace */

const lc_test::temp_root &fuzz_root(void)
{
	if (!root) {
		root = new lc_test::temp_root;
		// Registered once, together with the creation; abort() runs no exit handlers, so a failed
		// check skips this removal.
		atexit(remove_root);
	}
	return *root;
}
