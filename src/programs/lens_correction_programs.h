/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * What the programs that ship with the library (lens-correction-tool,
 * lens-correctiond, the examples, the web server) may use beyond
 * include/lens_correction.h. Their include path holds include/ and this
 * folder only, so that no other header of src/ compiles in them; the test
 * boundary.program_includes says so by name when one tries.
 *
 * Internal: the calls are linked from the library's static archive, none
 * is exported, and the shipped library's ABI does not know them. Each says
 * why a program may make it; a program that needs more adds it here, with
 * its reason, rather than reaching into the library's state.
 *
 * The calls work on the one process-wide library state, from the thread
 * that initialised it, as the local functions of the public header do.
 */

#include <glib.h>
#include <stdint.h>

#include "lens_correction.h"

/*
 * Headers of the library that its programs share whole: the bounds of the
 * configuration reader (the tool screens a file against them before the
 * library reads it; the service bounds its message bodies by them), the
 * service's names on the bus (one copy for the client and the service),
 * the settings change of one call (each of the service's methods is one
 * change, saved once), and the reading of a regular file that cannot hang
 * on a FIFO or grow without bound (the tool copies and screens the camera's
 * files as the library reads them).
 */
#include "../api/settings_change.h"
#include "../client/service_names.h"
#include "../config/limits.h"
#include "../config/regular_file.h"

/*
 * The root of the camera's fixed paths. A program's --root works on a copy
 * of a camera's files (an example root, the tool's private copy, a test's
 * temporary root); the shipped library never calls it, so on the camera the
 * root is "/". root: a directory, or null or "" or "/" for the real paths.
 * False, with every path "" (which opens nothing), when a path under root
 * would not fit PATH_MAX.
 */
bool lc_paths_set_root(const char *root);

/* The files the library reads and writes under that root: the programs
 * name them in their messages and copy them for a private run. */
const char *lc_path_config_file(void);	    /* /etc/lens_correction/lens_correction.conf */
const char *lc_path_calibration_file(void); /* /lib/persistent/usr/share/sensor_analysis/cfe.dat */
const char *lc_path_defaults_dir(void);	    /* /usr/share/lens_correctiond */

/*
 * A receiver of every message of the library, formatted, in place of
 * syslog; null (the default) for syslog. The tool shows the library's
 * messages to its user (--verbose) and gives them as the reasons of its own
 * failures; it passes each on to syslog itself.
 */
typedef void (*lc_log_receiver)(int priority, const char *message, void *data);
void lc_log_set_receiver(lc_log_receiver receiver, void *data);

/*
 * The configuration reader's own account of what it found wrong, one
 * finding per problem, beside its log lines: the tool's check lists a
 * file's problems from these, so that it does not depend on the wording of
 * the messages, their language or GLib's quotation marks. Without an
 * observer (the default) nothing of this is computed.
 */
enum class lc_read_problem {
	file_unreadable,    /* the file does not load; detail says why */
	group_missing,	    /* group is missing */
	key_missing,	    /* key of group is missing */
	value_unreadable,   /* the value is not of the key's type */
	value_out_of_range, /* the value is outside what the reader takes */
	value_above_limit,  /* a count above the limits of config/limits.h */
	no_memory,	    /* no array for the count could be made */
	keys_misnamed,	    /* the numbered keys are not key1..keyN */
	no_optical_axis,    /* no OpticalAxis group and no calibration file */
	calibration_file,   /* the calibration file cannot be used; what the
			     * read does then is the next finding's to say */
};

enum class lc_read_outcome {
	refused,   /* the read fails: nothing of the file is taken */
	defaulted, /* the read goes on with `fallback` in place */
};

struct lc_read_finding {
	const char *group; /* "" when the finding is about the whole file */
	const char *key;   /* "" when it is about a whole group */
	lc_read_problem problem;
	lc_read_outcome outcome;
	const char *value;    /* the value as written in the file; null if none */
	const char *fallback; /* defaulted: what is used instead, in words */
	const char *detail;   /* what is wrong, in words: GLib's or the reader's */
	const char *message;  /* the log line, as logged */
};

/* Receives each finding while the read runs; the strings live as long as
 * the call. Null (the default) for none. */
typedef void (*lc_read_observer)(const lc_read_finding &finding, void *data);
void lc_read_set_observer(lc_read_observer observer, void *data);

/*
 * What the library holds beyond the getters of the public header, between
 * lens_correction_init and lens_correction_free. The tool's get and the
 * example show it; calibrate works at the library's precision, turns a
 * fitted axis into the setter's request (the setter adds the offsets) and
 * keeps a read-only axis; check judges the fraction bits against the image.
 * Positions in pixels are the fixed-point values exactly (no rounding).
 */
struct lc_held_state {
	int32_t math_frac_bits; /* MathFracBits: fraction bits of every value */
	int32_t hw_frac_bits;	/* HWFracBits: those of the table's entries */
	/* As lens_correction_init_table set them; 0 before. */
	uint32_t image_width;
	uint32_t image_height;
	double norm_radius; /* pixels: the radius every calculation divides by */
	double axis_x;	    /* the optical axis, pixels */
	double axis_y;
	double axis_r;
	bool axis_read_only;
	/* CfeValuesAreOffsets 1: lens_correction_set_optical_axis adds the
	 * calibration offsets (pixels) to what it is given. */
	bool offsets_added;
	int32_t offset_x;
	int32_t offset_y;
	int32_t offset_r;
	/* The camera block (its type, from the device-info service) supports
	 * alignment; without it AlignmentSupport is not read. */
	bool camera_block_supported;
};
lc_held_state lc_get_held_state(void);

/*
 * x as the library holds it: converted to fixed point with the
 * configuration's MathFracBits, as the reader and the setters convert
 * (rounded half away from zero, saturated), and back. A value in the file
 * and one the library holds are the same when this makes them equal: the
 * service's warning at start about a read-only coefficient away from its
 * default compares them so, since -0.05 is held as -0.0500030517578125.
 */
double lc_held_value(double x);

/*
 * The optical axis at the pixel (x, y) for this process only: in memory,
 * never saved, also where the axis is read-only. The tool's --axis computes
 * with it where the saved axis lies outside an image of another size; the
 * exported setter would save it and refuses a read-only axis. x and y lie
 * inside the image (the caller checks).
 */
void lc_set_axis_for_run(int32_t x, int32_t y);

/*
 * The source positions, in whole pixels, of the grid points (column * step,
 * row * step) for cols x rows points, row after row from (0, 0), as the
 * table of modes 0 and 1 computes them: with the coefficients c1 to c4 of
 * a model (scale 1) and its optical axis (pixels, not whole ones), on the
 * image size set. Nothing of the configuration changes. calibrate and
 * import-opencv draw and measure a fitted model with it before they write
 * it. x and y hold cols * rows entries each.
 */
void lc_model_source_points(const double c[4], double axis_x, double axis_y, uint32_t cols,
			    uint32_t rows, uint32_t step, int32_t *x, int32_t *y);

/*
 * The connection that carries the service's update signal to the callbacks
 * of lens_correction_client_register_updated_callback: the tool's monitor
 * waits until it is ready before it says that it listens, and fails when it
 * cannot be made.
 */
enum class lc_updates_connection {
	none,	    /* none is made: no callback, or the making failed */
	connecting, /* being made on the callbacks' main context */
	ready,	    /* the signal is subscribed */
};
lc_updates_connection lc_get_updates_connection(void);
