/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "paths.h"

#include <limits.h>
#include <string.h>

#include "core/log.h"

namespace {

constexpr char config_file[] = "/etc/lens_correction/lens_correction.conf";
constexpr char config_tmp_file[] = "/etc/lens_correction/lens_correction.conf.tmp";
constexpr char calibration_file[] = "/lib/persistent/usr/share/sensor_analysis/cfe.dat";
constexpr char defaults_dir[] = "/usr/share/lens_correctiond";

/* Each path under the root, in storage of its own: no constructor runs at
 * load, no destructor at exit, and no getter allocates (or can fail). */
struct rooted_path {
	const char *camera_path;
	char path[PATH_MAX];
};

/* The camera's own path, under the root "/". */
template <size_t N> constexpr rooted_path unrooted(const char (&camera_path)[N])
{
	static_assert(N <= PATH_MAX);
	rooted_path p{camera_path, {}};
	for (size_t i = 0; i < N; i++)
		p.path[i] = camera_path[i];
	return p;
}

constinit rooted_path paths[] = {
	unrooted(config_file),
	unrooted(config_tmp_file),
	unrooted(calibration_file),
	unrooted(defaults_dir),
};

enum path_index { config_index, config_tmp_index, calibration_index, defaults_index };

} /* namespace */

const char *lc_path_config_file(void)
{
	return paths[config_index].path;
}

const char *lc_path_config_tmp_file(void)
{
	return paths[config_tmp_index].path;
}

const char *lc_path_calibration_file(void)
{
	return paths[calibration_index].path;
}

const char *lc_path_defaults_dir(void)
{
	return paths[defaults_index].path;
}

bool lc_paths_set_root(const char *root)
{
	size_t n = root ? strlen(root) : 0;
	while (n > 0 && root[n - 1] == '/')
		n--;

	/* A root too long for a path: every path becomes "", which opens
	 * nothing, rather than the camera's own files. */
	bool fits = true;
	for (const rooted_path &p : paths)
		fits = fits && n + strlen(p.camera_path) < sizeof(p.path);
	if (!fits)
		lc_log_err_fn("the root directory is too long: %zu bytes", n);
	for (rooted_path &p : paths) {
		if (!fits) {
			p.path[0] = '\0';
			continue;
		}
		if (n > 0)
			memcpy(p.path, root, n);
		memcpy(p.path + n, p.camera_path, strlen(p.camera_path) + 1);
	}
	return fits;
}
