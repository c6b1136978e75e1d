/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "api_fixture.h"

#include <glib/gstdio.h>
#include <stdlib.h>

#include <stdexcept>

#include "lens_correction.h"
#include "saved_config.h"
#include "syslog_capture.h"

namespace lc_test {

namespace {

// g_ascii_dtostr writes a dot as the decimal separator whatever the locale, with enough digits to
// read back the same double. Tests can therefore compare limits such as 0.01 for exact equality
// with the fixture's own values.
std::string format_double(double v)
{
	char buffer[G_ASCII_DTOSTR_BUF_SIZE];
	return g_ascii_dtostr(buffer, sizeof(buffer), v);
}

} /* namespace */

// Writes the groups in a fixed order from the fields of c. Two groups depend on the input:
// [Alignment] appears only with alignment_group set, and [Camera] only when devices is not empty.
// Keys count from 1 while the arrays count from 0, so coefficients[2] becomes c3 and devices[0]
// becomes dev1.
std::string config_text(const fixture_config &c)
{
	std::string t = "# lens correction of the test camera\n"
			"[Fixmath]\nMathFracBits=" +
			std::to_string(c.math_frac_bits) + "\nHWFracBits=10\n\n";
	t += "[Coefficients]\nNbrCoeffs=4\n";
	for (int i = 0; i < 4; i++)
		t += "c" + std::to_string(i + 1) + "=" + format_double(c.coefficients[i]) + "\n";
	t += "\n[Control]\nMode=" + std::to_string(c.mode) +
	     "\nDisableImageStabilization=" + std::to_string(c.disable_image_stabilization) +
	     "\n\n";
	for (int i = 0; i < 4; i++) {
		const coefficient_limits &l = c.limits[i];
		t += "[CoefficientControlData.c" + std::to_string(i + 1) + "]\n";
		t += std::string("ReadOnly=") + (l.read_only ? "true" : "false") + "\n";
		t += "DefaultValue=" + format_double(l.default_value) + "\n";
		t += "Max=" + format_double(l.max_value) + "\n";
		t += "Min=" + format_double(l.min_value) + "\n";
		t += "Resolution=" + format_double(l.resolution) + "\n\n";
	}
	if (c.alignment_group)
		t += "[Alignment]\nCropFactor=" + format_double(c.crop_factor) +
		     "\nAlignmentSupport=true\n\n";
	t += "[OpticalAxis]\nx=" + std::to_string(c.axis[0]) + "\ny=" + std::to_string(c.axis[1]) +
	     "\nr=" + std::to_string(c.axis[2]) +
	     "\nReadOnly=" + (c.axis_read_only ? "true" : "false") +
	     "\nCfeValuesAreOffsets=" + std::to_string(c.cfe_values_are_offsets) +
	     "\nx_offset=" + std::to_string(c.offsets[0]) +
	     "\ny_offset=" + std::to_string(c.offsets[1]) +
	     "\nr_offset=" + std::to_string(c.offsets[2]) +
	     "\nWriteOnlyFromSensorAnalysis=" + std::to_string(c.write_only_from_sensor_analysis) +
	     "\n\n";
	if (!c.devices.empty()) {
		t += "[Camera]\nNbrDevices=" + std::to_string(c.devices.size()) + "\n";
		for (size_t i = 0; i < c.devices.size(); i++)
			t += "dev" + std::to_string(i + 1) + "=" + std::to_string(c.devices[i]) +
			     "\n";
	}
	return t;
}

// The order matters: the bus address and the configuration file have to be in place before
// lens_correction_init, and the file is marked only after the table call. The ASSERT inside
// returns from this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
// as well.
void api_test::start(const fixture_config &config, uint32_t width, uint32_t height,
		     std::optional<std::string> camera_block_type)
{
	if (camera_block_type) {
		bus = std::make_unique<test_bus>();
		const std::string type = *camera_block_type;
		// The handler captures the type by value because the service is a member and goes on
		// answering after start has returned. Each call gets the same reply, a string wrapped in a
		// variant.
		image_control = std::make_unique<test_service>(
			bus->address(), "com.tovo.ImageControl",
			[type](const test_call &, GVariant *) {
				return test_reply::value(
					g_variant_new("(v)", g_variant_new_string(type.c_str())));
			});
	} else {
		/* No bus at all: the camera block query fails at once. */
		const std::string address = "unix:path=" + root.path() + "/no-bus";
		setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
	}

	root.write(temp_root::config_file, config_text(config));
	ASSERT_EQ(lens_correction_init(), 0) << logs_dump();
	lens_correction_init_table(width, height);
	// Marking and clearing come last, so that file_written() and logs() report only what the test
	// itself causes.
	mark_file();
	logs_clear();
}

void api_test::TearDown()
{
	lens_correction_free();
}

// The added line is a key file comment, so the settings in the file stay as they were. It makes
// the text recognisable even when a later save writes the same values again.
void api_test::mark_file()
{
	marked = root.read(temp_root::config_file) + "# not saved since\n";
	root.write(temp_root::config_file, marked);
}

bool api_test::file_written() const
{
	return root.read(temp_root::config_file) != marked;
}

std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> api_test::saved() const
{
	return {load_saved_config(root), g_key_file_free};
}

void api_test::break_config_dir() const
{
	remove_tree(root.path_of(temp_root::config_dir));
	root.write(temp_root::config_dir, "not a directory\n");
}

// On an error GLib returns 0 and the failure recorded here is not fatal, so the caller carries on
// with that 0.
double saved_double(GKeyFile *file, const char *group, const char *key)
{
	g_autoptr(GError) error = nullptr;
	const double v = g_key_file_get_double(file, group, key, &error);
	if (error)
		ADD_FAILURE() << group << "/" << key << ": " << error->message;
	return v;
}

int saved_integer(GKeyFile *file, const char *group, const char *key)
{
	g_autoptr(GError) error = nullptr;
	const int v = g_key_file_get_integer(file, group, key, &error);
	if (error)
		ADD_FAILURE() << group << "/" << key << ": " << error->message;
	return v;
}

} /* namespace lc_test */
