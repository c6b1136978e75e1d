/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/private_root.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "lens_correction_programs.h"

namespace lct {

namespace {

constexpr char config_suffix[] = "/etc/lens_correction/lens_correction.conf";

/* The library reads only whether the calibration file holds its 12 bytes
 * and what they are, so a longer file is copied in part. */
constexpr gsize calibration_copy_limit = 4096;

bool write_copy(const std::string &path, const std::string &content, std::string &why)
{
	g_autofree char *dir = g_path_get_dirname(path.c_str());
	g_autoptr(GError) error = nullptr;
	if (g_mkdir_with_parents(dir, 0755) == 0 &&
	    g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()),
				&error))
		return true;
	why = "cannot make a private copy of the camera's files in " + std::string(dir) +
	      (error ? std::string(": ") + error->message : "");
	return false;
}

/*
 * Copies up to limit bytes of from into to when from exists, as the
 * library reads it: a regular file (a link to one is followed), never
 * more than it reads. A failure to read it fails the copy.
 */
bool copy_file(const std::string &from, const std::string &to, gsize limit, std::string &why)
{
	struct stat st;
	if (stat(from.c_str(), &st) != 0)
		return true;
	gsize length = 0;
	bool more = false;
	g_autoptr(GError) error = nullptr;
	g_autofree char *content =
		lc_read_regular_file(from.c_str(), limit, &length, &more, &error);
	if (!content) {
		why = "cannot read " + from + ": " + error->message;
		return false;
	}
	return write_copy(to, std::string(content, length), why);
}

/* The regular files of the defaults directory, in the order the directory
 * lists them: provisioning takes the first that matches the camera. */
bool copy_defaults(const std::string &from, const std::string &to, std::string &why)
{
	g_autoptr(GDir) dir = g_dir_open(from.c_str(), 0, nullptr);
	if (!dir)
		return true;
	g_mkdir_with_parents(to.c_str(), 0755);
	while (const char *name = g_dir_read_name(dir)) {
		const std::string path = from + "/" + name;
		struct stat st;
		if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
		    !copy_file(path, to + "/" + name, lc_max_config_file_bytes, why))
			return false;
	}
	return true;
}

} /* namespace */

void remove_tree(const std::string &dir)
{
	std::error_code ignored;
	if (!dir.empty())
		std::filesystem::remove_all(dir, ignored);
}

private_root::~private_root()
{
	remove_tree(dir_);
}

bool private_root::enter(std::string &why)
{
	const std::string config = lc_path_config_file();
	original_root_ = config.substr(0, config.size() - strlen(config_suffix));
	const std::string calibration = lc_path_calibration_file();
	const std::string defaults = lc_path_defaults_dir();

	g_autoptr(GError) error = nullptr;
	const std::string tmpl = program_ + "-XXXXXX";
	g_autofree char *dir = g_dir_make_tmp(tmpl.c_str(), &error);
	if (!dir) {
		why = std::string("cannot make a temporary directory: ") + error->message;
		return false;
	}
	dir_ = dir;
	lc_paths_set_root(dir);

	const bool has_config = g_file_test(config.c_str(), G_FILE_TEST_EXISTS);
	/* The caller has refused a larger configuration already. */
	if ((has_config &&
	     !copy_file(config, lc_path_config_file(), lc_max_config_file_bytes, why)) ||
	    !copy_file(calibration, lc_path_calibration_file(), calibration_copy_limit, why) ||
	    (!has_config && !copy_defaults(defaults, lc_path_defaults_dir(), why)))
		return false;
	/* The library saves and provisions into these. */
	g_autofree char *config_dir = g_path_get_dirname(lc_path_config_file());
	g_mkdir_with_parents(config_dir, 0755);
	return true;
}

std::string private_root::shown(std::string text) const
{
	if (dir_.empty())
		return text;
	for (size_t at = text.find(dir_); at != std::string::npos;
	     at = text.find(dir_, at + original_root_.size()))
		text.replace(at, dir_.size(), original_root_);
	return text;
}

} /* namespace lct */
