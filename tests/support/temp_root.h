/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lc_test {

/*
 * A fresh temporary directory that stands in for "/": the library's fixed
 * directories (/etc/lens_correction, the calibration directory, the
 * defaults directory) are created under it, and the library's paths point
 * into it while the object lives. Removed again with everything in it.
 */
class temp_root {
public:
	temp_root();
	~temp_root();
	temp_root(const temp_root &) = delete;
	temp_root &operator=(const temp_root &) = delete;

	const std::string &path() const { return root_; }
	/* The camera path, e.g. "/etc/lens_correction/lens_correction.conf",
	 * under this root. */
	std::string path_of(std::string_view camera_path) const;

	void write(std::string_view camera_path, std::string_view content) const;
	std::string read(std::string_view camera_path) const;
	bool exists(std::string_view camera_path) const;
	void remove(std::string_view camera_path) const;
	/* The names in a camera directory under this root, sorted. */
	std::vector<std::string> list(std::string_view camera_dir) const;

	static constexpr const char config_file[] = "/etc/lens_correction/lens_correction.conf";
	static constexpr const char config_tmp_file[] =
		"/etc/lens_correction/lens_correction.conf.tmp";
	static constexpr const char config_dir[] = "/etc/lens_correction";
	static constexpr const char calibration_file[] =
		"/lib/persistent/usr/share/sensor_analysis/cfe.dat";
	static constexpr const char defaults_dir[] = "/usr/share/lens_correctiond";

private:
	std::string root_;
};

/* Removes a directory tree; no error when it does not exist. */
void remove_tree(const std::string &path);

} /* namespace lc_test */
