/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The camera's fixed paths. Tests and the tools place them under another
 * root directory with lc_paths_set_root(); the shipped library never calls
 * it, so on the camera the root is "/". The root setting and the paths the
 * programs name are declared with the programs' calls.
 */
#include "programs/lens_correction_programs.h"

const char *lc_path_config_tmp_file(void); /* /etc/lens_correction/lens_correction.conf.tmp */
