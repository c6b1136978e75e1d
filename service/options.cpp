/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "options.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "image_size.h"

namespace lcd {

namespace {

// A null `text` means the option was not given: `out` is left alone, so the default already in
// service_options stands. Otherwise the text has to be a bare decimal number in range; "1920px",
// "-5" and an empty string are all refused with a message.
bool parse_side(const char *option, const char *text, uint32_t &out)
{
	if (!text)
		return true;
	guint64 v = 0;
	if (!g_ascii_string_to_unsigned(text, 10, 1, max_image_side, &v, nullptr)) {
		g_printerr("lens-correctiond: %s: '%s' is not a whole number from 1 to %llu\n",
			   option, text, static_cast<unsigned long long>(max_image_side));
		return false;
	}
	out = static_cast<uint32_t>(v);
	return true;
}

} /* namespace */

bool parse_options(int argc, char **argv, service_options &options)
{
	g_autofree char *address = nullptr;
	g_autofree char *root = nullptr;
	g_autofree char *width = nullptr;
	g_autofree char *height = nullptr;
	// Width and height are taken as text, so that parse_side does the range check and words the
	// message. The empty entry ends the list.
	const GOptionEntry entries[] = {
		{"address", 0, 0, G_OPTION_ARG_STRING, &address,
		 "Use the bus at ADDR as the system bus", "ADDR"},
		{"root", 0, 0, G_OPTION_ARG_FILENAME, &root,
		 "The camera's directories are below DIR (default /)", "DIR"},
		{"width", 0, 0, G_OPTION_ARG_STRING, &width, "Image width (default 1920)",
		 "PIXELS"},
		{"height", 0, 0, G_OPTION_ARG_STRING, &height, "Image height (default 1080)",
		 "PIXELS"},
		{},
	};

	g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
	g_option_context_set_summary(context, "The camera's lens-correction service on D-Bus.");
	g_option_context_add_main_entries(context, entries, nullptr);
	g_autoptr(GError) error = nullptr;
	if (!g_option_context_parse(context, &argc, &argv, &error)) {
		g_printerr("lens-correctiond: %s\n", error->message);
		return false;
	}
	// Parsing removes the options it understood from argv, so anything left after argv[0] is a
	// stray word.
	if (argc > 1) {
		g_printerr("lens-correctiond: unexpected argument '%s'\n", argv[1]);
		return false;
	}
	// An empty address must be refused here, because "" in service_options stands for the system
	// bus.
	if (address && !*address) {
		g_printerr("lens-correctiond: --address: empty address\n");
		return false;
	}
	if (!parse_side("--width", width, options.width) ||
	    !parse_side("--height", height, options.height))
		return false;
	/* The service runs on this root or not at all. */
	GStatBuf st;
	if (root && g_stat(root, &st) != 0) {
		g_printerr("lens-correctiond: --root: '%s': %s\n", root, g_strerror(errno));
		return false;
	}
	// `st` is filled only when a root was given, hence the repeated test of `root`.
	if (root && !S_ISDIR(st.st_mode)) {
		g_printerr("lens-correctiond: --root: '%s' is not a directory\n", root);
		return false;
	}
	options.address = address ? address : "";
	options.root = root ? root : "";
	return true;
}

} /* namespace lcd */
