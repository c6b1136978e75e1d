/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "paths.h"

#include <string>

namespace {

constexpr const char config_file[] = "/etc/lens_correction/lens_correction.conf";
constexpr const char config_tmp_file[] = "/etc/lens_correction/lens_correction.conf.tmp";
constexpr const char calibration_file[] = "/lib/persistent/usr/share/sensor_analysis/cfe.dat";
constexpr const char defaults_dir[] = "/usr/share/lens_correctiond";

struct rooted_paths {
	std::string config_file = ::config_file;
	std::string config_tmp_file = ::config_tmp_file;
	std::string calibration_file = ::calibration_file;
	std::string defaults_dir = ::defaults_dir;
};

rooted_paths &paths()
{
	static rooted_paths p;
	return p;
}

} /* namespace */

const char *lc_path_config_file(void)
{
	return paths().config_file.c_str();
}

const char *lc_path_config_tmp_file(void)
{
	return paths().config_tmp_file.c_str();
}

const char *lc_path_calibration_file(void)
{
	return paths().calibration_file.c_str();
}

const char *lc_path_defaults_dir(void)
{
	return paths().defaults_dir.c_str();
}

void lc_paths_set_root(const char *root)
{
	std::string r = root ? root : "";
	while (!r.empty() && r.back() == '/')
		r.pop_back();

	rooted_paths &p = paths();
	p.config_file = r + config_file;
	p.config_tmp_file = r + config_tmp_file;
	p.calibration_file = r + calibration_file;
	p.defaults_dir = r + defaults_dir;
}
