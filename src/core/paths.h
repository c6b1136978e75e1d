/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The camera's fixed paths. Tests and the tools place them under another
 * root directory with lc_paths_set_root(); the shipped library never calls
 * it, so on the camera the root is "/".
 */
const char *lc_path_config_file(void);	    /* /etc/lens_correction/lens_correction.conf */
const char *lc_path_config_tmp_file(void);  /* /etc/lens_correction/lens_correction.conf.tmp */
const char *lc_path_calibration_file(void); /* /lib/persistent/usr/share/sensor_analysis/cfe.dat */
const char *lc_path_defaults_dir(void);	    /* /usr/share/lens_correctiond */

/* root: a directory, or null or "" or "/" for the real paths. False, with
 * every path "" (which opens nothing), when a path under root would not
 * fit PATH_MAX. */
bool lc_paths_set_root(const char *root);
