/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Built against an installed copy of the library with nothing but
 * `pkg-config --cflags --libs lens_correction`: it uses GLib (whose flags
 * must come with the library's, as its results are released with g_free())
 * and calls the library without initialising it.
 */
#include <glib.h>
#include <stdio.h>

#include <lens_correction.h>

int main(void)
{
	/* No camera block answers here: NULL, and g_free() takes that too. */
	char *type = lens_correction_client_get_type();
	gchar *line = g_strdup_printf("coefficients before init: %u",
				      lens_correction_get_number_coefficients());
	puts(line);
	g_free(line);
	g_free(type);
	return 0;
}
