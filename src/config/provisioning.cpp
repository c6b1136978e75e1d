/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * A camera without a saved configuration gets the default of its hardware
 * ID: the first regular file of the defaults directory whose name carries
 * that ID, copied into place through a temporary file.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "config/config.h"
#include "core/log.h"
#include "core/paths.h"

namespace {

struct dir_closer {
	void operator()(DIR *d) const { closedir(d); }
};

} /* namespace */

/* Whether the default file `name` is meant for the hardware ID `hwid`;
 * names that carry no ID are skipped, some with a message. */
bool default_matches(const char *name, const char *hwid)
{
	g_auto(GStrv) dashed = g_strsplit(name, "-", -1);
	const guint pieces = g_strv_length(dashed);
	if (pieces < 2)
		return false;

	/* major.ext, or major.minor.rest */
	g_auto(GStrv) file_id = g_strsplit(dashed[pieces - 1], ".", 3);
	const guint file_pieces = g_strv_length(file_id);
	if (file_pieces != 2 && file_pieces != 3) {
		lc_log_err("Unknown hwid format in file name: %s", name);
		return false;
	}
	const char *file_major = file_id[0];
	const char *file_minor = file_pieces == 3 ? file_id[1] : nullptr;

	g_auto(GStrv) hw_id = g_strsplit(hwid, ".", 2);
	const guint hw_pieces = g_strv_length(hw_id);
	if (hw_pieces != 1 && hw_pieces != 2) {
		lc_log_err("Unknown format on provided hwid: %s", hwid);
		return false;
	}
	const char *hw_major = hw_id[0];
	const char *hw_minor = hw_pieces == 2 ? hw_id[1] : nullptr;

	if (strcmp(file_major, hw_major) != 0)
		return false;
	if (!file_minor)
		return true;
	return hw_minor && strcmp(file_minor, hw_minor) == 0;
}

namespace {

/* Copies source over the temporary file, flushes it and renames it into
 * place. True when the configuration file exists afterwards. */
bool install_default(const char *source)
{
	const char *dest = lc_path_config_file();
	const char *tmp = lc_path_config_tmp_file();

	g_autoptr(GFile) from = g_file_new_for_path(source);
	g_autoptr(GFile) to = g_file_new_for_path(tmp);
	g_autoptr(GError) error = nullptr;
	if (!g_file_copy(from, to, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, &error)) {
		lc_log_err("Unable to copy %s to %s, %s", source, dest, error->message);
		return false;
	}

	const int fd = open(tmp, O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		fsync(fd);
		close(fd);
	}
	if (rename(tmp, dest) != 0) {
		lc_log_warning("Couldn't move to dest_file correctly");
		return false;
	}
	return g_file_test(dest, G_FILE_TEST_EXISTS);
}

} /* namespace */

int provision_default_configuration(void)
{
	const char *dir_path = lc_path_defaults_dir();

	std::unique_ptr<DIR, dir_closer> dir(opendir(dir_path));
	if (!dir) {
		lc_log_err("Unable to open dir %s", dir_path);
		lc_log_err("Failed to determine configuration file");
		return -1;
	}

	g_autofree char *hwid = get_hwid();
	if (!hwid) {
		lc_log_err("Failed to determine HWID");
		lc_log_err_fn("without a hardware ID no default of '%s' is chosen for '%s'",
			      dir_path, lc_path_config_file());
		lc_log_err("Failed to determine configuration file");
		return -1;
	}

	const struct dirent *entry = nullptr;
	while ((entry = readdir(dir.get())) != nullptr) {
		/* "." and ".." are directories: skipped here too. */
		if (entry->d_type != DT_REG)
			continue;
		if (default_matches(entry->d_name, hwid))
			break;
	}
	if (!entry) {
		lc_log_err("Failed to determine configuration file");
		return -1;
	}

	g_autofree char *source = g_strdup_printf("%s/%s", dir_path, entry->d_name);
	const bool provisioned = install_default(source);
	lc_log_info("No saved config, using default: %s", entry->d_name);

	if (!provisioned) {
		lc_log_err("Failed to determine configuration file");
		return -1;
	}
	return 0;
}
