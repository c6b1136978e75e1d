/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * liblens_correction: lens-distortion correction of the camera.
 *
 * Two families of functions:
 *  - lens_correction_*: used by the one process that owns the correction.
 *    They keep the configuration, and compute in fixed point the
 *    transformation table of the image-warping hardware, corrected pixel
 *    positions, the corrected field of view and the crop factor. They
 *    share one process-wide state and take no lock: call them from one
 *    thread at a time.
 *  - lens_correction_client_*: used by any other process, a client of the
 *    lens-correction service on the D-Bus system bus.
 *
 * Memory handed to the caller is released with g_free(); the library keeps
 * no pointer the caller passes in after the call returns.
 *
 * Results of both families, in one place:
 *   0    success.
 *   -1   failure. The local family logs why; the client family logs
 *        nothing (see "Service client" below).
 *   -2   lens_correction_set_alignment(): the camera does not support
 *        alignment.
 *   2    lens_correction_client_set_alignment(): the service refused the
 *        alignment as not supported (its error
 *        com.tovo.LensCorrection.Error.NotSupported). Mind the sign: +2
 *        here where the local call gives -2.
 *   always 0: lens_correction_init_table().
 *   a value, not a status: lens_correction_get_number_coefficients(),
 *        lens_correction_get_mode(), lens_correction_get_nbr_devices(),
 *        lens_correction_get_opt_axis_wo_sensor_analysis_status() and
 *        lens_correction_should_disable_stabilization() (each 0 outside
 *        init..free); lens_correction_calculate_crop_factor() (1.0 without
 *        an image size).
 *   a pointer, NULL on failure: lens_correction_client_get_type(),
 *        lens_correction_client_set_init(),
 *        lens_correction_client_register_updated_callback().
 *   nothing: lens_correction_free(), lens_correction_get_optical_axis(),
 *        lens_correction_calculate_lens_corrected_point_i(),
 *        lens_correction_calculate_lens_corrected_fov(),
 *        lens_correction_client_set_free(),
 *        lens_correction_client_free_updated_callback().
 *
 * Order of the local family: lens_correction_init(), then
 * lens_correction_init_table() with the image size, then the geometry and
 * parameter functions in any order, and lens_correction_free() at the end
 * (init may follow again). Outside init..free the setters and the getters
 * that return a status fail with -1, and the getters of plain values
 * return 0. Before the first init_table (or after one with a side of 0)
 * there is no image size and the normalisation radius is 0:
 * lens_correction_calculate_transformation_table() fails with -1 and logs
 * "calculate_transformation_table_value: optical axis (X, Y) length 0.000000";
 * lens_correction_calculate_lens_corrected_point_i() gives the pixel back unchanged,
 * lens_correction_calculate_crop_factor() gives 1.0 and, in mode 2,
 * lens_correction_calculate_lens_corrected_fov() gives its input back, each after logging
 * "<function>: Normalization radius is 0". Every setter that succeeds saves the whole configuration
 * file before it returns.
 *
 * Paths: the configuration and the files beside it are the camera's fixed
 * ones, /etc/lens_correction (the configuration lens_correction.conf),
 * /usr/share/lens_correctiond (the defaults by hardware ID) and
 * /lib/persistent/usr/share/sensor_analysis (the calibration file
 * cfe.dat); the library reads no environment variable and has no option to
 * move them. To run a program of one's own against a camera root of one's
 * own (a directory holding those three below it) on a development machine,
 * lens-correction-sandbox ROOT -- PROGRAM [ARGS...], installed with the
 * development files, runs PROGRAM in a private mount namespace in which
 * ROOT's directories stand at those paths; see lens-correction-sandbox(1).
 *
 * The library reports problems to syslog only (openlog() with LOG_PERROR
 * copies them to standard error).
 */
#ifndef LENS_CORRECTION_H
#define LENS_CORRECTION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Limits and default of one coefficient, as read from the configuration.
 * 40 bytes, the doubles at offsets 8, 16, 24 and 32; the library never
 * writes `reserved`.
 */
typedef struct lens_correction_coefficient_control_data {
	int32_t read_only;
	uint32_t reserved;
	double default_value;
	double max_value;
	double min_value;
	double resolution;
} lens_correction_coefficient_control_data;

#ifdef __cplusplus
#define LENS_CORRECTION_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define LENS_CORRECTION_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
LENS_CORRECTION_STATIC_ASSERT(sizeof(lens_correction_coefficient_control_data) == 40,
			      "control data record is 40 bytes");
#define LENS_CORRECTION_OFFSET_IS(member, offset)                                                  \
	LENS_CORRECTION_STATIC_ASSERT(                                                             \
		offsetof(lens_correction_coefficient_control_data, member) == (offset),            \
		#member " at offset " #offset)
LENS_CORRECTION_OFFSET_IS(default_value, 8);
LENS_CORRECTION_OFFSET_IS(max_value, 16);
LENS_CORRECTION_OFFSET_IS(min_value, 24);
LENS_CORRECTION_OFFSET_IS(resolution, 32);
#undef LENS_CORRECTION_OFFSET_IS
#undef LENS_CORRECTION_STATIC_ASSERT

/* Lifecycle */

/*
 * Reads the configuration /etc/lens_correction/lens_correction.conf,
 * provisioning the default of the camera's hardware ID from
 * /usr/share/lens_correctiond first when none has been saved yet, and
 * takes over the sensor analysis's optical axis once. Asks the camera's
 * services on the system bus whether alignment is supported (without them
 * it is not). 0 also when already initialised; -1 when the configuration
 * cannot be read, and then nothing is set.
 */
int lens_correction_init(void);
/*
 * Sets the size of the image being corrected, which every geometry function
 * uses; the normalisation radius is half the smaller side. Call it after
 * lens_correction_init() and again whenever the size changes or a
 * configuration read changes MathFracBits. Always 0: nothing checks the
 * size. What the geometry can hold:
 *  - each side at most 2^(31 - MathFracBits) - 1 pixels (32767 with the
 *    usual MathFracBits 16), since positions are 32-bit fixed-point values;
 *  - table sources within the entries' 18 bits with HWFracBits fraction
 *    bits: -2^(17 - HWFracBits) to 2^(17 - HWFracBits) - 1 pixels (-8192 to
 *    8191 with HWFracBits 4), for every grid point, and the grid reaches
 *    one step of 32 pixels past a side that is not a multiple of 32.
 * Beyond them the positions wrap around in 32 bits, as defined arithmetic
 * (the corrected point of a 40000 x 30000 image lands far off), and the
 * table keeps the low 18 bits of each source. lens-correction-tool check
 * reports a configuration and an image size beyond these limits.
 */
int lens_correction_init_table(uint32_t width, uint32_t height);
/* Reads the configuration file again (after another process changed it);
 * -1 before lens_correction_init() or when the file cannot be read. */
int lens_correction_update(void);
/* Releases everything lens_correction_init() took; init may follow again.
 * Safe to call when not initialised. */
void lens_correction_free(void);
/* The camera block type, asked from the camera's image-control service on
 * the system bus (blocks until it answers, or GDBus's default timeout). A
 * new string, released with g_free(); NULL when it cannot be had. */
char *lens_correction_client_get_type(void);

/* Geometry */

/*
 * The geometry computes with the manual coefficients in modes 0 and 1 and
 * with the automatic ones and the scale of the alignment in mode 2. Mode 0
 * is "off" for the camera, which then does not apply the table; the
 * library still computes the manual correction in it.
 */

/* Corrected position of the pixel (x, y) in the current mode, written to
 * *out_x and *out_y. Needs init and init_table. */
void lens_correction_calculate_lens_corrected_point_i(int x, int y, int *out_x, int *out_y);
/*
 * Fills the hardware transformation table for the current image size: one
 * 8-byte entry per 32-pixel grid point, (ceil(W/32) + 1) * (ceil(H/32) + 1)
 * entries, row by row; each entry holds the source x and then the source y
 * as 32-bit words whose bits 0..17 are a two's-complement number with the
 * configuration's HWFracBits fraction bits. Bits 18..31 of each 32-bit half
 * keep what the buffer held. In mode 2 also writes how far the edge sources
 * lie outside the image. The caller owns table, which must hold every
 * entry. Needs init and init_table.
 */
int lens_correction_calculate_transformation_table(void *table, int32_t *top, int32_t *bottom,
						   int32_t *left, int32_t *right);
/* Field of view (degrees) left of a lens of horizontal_fov x vertical_fov
 * after the correction of mode 2, written to the two results. Mode 0 gives
 * the input back. Mode 1 has no corrected field of view: it gives the
 * input back too, after logging "calculate_lens_corrected_fov: Not
 * implemented for mode 1". Needs init and init_table. */
void lens_correction_calculate_lens_corrected_fov(double horizontal_fov, double vertical_fov,
						  double *corrected_horizontal_fov,
						  double *corrected_vertical_fov);
/* Mode-2 scale factor for the four given coefficients, with the optical
 * axis and alignment of the configuration; 1.0 without an image size.
 * Needs init and init_table. */
double lens_correction_calculate_crop_factor(double c1, double c2, double c3, double c4);

/* Coefficients */

/*
 * Coefficients c1 to cN of the lens model P(r) = c1 + c2 r + c3 r^2 +
 * c4 r^3, addressed by index from 0 (index 0 is c1). Values are held in
 * fixed point, so a value reads back as the nearest step. The manual
 * coefficients are saved. The automatic ones, used in mode 2, live in this
 * process only and are 0 after lens_correction_init(); until the owner sets
 * them, mode 2 computes with P = 0, which corrects nothing. The owner sets
 * them before it uses mode 2, as the lens-correction service does at start,
 * normally to each coefficient's default (default_value of
 * lens_correction_get_coefficient_control_data()):
 * lens_correction_set_auto_coefficients() sets those that are not read-only;
 * a read-only one (often c1, the value 1 at the centre) is skipped by it
 * and takes its default only through lens_correction_set_default_coefficients(),
 * which sets every coefficient, manual and automatic, to its default and
 * saves. lens_correction_update() keeps the automatic values. All need init.
 */

/* N, the number of coefficients of the configuration; 0 before init. */
uint32_t lens_correction_get_number_coefficients(void);
/* Writes count values (the caller's array) for the given indices; indices
 * may be NULL: the first count coefficients. -1 for a count of 0, or an
 * index or a count beyond the coefficients in use; the array is then left
 * alone. */
int lens_correction_get_coefficients(uint32_t count, const uint32_t *indices, double *values);
/* As lens_correction_get_coefficients(), for the automatic coefficients. */
int lens_correction_get_auto_coefficients(uint32_t count, const uint32_t *indices, double *values);
/* Sets manual coefficients (indices and values both given) and saves the
 * configuration, also when count is 0. Read-only and out-of-range pairs
 * are skipped silently. */
int lens_correction_set_coefficients(uint32_t count, const uint32_t *indices, const double *values);
/* Sets automatic coefficients, in memory only; read-only and out-of-range
 * pairs are skipped silently. */
int lens_correction_set_auto_coefficients(uint32_t count, const uint32_t *indices,
					  const double *values);
/* Sets every coefficient, manual and automatic, to its default, and saves
 * the configuration. */
int lens_correction_set_default_coefficients(void);
/* Fills the caller's array with the limits and default of every
 * coefficient; count must equal lens_correction_get_number_coefficients(). */
int lens_correction_get_coefficient_control_data(lens_correction_coefficient_control_data *array,
						 uint32_t count);

/* Optical axis, alignment, mode, devices, control flags */

/* All need init; the setters save the configuration. */

/* Sets the optical axis (x, y in pixels, radius r) and saves it; 0 without
 * change when the axis is read-only. */
int lens_correction_set_optical_axis(uint32_t x, uint32_t y, int32_t r);
/* The optical axis in pixels, written to *x and *y. */
void lens_correction_get_optical_axis(int32_t *x, int32_t *y);
/* 1 when the optical axis is written only from the sensor analysis. */
int32_t lens_correction_get_opt_axis_wo_sensor_analysis_status(void);
/* *support: 1 when the camera supports alignment, else 0. */
int lens_correction_get_alignment_support(uint32_t *support);
/* Sets the alignment, 0 (the top edge keeps its place in mode 2) to 1 (the
 * left edge), and saves it. -2 when the camera does not support
 * alignment. */
int lens_correction_set_alignment(double alignment);
/* The saved alignment, written to *alignment. */
int lens_correction_get_alignment(double *alignment);
/* The correction mode: 0 off, 1 manual coefficients, 2 automatic
 * coefficients with the scale of the alignment. */
int32_t lens_correction_get_mode(void);
/* Sets the mode (0, 1 or 2) and saves it. */
int lens_correction_set_mode(uint32_t mode);
/* The number of devices in the configuration; 0 before init. */
uint32_t lens_correction_get_nbr_devices(void);
/* Writes the first count device numbers to the caller's array; -1 when
 * count is 0 or above lens_correction_get_nbr_devices(). */
int lens_correction_get_devices(uint32_t count, int32_t *devices);
/* 1 when the configuration asks for image stabilisation to be disabled. */
int32_t lens_correction_should_disable_stabilization(void);

/*
 * Service client
 *
 * For any process other than the owner of the correction: each call is one
 * method call to the lens-correction service (com.tovo.LensCorrection) on
 * the system bus, and blocks until its reply or a timeout of 10 s. Results
 * are 0 on success and -1 on failure (no bus, no service, a refused call,
 * a timeout); lens_correction_client_set_alignment() also 2 (see Results
 * at the top). None of them needs lens_correction_init().
 *
 * A failed call logs nothing: the error of the bus or of the service is
 * freed inside the call, and -1 (or 2) is all the caller learns. Only a
 * NULL handle or array passed to a setter is logged ("<function>: null
 * pointer argument"); the getters return -1 for it without a message. To
 * learn why a call failed: the service logs every refusal with its reason
 * to syslog (identifier lens-correctiond); or make the same call through
 * GDBus (g_dbus_connection_call_sync() to the name and object
 * /com/tovo/LensCorrection, interface com.tovo.LensCorrection, as described
 * in com.tovo.LensCorrection.xml, installed with the service in D-Bus's
 * interfaces directory) and read the GError's message; from a shell,
 * gdbus call --system --dest com.tovo.LensCorrection --object-path
 * /com/tovo/LensCorrection --method com.tovo.LensCorrection.METHOD ARGS
 * prints it.
 */

typedef struct lc_client lc_client;

/*
 * A handle for method calls, NULL when the system bus cannot be reached;
 * free it with lens_correction_client_set_free().
 * use_sync_call non-zero: calls block in the calling thread without
 * iterating any main context; any thread may use the handle.
 * use_sync_call zero: each call completes on a private main context of the
 * handle, which only that call iterates, so that no other source of the
 * caller's contexts runs during it; any thread may use the handle, but one
 * call at a time.
 */
lc_client *lens_correction_client_set_init(int use_sync_call);
/* Releases the handle; no call may be running on it. */
void lens_correction_client_set_free(lc_client *client);

/*
 * The parameter set: the mode (0 off, 1 manual, 2 automatic), count
 * coefficients and two flags, enabled (1 when the mode is 1 or 2) and
 * automatic (1 when it is 2). The library passes every member through
 * unchanged; the service gives them their meaning.
 *
 * Sets the manual coefficients c1 to c(count) and the two flags at once
 * (the mode follows the flags), the members after the mode of
 * lens_correction_client_get_parameters(), so that what it returned can be
 * sent back.
 */
int lens_correction_client_set_parameters(lc_client *client, uint32_t count,
					  const double *coefficients, int32_t enabled,
					  int32_t automatic);
/* The service's parameter set. *coefficients is a new array of *count
 * doubles, the manual coefficients (NULL when 0), released with g_free(). */
int lens_correction_client_get_parameters(lc_client *client, uint32_t *mode, uint32_t *count,
					  double **coefficients, int32_t *enabled,
					  int32_t *automatic);
/* The correction as the service applies it now: the mode, the coefficients
 * it uses in that mode (automatic in mode 2, manual otherwise) and the
 * optical axis, its column axis_x and row axis_y in pixels. *coefficients
 * as in lens_correction_client_get_parameters(). */
int lens_correction_client_get_lens_correction(lc_client *client, uint32_t *mode, uint32_t *count,
					       double **coefficients, int32_t *axis_x,
					       int32_t *axis_y);
/* Sets count manual coefficients by number (1 is c1), in the given order;
 * -1 without a call for a count of 0. */
int lens_correction_client_set_coefficients(lc_client *client, uint32_t count,
					    const uint32_t *numbers, const double *values);
/* Switches the correction off (0) or on (1). */
int lens_correction_client_set_enabled(lc_client *client, int enabled);
/* Switches the automatic correction (mode 2) on (1) or off (0). */
int lens_correction_client_set_automatic(lc_client *client, int automatic);
/* Sets the mode, 0, 1 or 2. */
int lens_correction_client_set_mode(lc_client *client, int mode);
/* Sets the alignment, 0 to 1. 2 (not -2) when the service refuses it as
 * not supported. */
int lens_correction_client_set_alignment(lc_client *client, double alignment);
/* The saved alignment, written to *alignment. */
int lens_correction_client_get_alignment(lc_client *client, double *alignment);
/* *support: 1 when the camera supports alignment, else 0. */
int lens_correction_client_get_alignment_support(lc_client *client, uint32_t *support);
/* Sets every coefficient to its default. */
int lens_correction_client_set_defaults(lc_client *client);

/*
 * Called for every update signal of the service, with the parameter set of
 * lens_correction_client_get_parameters() as it is after the change, and
 * with the lock of the callback list held: it must not register or free
 * callbacks. coefficients belongs to the library and is valid only during
 * the call.
 */
typedef void (*lens_correction_client_updated_callback)(void *user_data, uint32_t mode,
							uint32_t count, const double *coefficients,
							int32_t enabled, int32_t automatic);

typedef struct lc_callback_node lc_callback_node;

/*
 * Registers callback for the service's update signals; NULL for a NULL
 * callback. Release the result with
 * lens_correction_client_free_updated_callback().
 *
 * One signal subscription of the process serves every callback. The first
 * registration (when none is left) starts it, without waiting: it is set up, and its signals
 * are delivered, on the thread-default main context of the thread that made
 * that first registration (the global default context in a program's main
 * thread), and callbacks run there when that context is iterated, not
 * during method calls. Until the subscription exists, which takes that
 * context being iterated, a change made right after registering may not be
 * delivered. When the bus connection is lost, the subscription is made
 * anew, retried with growing delays, from the global default main context:
 * it must be iterated for updates to resume.
 */
lc_callback_node *
lens_correction_client_register_updated_callback(lens_correction_client_updated_callback callback,
						 void *user_data);
/* Unregisters and releases a registration; an unknown handle is ignored.
 * With the last one the subscription ends. Not from inside a callback. */
void lens_correction_client_free_updated_callback(lc_callback_node *handle);

#ifdef __cplusplus
}
#endif

#endif /* LENS_CORRECTION_H */
