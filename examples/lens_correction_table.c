/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-table: the first entries of the camera's transformation
 * table, as the owner of the correction computes it. Uses the public header
 * only; build it against an installed library with
 *
 *   cc -o lens-correction-table lens_correction_table.c \
 *       $(pkg-config --cflags --libs lens_correction)
 *
 *   lens-correction-table [WIDTH HEIGHT [ENTRIES]]    (1920 1080 4)
 *
 * It reads the camera's configuration from /etc/lens_correction, as every
 * owner of the correction does. Each entry is printed as the two 32-bit
 * words the warping hardware reads: the source x and y of one 32-pixel grid
 * point, each an 18-bit two's-complement number with the configuration's
 * HWFracBits fraction bits.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

#include <glib.h>
#include <lens_correction.h>

static int parse(const char *text, unsigned long max, uint32_t *value)
{
	char *end;
	unsigned long v = strtoul(text, &end, 10);
	if (*text == '\0' || *end != '\0' || v == 0 || v > max)
		return -1;
	*value = (uint32_t)v;
	return 0;
}

int main(int argc, char **argv)
{
	uint32_t width = 1920, height = 1080, wanted = 4;
	if ((argc != 1 && argc != 3 && argc != 4) ||
	    (argc >= 3 && (parse(argv[1], 65535, &width) || parse(argv[2], 65535, &height))) ||
	    (argc == 4 && parse(argv[3], 1000000, &wanted))) {
		fprintf(stderr, "usage: lens-correction-table [WIDTH HEIGHT [ENTRIES]]\n");
		return 2;
	}

	/* The library logs to syslog only; LOG_PERROR shows its messages
	 * here too. */
	openlog("lens-correction-table", LOG_PERROR, LOG_USER);
	if (lens_correction_init() != 0 || lens_correction_init_table(width, height) != 0) {
		fprintf(stderr, "lens-correction-table: the lens correction cannot start\n");
		return 1;
	}

	/* One 8-byte entry per grid point, grid points every 32 pixels and
	 * on the far edges. */
	const size_t columns = (width + 31) / 32 + 1;
	const size_t rows = (height + 31) / 32 + 1;
	const size_t entries = columns * rows;
	uint32_t *table = g_new0(uint32_t, 2 * entries);
	int32_t top, bottom, left, right;
	int rc =
		lens_correction_calculate_transformation_table(table, &top, &bottom, &left, &right);
	if (rc == 0) {
		printf("grid %zu x %zu, mode %d\n", columns, rows, (int)lens_correction_get_mode());
		for (size_t i = 0; i < entries && i < wanted; i++)
			printf("%08x %08x\n", (unsigned)table[2 * i], (unsigned)table[2 * i + 1]);
	} else {
		fprintf(stderr, "lens-correction-table: no table for %ux%u\n", width, height);
	}

	g_free(table);
	lens_correction_free();
	closelog();
	return rc == 0 ? 0 : 1;
}
