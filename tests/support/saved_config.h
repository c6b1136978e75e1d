/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "temp_root.h"

namespace lc_test {

/*
 * The configuration file under root, read back with GLib's own key-file
 * reader: a new key file that the caller frees. A file that does not load
 * fails the test, and the key file is then empty.
 */
inline GKeyFile *load_saved_config(const temp_root &root)
{
	GKeyFile *kf = g_key_file_new();
	g_autoptr(GError) error = nullptr;
	const std::string path = root.path_of(temp_root::config_file);
	if (!g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, &error))
		ADD_FAILURE() << "saved configuration does not load: " << error->message;
	return kf;
}

} /* namespace lc_test */
