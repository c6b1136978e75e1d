/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Mapping pixels through the lens model, and the corner factor cache. */
#include <gtest/gtest.h>
#include <syslog.h>

#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"
#include "geometry_fixture.h"
#include "lens_correction.h"
#include "reference_model.h"
#include "syslog_capture.h"

using namespace lc_test;

namespace {

struct pixel {
	int32_t x;
	int32_t y;
};

pixel map(const int32_t c[4], int32_t scale, pixel p)
{
	pixel out = {};
	calculate_distorted_point(c[0], c[1], c[2], c[3], scale, p.x, p.y, &out.x, &out.y);
	return out;
}

pixel corrected(pixel p)
{
	pixel out = {-7777, -7777};
	lens_correction_calculate_lens_corrected_point_i(p.x, p.y, &out.x, &out.y);
	return out;
}

/* 1920 x 1080, 16 fraction bits, axis (960, 540), corner factor 1.0. */
struct mapping_case {
	const char *name;
	int32_t c[4];
	pixel in;
	pixel out;
};

constexpr mapping_case documented_mappings[] = {
	/* nx = -0.75, ny = -1.0, r = 1.25, P = 55295 */
	{"barrel", {65536, 0, -6554, 0}, {555, 0}, {618, 84}},
	/* P = 75777 */
	{"pincushion", {65536, 0, 6554, 0}, {555, 0}, {491, -85}},
	{"axis_maps_to_itself", {65536, 0, -6554, 0}, {960, 540}, {960, 540}},
	/* a position between -1 and 0 pixels is -1: rounded toward minus infinity */
	{"just_left_of_the_image", {65570, 0, 0, 0}, {0, 540}, {-1, 540}},
};

class DocumentedMapping : public GeometryTest, public testing::WithParamInterface<mapping_case> {};

TEST_P(DocumentedMapping, MapsThePixel)
{
	const mapping_case &c = GetParam();
	apply(camera{});
	const pixel out = map(c.c, 65536, c.in);
	EXPECT_EQ(out.x, c.out.x);
	EXPECT_EQ(out.y, c.out.y);
	EXPECT_EQ(library_state.scale_cache, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentedMapping, testing::ValuesIn(documented_mappings),
			 case_name<mapping_case>);

/* The pixel (0, 0) sets the corner factor to its rounded 1/P; with the
 * scale 1.0, m there is P times its own reciprocal. */
TEST_F(GeometryTest, PixelZeroSetsTheCornerFactor)
{
	apply(camera{});
	const int32_t c[4] = {65536, 0, 6554, 0};

	const pixel origin = map(c, 65536, {0, 0});
	EXPECT_EQ(origin.x, 0);
	EXPECT_EQ(origin.y, 0);
	EXPECT_EQ(library_state.scale_cache, 46280.0 / 65536.0);
	EXPECT_EQ(library_state.scale_cache, 0.7061767578125);

	const pixel p = map(c, 65536, {555, 0});
	EXPECT_EQ(p.x, 629);
	EXPECT_EQ(p.y, 99);

	reset_scale_cache();
	EXPECT_EQ(library_state.scale_cache, 1.0);
	const pixel again = map(c, 65536, {555, 0});
	EXPECT_EQ(again.x, 491);
	EXPECT_EQ(again.y, -85);
}

/* A constant P: the corner factor 1/P applies only where it lies below P. */
TEST_F(GeometryTest, CornerFactorAppliesBelowP)
{
	struct corner_case {
		double p;
		double cache_after_origin;
		pixel before; /* (970, 540), corner factor 1.0 */
		pixel after;  /* once (0, 0) has been mapped */
	};
	constexpr corner_case cases[] = {
		{2.0, 0.5, {980, 540}, {970, 540}}, /* m = P/2 */
		{0.5, 2.0, {965, 540}, {965, 540}}, /* m = P */
		{1.0, 1.0, {970, 540}, {970, 540}},
		{-2.0, 0.5, {980, 540}, {970, 540}}, /* as its magnitude */
	};
	for (const corner_case &c : cases) {
		SCOPED_TRACE(c.p);
		apply(camera{});
		const int32_t k[4] = {static_cast<int32_t>(c.p * 65536), 0, 0, 0};

		const pixel before = map(k, 65536, {970, 540});
		EXPECT_EQ(before.x, c.before.x);
		EXPECT_EQ(before.y, c.before.y);
		map(k, 65536, {0, 0});
		EXPECT_EQ(library_state.scale_cache, c.cache_after_origin);
		const pixel after = map(k, 65536, {970, 540});
		EXPECT_EQ(after.x, c.after.x);
		EXPECT_EQ(after.y, c.after.y);
		reset_scale_cache();
		const pixel reset = map(k, 65536, {970, 540});
		EXPECT_EQ(reset.x, c.before.x);
	}
}

/* A negative P maps as the positive one of the same magnitude, the corner
 * factor included. */
TEST_F(GeometryTest, NegativePMapsAsItsMagnitude)
{
	const pixel pixels[] = {{0, 0}, {555, 0}, {1919, 1079}, {100, 900}, {-50, 2000}};

	apply(camera{});
	for (int32_t p : {85197, 65536, 40000, 1, INT32_MAX}) {
		const int32_t positive[4] = {p, 0, 0, 0};
		const int32_t negative[4] = {-p, 0, 0, 0};
		for (const pixel &px : pixels) {
			SCOPED_TRACE(testing::Message() << p << " at " << px.x << "," << px.y);
			library_state.scale_cache = 1.0;
			const pixel a = map(positive, 70000, px);
			const double cache_a = library_state.scale_cache;
			library_state.scale_cache = 1.0;
			const pixel b = map(negative, 70000, px);
			EXPECT_EQ(a.x, b.x);
			EXPECT_EQ(a.y, b.y);
			EXPECT_EQ(cache_a, library_state.scale_cache);
		}
	}
}

/* With the identity model every pixel maps to itself and comes back as
 * itself, at every fraction count whose shifted positions fit. */
TEST_F(GeometryTest, IdentityModelKeepsEveryPixel)
{
	for (int32_t f : {0, 1, 8, 12, 16, 19}) {
		SCOPED_TRACE(f);
		camera cam;
		cam.math_frac_bits = f;
		cam.manual = {1.0, 0.0, 0.0, 0.0};
		apply(cam);
		const int32_t one[4] = {fixed_one_f(f), 0, 0, 0};

		map(one, fixed_one_f(f), {0, 0});
		EXPECT_EQ(library_state.scale_cache, 1.0);
		for (pixel p : {pixel{0, 0}, pixel{1, 1}, pixel{555, 0}, pixel{1919, 1079},
				pixel{-40, 3000}}) {
			const pixel m = map(one, fixed_one_f(f), p);
			EXPECT_EQ(m.x, p.x);
			EXPECT_EQ(m.y, p.y);
			const pixel c = corrected(p);
			EXPECT_EQ(c.x, p.x);
			EXPECT_EQ(c.y, p.y);
		}
	}
}

/* The corrected point is the mapped one reflected through the pixel, with
 * the manual model and scale 1.0 in every mode but 2. */
TEST_F(GeometryTest, CorrectedPointOfTheDocumentedPixel)
{
	for (int32_t mode : {0, 1, 5, -1}) {
		SCOPED_TRACE(mode);
		camera cam;
		cam.mode = mode;
		cam.automatic = {1.0, 0.0, 0.3, 0.0};
		apply(cam);
		const pixel c = corrected({555, 0});
		EXPECT_EQ(c.x, 492);
		EXPECT_EQ(c.y, -84);
	}
}

struct point_config {
	const char *name;
	camera cam;
};

camera point_camera(uint32_t w, uint32_t h, int32_t f, double ax, double ay, int32_t mode,
		    std::vector<double> manual, std::vector<double> automatic,
		    double alignment = 0.0)
{
	camera c;
	c.width = w;
	c.height = h;
	c.math_frac_bits = f;
	c.axis_x = ax;
	c.axis_y = ay;
	c.mode = mode;
	c.manual = std::move(manual);
	c.automatic = std::move(automatic);
	c.alignment = alignment;
	return c;
}

const point_config point_configs[] = {
	{"hd_mode0", point_camera(1920, 1080, 16, 960, 540, 0, {1.0, 0, -0.1, 0}, {1, 0, 0, 0})},
	{"hd_mode1", point_camera(1920, 1080, 16, 960, 540, 1, {1.0, 0.02, 0.1, -0.05}, {})},
	{"hd_mode2", point_camera(1920, 1080, 16, 960, 540, 2, {1, 0, 0, 0}, {1.0, 0, -0.1, 0})},
	{"hd_mode2_aligned", point_camera(1920, 1080, 16, 960, 540, 2, {}, {1.0, 0, 0.1, 0}, 1.0)},
	{"off_centre_mode2",
	 point_camera(1280, 720, 16, 601.25, 377.5, 2, {}, {0.95, 0.01, -0.12, 0.02}, 0.5)},
	{"negative_p_mode0", point_camera(1280, 720, 12, 640, 360, 0, {-0.2, 0, -0.9, 0}, {})},
	{"negative_p_mode2", point_camera(1280, 720, 12, 640, 360, 2, {}, {0.5, 0, -1.5, 0})},
	{"zero_frac_bits", point_camera(1281, 721, 0, 640, 361, 0, {1, 1, -1, 0}, {})},
	{"zero_frac_bits_mode2", point_camera(1281, 721, 0, 640, 361, 2, {}, {2, 0, 1, 0})},
	{"eight_frac_bits", point_camera(3840, 2160, 8, 1900.5, 1111.25, 2, {}, {1.1, 0, -0.2, 0})},
	{"twenty_frac_bits", point_camera(640, 480, 20, 320, 240, 2, {}, {1.0, 0, -0.05, 0.01})},
};

class CorrectedPoint : public GeometryTest, public testing::WithParamInterface<point_config> {};

/* Against the plain evaluation, over pixels inside and outside the image,
 * with the corner factor set the way the exported function leaves it. */
TEST_P(CorrectedPoint, AgreesWithPlainEvaluation)
{
	apply(GetParam().cam);
	lc_ref::model_state s = lc_ref::from_library();
	const bool automatic = s.mode == 2;
	const int32_t *c = automatic ? s.auto_value : s.value;

	const pixel pixels[] = {{0, 0},	     {13, 0},	  {0, 0},     {555, 0}, {1919, 1079},
				{-30, 17},   {100, 5000}, {640, 360}, {3, -3},	{4000, -2000},
				{1279, 719}, {0, 719},	  {1279, 0},  {0, 0},	{77, 33}};
	for (const pixel &p : pixels) {
		SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
		const int32_t scale = automatic ? lc_ref::scale_factor(s, c) : (1 << s.f);
		int32_t mx;
		int32_t my;
		lc_ref::distorted_point(s, c, scale, p.x, p.y, &mx, &my);

		const pixel out = corrected(p);
		EXPECT_EQ(out.x, 2 * p.x - mx);
		EXPECT_EQ(out.y, 2 * p.y - my);
		EXPECT_EQ(library_state.scale_cache, s.scale_cache);
	}
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

INSTANTIATE_TEST_SUITE_P(Configs, CorrectedPoint, testing::ValuesIn(point_configs),
			 case_name<point_config>);

/* Missing coefficients count as 0: two entries are the model c1 + c2 r,
 * and no entries at all the model 0 (which maps as 1.0). */
TEST_F(GeometryTest, MissingCoefficientsCountAsZero)
{
	struct short_case {
		std::vector<int32_t> entries;
		int32_t full[4];
	};
	const short_case cases[] = {
		{{70000, -3000}, {70000, -3000, 0, 0}},
		{{60000}, {60000, 0, 0, 0}},
		{{}, {0, 0, 0, 0}},
		{{65536, 0, -6554}, {65536, 0, -6554, 0}},
	};
	for (int32_t mode : {0, 2}) {
		for (const short_case &c : cases) {
			SCOPED_TRACE(testing::Message()
				     << "mode " << mode << " entries " << c.entries.size());
			camera cam;
			cam.mode = mode;
			apply(cam);
			set_coefficients(c.entries, c.entries);
			if (c.entries.empty()) {
				ASSERT_EQ(library_state.coefficients, nullptr);
			}

			const pixel got = corrected({555, 0});
			const double cache = library_state.scale_cache;
			set_coefficients({c.full[0], c.full[1], c.full[2], c.full[3]},
					 {c.full[0], c.full[1], c.full[2], c.full[3]});
			library_state.scale_cache = 1.0;
			const pixel want = corrected({555, 0});
			EXPECT_EQ(got.x, want.x);
			EXPECT_EQ(got.y, want.y);
			EXPECT_EQ(cache, library_state.scale_cache);
		}
	}
}

TEST_F(GeometryTest, CorrectedPointRefusesNullPointers)
{
	apply(camera{});
	library_state.scale_cache = 0.75;
	int x = 5;
	int y = 6;

	lens_correction_calculate_lens_corrected_point_i(0, 0, &x, nullptr);
	lens_correction_calculate_lens_corrected_point_i(0, 0, nullptr, &y);
	EXPECT_EQ(x, 5);
	EXPECT_EQ(y, 6);
	EXPECT_EQ(library_state.scale_cache, 0.75);
	EXPECT_EQ(logs_count(LOG_ERR, "lens_correction_calculate_lens_corrected_point_i: "
				      "Received Null-pointer as input values"),
		  2)
		<< logs_dump();
	EXPECT_EQ(logs().size(), 2u);
}

/* Before the image size is set there is no radius to normalise by: the
 * pixel comes back unchanged, once refused, and nothing else changes. */
TEST_F(GeometryTest, CorrectedPointWithoutImageSizeKeepsThePixel)
{
	for (int32_t mode : {0, 1, 2}) {
		SCOPED_TRACE(mode);
		camera cam;
		cam.mode = mode;
		apply(cam);
		library_state.norm_radius = 0;
		library_state.image_width = 0;
		library_state.image_height = 0;
		logs_clear();

		for (pixel p : {pixel{0, 0}, pixel{555, 0}, pixel{-3, 7}}) {
			const pixel out = corrected(p);
			EXPECT_EQ(out.x, p.x);
			EXPECT_EQ(out.y, p.y);
		}
		EXPECT_EQ(library_state.scale_cache, 1.0);
		EXPECT_EQ(logs_count(LOG_ERR, "lens_correction_calculate_lens_corrected_point_i: "
					      "Normalization radius is 0"),
			  3)
			<< logs_dump();
		EXPECT_EQ(logs().size(), 3u);
	}
}

/* A P of INT32_MIN has no positive counterpart in 32 bits: its magnitude
 * wraps back to INT32_MIN, as the plain evaluation has it, without
 * anything undefined (the sanitizer build checks that). */
TEST_F(GeometryTest, MostNegativePWrapsAround)
{
	apply(camera{});
	const int32_t c[4] = {INT32_MIN, 0, 0, 0};
	lc_ref::model_state s = lc_ref::from_library();
	for (pixel p : {pixel{0, 0}, pixel{960, 540}, pixel{970, 545}, pixel{3, 1000}}) {
		SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
		const pixel got = map(c, 65536, p);
		int32_t x;
		int32_t y;
		lc_ref::distorted_point(s, c, 65536, p.x, p.y, &x, &y);
		EXPECT_EQ(got.x, x);
		EXPECT_EQ(got.y, y);
		EXPECT_EQ(library_state.scale_cache, s.scale_cache);
	}
}

void PrintTo(const mapping_case &c, std::ostream *os)
{
	*os << c.name;
}

void PrintTo(const point_config &c, std::ostream *os)
{
	*os << c.name;
}

} /* namespace */
