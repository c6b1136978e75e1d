/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "settings_snapshot.h"

#include "lens_correction.h"
#include "library_view.h"

namespace lcd {

namespace {

// The separator goes in only when `text` already holds an entry, so the list never starts or ends
// with a comma.
void add(std::string &text, const std::string &what, const number_text &from, const number_text &to)
{
	if (!text.empty())
		text += ", ";
	text += what + " " + from.text + " to " + to.text;
}

// Compares position by position up to the shorter list; a coefficient present in only one snapshot
// is not reported. `prefix` tells automatic values from manual ones, which share their names.
void add_coefficients(std::string &text, const char *prefix, const std::vector<double> &from,
		      const std::vector<double> &to)
{
	for (size_t i = 0; i < from.size() && i < to.size(); i++) {
		if (from[i] != to[i])
			add(text,
			    prefix + std::string(coefficient_name(static_cast<uint32_t>(i)).text),
			    number_text(from[i]), number_text(to[i]));
	}
}

} /* namespace */

// The mode getter has no failure status, so success rests on the other three reads. They stop at
// the first failure, which leaves `s` partly filled.
bool take_snapshot(settings_snapshot &s)
{
	s.mode = lens_correction_get_mode();
	return lens_correction_get_alignment(&s.alignment) == 0 && manual_coefficients(s.manual) &&
	       automatic_coefficients(s.automatic);
}

// Exact comparison suits the alignment, since an unchanged fixed-point setting converts to the
// same double each time.
std::string describe_change(const settings_snapshot &before, const settings_snapshot &after)
{
	std::string text;
	if (before.mode != after.mode)
		add(text, "mode", number_text(before.mode), number_text(after.mode));
	add_coefficients(text, "", before.manual, after.manual);
	add_coefficients(text, "automatic ", before.automatic, after.automatic);
	if (before.alignment != after.alignment)
		add(text, "alignment", number_text(before.alignment), number_text(after.alignment));
	return text.empty() ? "nothing" : text;
}

} /* namespace lcd */
