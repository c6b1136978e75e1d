/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The configuration key file, the calibration file and the provisioning of
 * a default configuration, on the paths of core/paths.h.
 */

/* Loads the configuration file (provisioning it first when missing) and
 * reads every group into the library state. 0, or -1. */
int read_configuration(void);
/* Puts the changeable values into the key file and saves it whole. */
int write_configuration_file(void);
/* Reads the optical axis, or its offsets, from the calibration file. */
int read_optical_axis_cfe(void);

/* Copies the default configuration of this camera's hardware ID into
 * place. 0 when the configuration file now exists. */
int provision_default_configuration(void);
/* Hardware ID from the device-info service; g_free() it. Null on failure. */
char *get_hwid(void);
/* Whether the default file `name` is meant for the hardware ID `hwid`;
 * names that carry no ID are skipped, some with a message. */
bool default_matches(const char *name, const char *hwid);
