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
 * Results are 0 on success and -1 on failure unless a function says
 * otherwise. Memory handed to the caller is released with g_free().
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

/* Reads the configuration (provisioning a default one first when none has
 * been saved yet). 0 also when already initialised. */
int lens_correction_init(void);
/* Sets the image size; the normalisation radius is half the smaller side. */
int lens_correction_init_table(uint32_t width, uint32_t height);
/* Reads the configuration file again. */
int lens_correction_update(void);
void lens_correction_free(void);
/* Camera block type from the image-control service; release with g_free().
 * NULL when it cannot be had. */
char *lens_correction_client_get_type(void);

/* Geometry */

/* Corrected position of the pixel (x, y) in the current mode. */
void lens_correction_calculate_lens_corrected_point_i(int x, int y, int *out_x, int *out_y);
/*
 * Fills the hardware transformation table for the current image size: one
 * 8-byte entry per 32-pixel grid point, (ceil(W/32) + 1) * (ceil(H/32) + 1)
 * entries. Bits 18..31 of each 32-bit half keep what the buffer held. In
 * mode 2 also writes how far the edge sources lie outside the image.
 */
int lens_correction_calculate_transformation_table(void *table, int32_t *top, int32_t *bottom,
						   int32_t *left, int32_t *right);
/* Field of view (degrees) left after the mode-2 correction. */
void lens_correction_calculate_lens_corrected_fov(double horizontal_fov, double vertical_fov,
						  double *corrected_horizontal_fov,
						  double *corrected_vertical_fov);
/* Mode-2 scale factor for the four given coefficients. */
double lens_correction_calculate_crop_factor(double c1, double c2, double c3, double c4);

/* Coefficients */

uint32_t lens_correction_get_number_coefficients(void);
/* indices may be NULL: the first count coefficients. */
int lens_correction_get_coefficients(uint32_t count, const uint32_t *indices, double *values);
int lens_correction_get_auto_coefficients(uint32_t count, const uint32_t *indices, double *values);
/* Read-only and out-of-range pairs are skipped silently. */
int lens_correction_set_coefficients(uint32_t count, const uint32_t *indices, const double *values);
int lens_correction_set_auto_coefficients(uint32_t count, const uint32_t *indices,
					  const double *values);
int lens_correction_set_default_coefficients(void);
/* count must equal lens_correction_get_number_coefficients(). */
int lens_correction_get_coefficient_control_data(lens_correction_coefficient_control_data *array,
						 uint32_t count);

/* Optical axis, alignment, mode, devices, control flags */

/* 0 without change when the axis is read-only. */
int lens_correction_set_optical_axis(uint32_t x, uint32_t y, int32_t r);
void lens_correction_get_optical_axis(int32_t *x, int32_t *y);
int32_t lens_correction_get_opt_axis_wo_sensor_analysis_status(void);
int lens_correction_get_alignment_support(uint32_t *support);
/* -2 when the camera does not support alignment. */
int lens_correction_set_alignment(double alignment);
int lens_correction_get_alignment(double *alignment);
int32_t lens_correction_get_mode(void);
int lens_correction_set_mode(uint32_t mode);
uint32_t lens_correction_get_nbr_devices(void);
int lens_correction_get_devices(uint32_t count, int32_t *devices);
int32_t lens_correction_should_disable_stabilization(void);

/* Service client */

typedef struct lc_client lc_client;

/* Non-zero: calls block in the calling thread without iterating any main
 * context. Zero: calls complete on a private main context of the handle. */
lc_client *lens_correction_client_set_init(int use_sync_call);
void lens_correction_client_set_free(lc_client *client);

/*
 * A parameter set, as the service reports it: a status word, count values
 * and two integers. The library passes all of them through unchanged.
 */
int lens_correction_client_set_parameters(lc_client *client, uint32_t count, const double *values,
					  int32_t param_a, int32_t param_b);
/* *values is a new array of *count doubles (NULL when 0), released with
 * g_free(). */
int lens_correction_client_get_parameters(lc_client *client, uint32_t *status, uint32_t *count,
					  double **values, int32_t *param_a, int32_t *param_b);
int lens_correction_client_get_lens_correction(lc_client *client, uint32_t *status, uint32_t *count,
					       double **values, int32_t *param_a, int32_t *param_b);
int lens_correction_client_set_coefficients(lc_client *client, uint32_t count,
					    const uint32_t *numbers, const double *values);
int lens_correction_client_set_enabled(lc_client *client, int enabled);
int lens_correction_client_set_automatic(lc_client *client, int automatic);
int lens_correction_client_set_mode(lc_client *client, int mode);
/* 2 when the service does not support alignment. */
int lens_correction_client_set_alignment(lc_client *client, double alignment);
int lens_correction_client_get_alignment(lc_client *client, double *alignment);
int lens_correction_client_get_alignment_support(lc_client *client, uint32_t *support);
int lens_correction_client_set_defaults(lc_client *client);

/*
 * Called for every update signal of the service, with the lock of the
 * callback list held: it must not register or free callbacks. values
 * belongs to the library and is valid only during the call.
 */
typedef void (*lens_correction_client_updated_callback)(void *user_data, uint32_t status,
							uint32_t count, const double *values,
							int32_t param_a, int32_t param_b);

typedef struct lc_callback_node lc_callback_node;

lc_callback_node *
lens_correction_client_register_updated_callback(lens_correction_client_updated_callback callback,
						 void *user_data);
void lens_correction_client_free_updated_callback(lc_callback_node *handle);

#ifdef __cplusplus
}
#endif

#endif /* LENS_CORRECTION_H */
