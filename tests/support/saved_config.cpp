/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "saved_config.h"

#include <gtest/gtest.h>

namespace lc_test {

// Loads with no key-file flags, so comments and translations are not kept; a failed load is
// recorded without ending the test, and the caller still owns the result.
GKeyFile *load_saved_config(const temp_root &root)
{
	GKeyFile *kf = g_key_file_new();
	g_autoptr(GError) error = nullptr;
	const std::string path = root.path_of(temp_root::config_file);
	if (!g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, &error))
		ADD_FAILURE() << "saved configuration does not load: " << error->message;
	return kf;
}

} /* namespace lc_test */
