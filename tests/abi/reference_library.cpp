/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A shared library with nothing to run at load or unload: what the tool
 * chain itself puts into the init and fini arrays. */
extern "C" __attribute__((visibility("default"))) int lc_abi_reference(void);

int lc_abi_reference(void)
{
	return 0;
}
