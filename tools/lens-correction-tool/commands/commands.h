/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

namespace lct {

/*
 * The subcommands. Each takes the arguments after its name, prints its
 * own --help, and returns the exit status; failures are thrown as
 * tool_error.
 */
int run_table(const std::vector<std::string> &args);
int run_point(const std::vector<std::string> &args);
int run_fov(const std::vector<std::string> &args);
int run_crop_factor(const std::vector<std::string> &args);
int run_get(const std::vector<std::string> &args);
int run_set(const std::vector<std::string> &args);
int run_check(const std::vector<std::string> &args);
int run_preview(const std::vector<std::string> &args);
int run_monitor(const std::vector<std::string> &args);
/* Built with OpenCV only (LC_TOOL_CALIBRATION). */
int run_calibrate(const std::vector<std::string> &args);
int run_import_opencv(const std::vector<std::string> &args);

} /* namespace lct */
