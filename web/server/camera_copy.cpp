/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "camera_copy.h"

#include <math.h>
#include <syslog.h>

#include <vector>

#include "common/table_format.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "web_log.h"

namespace lcw {

namespace {

/* The library's errors while the copy is opened, for its message. */
struct opening_messages {
	// Borrowed, not owned. Null until open() has entered a new copy, and cleared by close() before
	// the copy is released; while it is null, pass_on() logs the text as it came.
	const lct::private_root *copy = nullptr;
	std::string errors;
};

// Gets each library message through the receiver that the constructor sets. The text goes through
// shown() of the current copy, if there is one, loses its trailing newlines, and is sent to
// syslog. Lower syslog priorities are the more severe ones, so the comparison collects warnings
// and worse, joined by "; ".
void pass_on(int priority, const char *message, void *data)
{
	auto *m = static_cast<opening_messages *>(data);
	std::string text = m->copy ? m->copy->shown(message) : message;
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	if (priority <= LOG_WARNING)
		m->errors += (m->errors.empty() ? "" : "; ") + text;
	syslog(priority, "%s", text.c_str());
}

// At file scope because the library holds one receiver and one data pointer; the constructor hands
// out this address and open() and close() change what it holds.
opening_messages messages;

} /* namespace */

camera_copy::camera_copy(camera_setup setup) : setup_(std::move(setup))
{
	lc_log_set_receiver(pass_on, &messages);
}

// The receiver is removed last, so that what the library logs while it is freed still reaches
// pass_on().
camera_copy::~camera_copy()
{
	close();
	lc_log_set_receiver(nullptr, nullptr);
}

// Does nothing harmful on a copy that never opened or is closed already: open_ is true only after
// lens_correction_init() has succeeded, so the library is freed once for each init.
void camera_copy::close()
{
	if (open_)
		lens_correction_free();
	open_ = false;
	// Cleared before the reset, as a message arriving later would otherwise go through a dangling
	// pointer. The reset drops only this object's share: a view that holds the copy keeps it
	// alive.
	messages.copy = nullptr;
	copy_.reset();
}

bool camera_copy::open(std::string &error)
{
	close();
	/* The copy is taken from the camera's root (or the demo's). */
	lc_paths_set_root(setup_.root.empty() ? nullptr : setup_.root.c_str());
	const std::string config = lc_path_config_file();
	copy_ = std::make_shared<lct::private_root>("lens-correction-web");
	if (!copy_->enter(error))
		return false;
	// Set before the init, whose messages are the ones wanted in the error; errors of an earlier
	// open are dropped here.
	messages.copy = copy_.get();
	messages.errors.clear();
	if (lens_correction_init() != 0) {
		error = "the library refuses the configuration " + config +
			(messages.errors.empty() ? "" : " (" + messages.errors + ")");
		return false;
	}
	// Set before the size check, so that the close() on refusal also frees the library.
	open_ = true;
	const lc_held_state held = lc_get_held_state();
	const int32_t f = held.math_frac_bits;
	// The largest side that still fits in 31 bits beside f fraction bits. With f = 20 it is 2^11 -
	// 1 = 2047, so 1920x1080 passes; with f = 21 it is 1023 and the same size is refused. An f
	// outside 0 to 30 would make the shift invalid and gives 0, which refuses every size but 0x0.
	const int64_t limit = f >= 0 && f < 31 ? (int64_t{1} << (31 - f)) - 1 : 0;
	const uint32_t larger = std::max(setup_.width, setup_.height);
	if (larger > limit) {
		error = "the image size " + std::to_string(setup_.width) + "x" +
			std::to_string(setup_.height) + " is too large for MathFracBits " +
			std::to_string(f) + ": at most " + std::to_string(limit) + " pixels a side";
		close();
		return false;
	}
	lens_correction_init_table(setup_.width, setup_.height);
	/* The automatic coefficients as the service starts them. */
	lc_settings_seed_automatic();
	count_ = lens_correction_get_number_coefficients();
	return true;
}

// Puts the service's values into the library's state, where view() then reads and computes. The
// change points into indices and live.manual, so both must outlive the calls.
void camera_copy::apply(const live_values &live)
{
	// The service may report more or fewer coefficients than the copy has; only those both know
	// are set.
	const uint32_t n = std::min<uint32_t>(count_, static_cast<uint32_t>(live.manual.size()));
	std::vector<uint32_t> indices(n);
	for (uint32_t i = 0; i < n; i++)
		indices[i] = i;
	lc_settings_change change;
	change.count = n;
	change.indices = indices.data();
	change.values = live.manual.data();
	/* A mode beyond 2 in a hand-edited file is the copy's already. */
	change.set_mode = live.mode <= 2;
	change.mode = live.mode;
	// A NaN fails both comparisons and so leaves the alignment alone.
	change.set_alignment =
		live.alignment_supported && live.alignment >= 0 && live.alignment <= 1;
	change.alignment = live.alignment;
	// On -2 the change is tried once more without the alignment, so that the mode and the
	// coefficients can still go in.
	if (lc_settings_apply(change) == -2) {
		change.set_alignment = false;
		lc_settings_apply(change);
	}
	if (!live.automatic_values.empty()) {
		const uint32_t a = std::min<uint32_t>(
			count_, static_cast<uint32_t>(live.automatic_values.size()));
		/* The setter skips read-only coefficients, which keep their default. */
		lens_correction_set_auto_coefficients(a, indices.data(),
						      live.automatic_values.data());
	}
	// The signs are tested before the casts to unsigned. The axis must be a pixel of the image: at
	// width 1920, 1919 is taken and 1920 is not.
	if (live.axis_known && live.axis_x >= 0 && live.axis_y >= 0 &&
	    static_cast<uint32_t>(live.axis_x) < setup_.width &&
	    static_cast<uint32_t>(live.axis_y) < setup_.height) {
		int32_t x = 0;
		int32_t y = 0;
		lens_correction_get_optical_axis(&x, &y);
		if (x != live.axis_x || y != live.axis_y)
			lc_set_axis_for_run(live.axis_x, live.axis_y);
	}
}

std::shared_ptr<camera_view> camera_copy::view(const live_values &live)
{
	if (!open_)
		return nullptr;
	if (live.reachable)
		apply(live);

	auto v = std::make_shared<camera_view>();
	// Shares ownership, so the files outlast a later close() for as long as the view is held.
	v->copy = copy_;
	v->width = setup_.width;
	v->height = setup_.height;
	const lc_held_state held = lc_get_held_state();
	v->math_frac_bits = held.math_frac_bits;
	v->hw_frac_bits = held.hw_frac_bits;
	v->axis_read_only = held.axis_read_only;
	lens_correction_get_optical_axis(&v->axis_x, &v->axis_y);

	const uint32_t n = count_;
	std::vector<lens_correction_coefficient_control_data> control(n);
	std::vector<double> manual(n);
	v->automatic.assign(n, 0.0);
	if (n > 0) {
		lens_correction_get_coefficient_control_data(control.data(), n);
		lens_correction_get_coefficients(n, nullptr, manual.data());
		lens_correction_get_auto_coefficients(n, nullptr, v->automatic.data());
	}
	for (const lens_correction_coefficient_control_data &c : control)
		v->control.push_back({c.min_value, c.max_value, c.resolution, c.default_value,
				      c.read_only != 0});

	v->live = live;
	if (!live.reachable) {
		/* What the service would start with: the configuration's values. */
		v->live.mode = static_cast<uint32_t>(lens_correction_get_mode());
		v->live.enabled = v->live.mode != 0;
		v->live.automatic = v->live.mode == 2;
		v->live.manual = manual;
		v->live.automatic_values = v->automatic;
		v->live.axis_known = true;
		v->live.axis_x = v->axis_x;
		v->live.axis_y = v->axis_y;
		uint32_t support = 0;
		lens_correction_get_alignment_support(&support);
		v->live.alignment_supported = support != 0;
		lens_correction_get_alignment(&v->live.alignment);
	}

	v->lens_fov_h = setup_.lens_fov_h;
	v->lens_fov_v = setup_.lens_fov_v;
	/* The library has no corrected field of view for mode 1 (it says so
	 * in the log each time it is asked). */
	const int32_t mode = lens_correction_get_mode();
	if (mode == 0 || mode == 2) {
		// NaN marks a value the library has not filled in; both must be numbers for the view to
		// have a corrected field of view.
		v->fov_h = NAN;
		v->fov_v = NAN;
		lens_correction_calculate_lens_corrected_fov(setup_.lens_fov_h, setup_.lens_fov_v,
							     &v->fov_h, &v->fov_v);
		v->has_corrected_fov = !isnan(v->fov_h) && !isnan(v->fov_v);
	}
	// The crop factor takes exactly four coefficients; those the configuration lacks count as 0,
	// so two coefficients a and b give a, b, 0, 0.
	double c[4] = {0, 0, 0, 0};
	for (uint32_t i = 0; i < n && i < 4; i++)
		c[i] = v->automatic[i];
	v->crop_factor = lens_correction_calculate_crop_factor(c[0], c[1], c[2], c[3]);

	v->cols = lct::table_points(setup_.width);
	v->rows = lct::table_points(setup_.height);
	// Widening the first factor makes the whole product a size_t, not a 32-bit one.
	v->table.assign(size_t{v->cols} * v->rows * lct::table_entry_size, 0);
	// When the table fails the view is still returned, with an empty grid and has_edges false.
	if (lens_correction_calculate_transformation_table(v->table.data(), &v->top, &v->bottom,
							   &v->left, &v->right) == 0) {
		v->has_edges = mode == 2;
		v->grid = lct::decode_table(v->table.data(), v->cols, v->rows, v->hw_frac_bits);
	}
	return v;
}

} /* namespace lcw */
