/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Prints the digests of every geometry case in the format of digests.txt:
 *   print_digests > tests/target/digests.txt
 * Run it only when a change of the results is intended, and check the
 * new file on every machine.
 */
#include <stdio.h>

#include <exception>

#include "digest_cases.h"
#include "test_bus.h"

int main()
{
	try {
		lc_test::test_bus bus;
		printf("# Geometry digests: case, result, SHA-256 of its little-endian bytes.\n"
		       "# Made by print_digests; the same on every machine.\n");
		for (const auto &c : lc_target::geometry_cases())
			fputs(lc_target::format_digest_lines(c.name, lc_target::compute_digests(c))
				      .c_str(),
			      stdout);
	} catch (const std::exception &e) {
		fprintf(stderr, "print_digests: %s\n", e.what());
		return 1;
	}
	return 0;
}
