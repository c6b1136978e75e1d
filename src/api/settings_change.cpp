/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "api/settings_change.h"

#include <memory>

#include "api/coefficient_rules.h"
#include "config/config.h"
#include "core/convert.h"
#include "core/state.h"
#include "geometry/geometry.h"
#include "ready.h"

namespace {

// Applies a change of several settings as a whole, with one save. The request is checked before
// anything is touched, the state is copied, the parts are applied in a fixed order, and a failed
// save puts the copy back. Seeding the automatic values is separate: it changes memory only and
// saves nothing.
struct g_free_deleter {
	void operator()(void *p) const { g_free(p); }
};

/* What a change can touch, as stored, to be put back bit for bit. */
struct settings_copy {
	int32_t mode;
	int32_t alignment;
	double scale_cache;
	uint32_t count;
	std::unique_ptr<lc_coefficient[], g_free_deleter> coefficients;
};

void take_copy(settings_copy &copy)
{
	copy.mode = library_state.mode;
	copy.alignment = library_state.alignment;
	copy.scale_cache = library_state.scale_cache;
	copy.count = lc_usable_coefficients();
	// With a count of 0 g_memdup2 returns null, and the loops bounded by the count never read it.
	copy.coefficients.reset(static_cast<lc_coefficient *>(
		g_memdup2(library_state.coefficients, copy.count * sizeof(lc_coefficient))));
}

void put_back(const settings_copy &copy)
{
	library_state.mode = copy.mode;
	library_state.alignment = copy.alignment;
	library_state.scale_cache = copy.scale_cache;
	// Only the two values go back; the control data is not altered by a change.
	for (uint32_t i = 0; i < copy.count; i++) {
		library_state.coefficients[i].value = copy.coefficients[i].value;
		library_state.coefficients[i].auto_value = copy.coefficients[i].auto_value;
	}
}

bool change_valid(const lc_settings_change &change)
{
	if (change.count != 0 &&
	    (!change.indices || !change.values ||
	     !lc_coefficient_indices_valid(change.count, change.indices, lc_usable_coefficients())))
		return false;
	if (change.set_mode && change.mode > 2)
		return false;
	// Written as a negated range so that NaN, which fails both comparisons, is refused.
	if (change.set_alignment && !(change.alignment >= 0.0 && change.alignment <= 1.0))
		return false;
	return true;
}

} /* namespace */

int lc_settings_apply(const lc_settings_change &change)
{
	if (!lc_api_ready(__func__))
		return -1;
	// Tested before the other arguments, so alignment without support gives -2 even when an index
	// is bad too.
	if (change.set_alignment && library_state.alignment_support != 1)
		return -2;
	if (!change_valid(change))
		return -1;

	settings_copy before{};
	take_copy(before);

	// Defaults come first so that given coefficients override them: with a default of 0 and 0.5
	// given, a writable entry whose limits allow it ends at 0.5.
	if (change.defaults) {
		lc_coefficients_to_defaults(&lc_coefficient::value);
		lc_coefficients_to_defaults(&lc_coefficient::auto_value);
	}
	if (change.count != 0)
		lc_apply_coefficients(change.count, change.indices, change.values,
				      &lc_coefficient::value);
	// Compares the end result with the copy, since a value may go to its default and back: 0.5 to
	// 0 to 0.5 keeps the scale cache.
	for (uint32_t i = 0; i < before.count; i++) {
		if (library_state.coefficients[i].value != before.coefficients[i].value ||
		    library_state.coefficients[i].auto_value != before.coefficients[i].auto_value) {
			reset_scale_cache();
			break;
		}
	}
	if (change.set_mode)
		library_state.mode = static_cast<int32_t>(change.mode);
	if (change.set_alignment)
		library_state.alignment = double_to_fixed(change.alignment);
	/* The mapping's kept terms go with every change, as with the setters,
	 * and again when the change is undone. */
	lc_point_terms_forget();

	if (write_configuration_file() == 0)
		return 0;
	put_back(before);
	lc_point_terms_forget();
	return -1;
}

int lc_settings_seed_automatic(void)
{
	if (!lc_api_ready(__func__))
		return -1;
	const bool changed = lc_coefficients_to_defaults(&lc_coefficient::auto_value);
	if (changed)
		reset_scale_cache();
	lc_point_terms_forget();
	return 0;
}
