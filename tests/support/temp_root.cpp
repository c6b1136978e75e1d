/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "temp_root.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/paths.h"

namespace lc_test {

namespace {

// Builds a temporary directory tree in place of the camera's file system and points the library's
// paths at it while the object lives. The methods take camera paths and map them through
// path_of(). Failures to create, write or read throw, while removal and listing pass over errors.
void make_dirs(const std::string &path)
{
	if (g_mkdir_with_parents(path.c_str(), 0755) != 0)
		throw std::runtime_error("cannot create " + path);
}

} /* namespace */

void remove_tree(const std::string &path)
{
	/* Symbolic links are removed, not followed. */
	std::error_code ignored;
	// The error_code overload reports failures without throwing, which matters because the
	// destructor calls this.
	std::filesystem::remove_all(path, ignored);
}

temp_root::temp_root()
{
	g_autofree char *dir = g_dir_make_tmp("lc-root-XXXXXX", nullptr);
	if (!dir)
		throw std::runtime_error("cannot create a temporary root");
	root_ = dir;
	make_dirs(path_of(config_dir));
	make_dirs(path_of("/lib/persistent/usr/share/sensor_analysis"));
	make_dirs(path_of(defaults_dir));
	lc_paths_set_root(root_.c_str());
}

temp_root::~temp_root()
{
	// This passes null, not the previous root, so the lifetimes of two objects must not overlap.
	lc_paths_set_root(nullptr);
	remove_tree(root_);
}

std::string temp_root::path_of(std::string_view camera_path) const
{
	// Plain concatenation: camera_path needs its leading slash, or the result names a sibling of
	// the root.
	return root_ + std::string(camera_path);
}

void temp_root::write(std::string_view camera_path, std::string_view content) const
{
	g_autoptr(GError) error = nullptr;
	// The explicit size lets content hold NUL bytes and need no terminator. The parent directory
	// must already exist.
	if (!g_file_set_contents(path_of(camera_path).c_str(), content.data(),
				 static_cast<gssize>(content.size()), &error))
		throw std::runtime_error(error->message);
}

std::string temp_root::read(std::string_view camera_path) const
{
	g_autofree char *content = nullptr;
	gsize length = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(path_of(camera_path).c_str(), &content, &length, &error))
		throw std::runtime_error(error->message);
	return std::string(content, length);
}

bool temp_root::exists(std::string_view camera_path) const
{
	return g_file_test(path_of(camera_path).c_str(), G_FILE_TEST_EXISTS);
}

void temp_root::remove(std::string_view camera_path) const
{
	g_unlink(path_of(camera_path).c_str());
}

std::vector<std::string> temp_root::list(std::string_view camera_dir) const
{
	std::vector<std::string> names;
	g_autoptr(GDir) dir = g_dir_open(path_of(camera_dir).c_str(), 0, nullptr);
	// A directory that does not open ends the loop at once and gives an empty list.
	while (const char *name = dir ? g_dir_read_name(dir) : nullptr)
		names.emplace_back(name);
	// Directory order is unspecified, so sorting lets tests compare whole lists.
	std::sort(names.begin(), names.end());
	return names;
}

} /* namespace lc_test */
