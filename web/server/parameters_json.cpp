/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "parameters_json.h"

#include "common/text_output.h"

namespace lcw {

std::string coefficient_name(size_t index)
{
	return "c" + std::to_string(index + 1);
}

// Everything comes from v, with no call to the service. The writer is driven in strict order: each
// key is followed by exactly one value, object or array, and each begin needs its end.
std::string parameters_json(const camera_view &v)
{
	const live_values &l = v.live;
	lct::json_writer j;
	j.begin_object();
	j.key("generation").value(static_cast<int64_t>(v.generation));
	j.key("service").begin_object().key("reachable").value(l.reachable).end_object();
	j.key("mode").value(l.mode).key("enabled").value(l.enabled);
	j.key("automatic_mode").value(l.automatic);

	// The three groups below name their coefficients through coefficient_name, so a "c2" here is
	// the "c2" of "automatic" and the entry of "coefficients" whose key is "c2".
	j.key("manual").begin_object();
	for (size_t i = 0; i < l.manual.size(); i++)
		j.key(coefficient_name(i)).value(l.manual[i]);
	j.end_object();
	j.key("automatic").begin_object();
	for (size_t i = 0; i < v.automatic.size(); i++)
		j.key(coefficient_name(i)).value(v.automatic[i]);
	j.end_object();
	j.key("coefficients").begin_array();
	for (size_t i = 0; i < v.control.size(); i++) {
		const coefficient_control &c = v.control[i];
		j.begin_object().key("key").value(coefficient_name(i));
		j.key("min").value(c.min).key("max").value(c.max);
		j.key("resolution").value(c.resolution).key("default").value(c.default_value);
		j.key("read_only").value(c.read_only).end_object();
	}
	j.end_array();

	j.key("optical_axis").begin_object();
	// x and y test the same flag, so the pair comes whole from the live values or whole from the
	// view, never one from each.
	j.key("x").value(l.axis_known ? l.axis_x : v.axis_x);
	j.key("y").value(l.axis_known ? l.axis_y : v.axis_y);
	j.key("read_only").value(v.axis_read_only).end_object();
	j.key("alignment").begin_object().key("value").value(l.alignment);
	j.key("supported").value(l.alignment_supported).end_object();
	j.key("image").begin_object().key("width").value(v.width);
	j.key("height").value(v.height).end_object();
	j.key("fraction_bits").begin_object().key("math").value(v.math_frac_bits);
	j.key("table").value(v.hw_frac_bits).end_object();

	j.key("field_of_view").begin_object();
	j.key("lens").begin_object().key("horizontal").value(v.lens_fov_h);
	j.key("vertical").value(v.lens_fov_v).end_object();
	j.key("corrected");
	// The key is already written, so both branches must give a value. Null tells a reader that
	// there is no corrected field of view, which zeros would not.
	if (v.has_corrected_fov) {
		j.begin_object().key("horizontal").value(v.fov_h);
		j.key("vertical").value(v.fov_v).end_object();
	} else {
		j.null();
	}
	j.end_object();
	j.key("crop_factor").value(v.crop_factor);
	j.key("edges");
	// As above: null stands for edges that are not known, since 0 could be read as a real
	// position.
	if (v.has_edges) {
		j.begin_object().key("top").value(v.top).key("bottom").value(v.bottom);
		j.key("left").value(v.left).key("right").value(v.right).end_object();
	} else {
		j.null();
	}
	j.end_object();
	std::string text = j.text();
	text.pop_back(); /* the writer's newline */
	return text;
}

} /* namespace lcw */
