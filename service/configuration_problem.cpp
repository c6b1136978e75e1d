/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "configuration_problem.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "lens_correction_programs.h"

namespace lcd {

std::string configuration_problem(void)
{
	const char *path = lc_path_config_file();
	const std::string file = std::string(path) + ": ";
	GStatBuf st;
	if (g_stat(path, &st) != 0) {
		const int err = errno;
		if (err == ENOENT)
			return file + g_strerror(err) +
			       ", and no default configuration of this camera could be put in its "
			       "place";
		return file + g_strerror(err);
	}
	if (!S_ISREG(st.st_mode))
		return file + "not a regular file";
	if (st.st_size == 0)
		return file + "the file is empty";

	g_autoptr(GKeyFile) key_file = g_key_file_new();
	g_autoptr(GError) error = nullptr;
	if (!g_key_file_load_from_file(key_file, path, G_KEY_FILE_NONE, &error))
		return file + error->message;
	/* It is a key file: the library's messages before this one say which
	 * group or key it refused. */
	return file + "a key file, but not a configuration the library accepts";
}

} /* namespace lcd */
