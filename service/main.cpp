/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correctiond: the camera's lens-correction service. It owns the
 * lens correction (the library's local family) and offers it on the system
 * bus as "com.tovo.LensCorrection".
 *
 * Exit status: 0 after SIGTERM or SIGINT; 1 when the configuration cannot
 * be read, or the bus or the name cannot be had or is lost; 2 for a
 * command line that is not understood.
 */
#include <glib.h>

#include "automatic_coefficients.h"
#include "bus.h"
#include "configuration_problem.h"
#include "image_size.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "options.h"
#include "service_log.h"

using namespace lcd;

namespace {

uint32_t image_width;
uint32_t image_height;

bool start_library(void)
{
	if (lens_correction_init() != 0) {
		service_log(LOG_ERR, "cannot read the lens-correction configuration %s",
			    configuration_problem().c_str());
		return false;
	}
	const std::string size_problem = image_size_problem(image_width, image_height);
	if (!size_problem.empty()) {
		service_log(LOG_ERR, "%s", size_problem.c_str());
		return false;
	}
	lens_correction_init_table(image_width, image_height);
	seed_automatic_coefficients();
	return true;
}

} /* namespace */

int main(int argc, char **argv)
{
	service_options options;
	if (!parse_options(argc, argv, options))
		return 2;

	service_log_open();
	/* Before any bus connection: the library's own queries of the
	 * camera's other services go to the same bus. */
	if (!options.address.empty())
		g_setenv("DBUS_SYSTEM_BUS_ADDRESS", options.address.c_str(), TRUE);
	if (!options.root.empty())
		lc_paths_set_root(options.root.c_str());

	image_width = options.width;
	image_height = options.height;

	const int status = serve_on_system_bus(start_library);

	lens_correction_free();
	service_log_close();
	return status;
}
