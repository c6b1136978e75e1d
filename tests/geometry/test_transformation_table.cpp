/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The warping hardware's table: grid, entry format, edges, refusals. */
#include <gtest/gtest.h>
#include <string.h>
#include <syslog.h>

#include <vector>

#include "core/state.h"
#include "geometry/geometry.h"
#include "geometry/table_entry.h"
#include "geometry_fixture.h"
#include "lens_correction.h"
#include "reference_model.h"
#include "syslog_capture.h"

using namespace lc_test;

namespace {

constexpr size_t guard = 64;
constexpr int32_t untouched = 0x5a5a5a5a;

/* The table with a guard zone behind it that must stay as it was. */
struct table_buffer {
	std::vector<uint8_t> bytes;
	size_t size;

	table_buffer(size_t entries, uint8_t fill)
	    : bytes(entries * 8 + guard, fill), size(entries * 8)
	{
	}
	uint8_t *data() { return bytes.data(); }
	bool guard_intact(uint8_t fill) const
	{
		for (size_t i = size; i < bytes.size(); i++)
			if (bytes[i] != fill)
				return false;
		return true;
	}
	int32_t x(size_t entry) const { return field(entry * 8); }
	int32_t y(size_t entry) const { return field(entry * 8 + 4); }

private:
	/* bits 0-17 of a little-endian word, as 18-bit two's complement */
	int32_t field(size_t at) const
	{
		const uint32_t w = bytes[at] | bytes[at + 1] << 8 | (bytes[at + 2] & 3u) << 16;
		return static_cast<int32_t>(w << 14) >> 14;
	}
};

struct edges {
	int32_t top = untouched;
	int32_t bottom = untouched;
	int32_t left = untouched;
	int32_t right = untouched;
};

int fill(table_buffer &t, edges &e)
{
	return lens_correction_calculate_transformation_table(t.data(), &e.top, &e.bottom, &e.left,
							      &e.right);
}

camera identity(uint32_t w, uint32_t h, int32_t hw = 4)
{
	camera c;
	c.width = w;
	c.height = h;
	c.axis_x = w / 2.0;
	c.axis_y = h / 2.0;
	c.hw_frac_bits = hw;
	c.manual = {1.0, 0.0, 0.0, 0.0};
	c.automatic = {1.0, 0.0, 0.0, 0.0};
	return c;
}

struct grid_case {
	const char *name;
	uint32_t width;
	uint32_t height;
	uint32_t cols;
	uint32_t rows;
	size_t bytes;
};

constexpr grid_case grid_cases[] = {
	{"full_hd", 1920, 1080, 61, 35, 17080}, /* rows up to y = 1088 */
	{"hd", 1280, 720, 41, 24, 7872},	/* rows up to y = 736 */
	{"uhd", 3840, 2160, 121, 69, 66792},	{"width_32", 32, 64, 2, 3, 48},
	{"width_33", 33, 64, 3, 3, 72},
};

class TableGrid : public GeometryTest, public testing::WithParamInterface<grid_case> {};

/* Every entry of the grid and nothing past it is written, row by row from
 * the top, left to right: with the identity model each entry holds its
 * own grid position. */
TEST_P(TableGrid, WritesEveryGridPointInOrder)
{
	const grid_case &g = GetParam();
	ASSERT_EQ(static_cast<size_t>(g.cols) * g.rows * 8, g.bytes);
	apply(identity(g.width, g.height, 0));
	table_buffer t(static_cast<size_t>(g.cols) * g.rows, 0xa5);
	edges e;

	ASSERT_EQ(fill(t, e), 0) << logs_dump();
	EXPECT_TRUE(t.guard_intact(0xa5));
	for (uint32_t row = 0; row < g.rows; row++) {
		for (uint32_t col = 0; col < g.cols; col++) {
			const size_t i = static_cast<size_t>(row) * g.cols + col;
			ASSERT_EQ(t.x(i), static_cast<int32_t>(col * 32)) << row << "," << col;
			ASSERT_EQ(t.y(i), static_cast<int32_t>(row * 32)) << row << "," << col;
		}
	}
	EXPECT_EQ(e.top, untouched);
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

INSTANTIATE_TEST_SUITE_P(Sizes, TableGrid, testing::ValuesIn(grid_cases), case_name<grid_case>);

struct entry_case {
	int32_t source;
	int32_t hw_frac_bits;
	uint8_t low;
	uint8_t high;
	uint8_t top_bits; /* bits 0-1 of the third byte */
};

constexpr entry_case entry_cases[] = {
	{1000, 4, 0x80, 0x3e, 0}, {-3, 4, 0xd0, 0xff, 3}, /* X = -48 */
	{5000, 6, 0x00, 0xe2, 0},			  /* X = 320000 keeps its low 18 bits */
	{0, 4, 0x00, 0x00, 0},	  {8191, 4, 0xf0, 0xff, 1}, {-8192, 4, 0x00, 0x00, 2},
	{-1, 0, 0xff, 0xff, 3},	  {1000, 32, 0, 0, 0}, /* everything shifted out */
	{1000, -1, 0, 0, 0},			       /* a negative count, read as unsigned, too */
	{1000, 31, 0, 0, 0},	  {1, 17, 0, 0, 2},
};

/* The entry format, for both halves of an entry, over a buffer of 0xff
 * and one of zeros: only bits 0-17 of each word change. */
TEST(TableEntry, PacksSourcePositions)
{
	for (const entry_case &c : entry_cases) {
		for (uint8_t fill : {uint8_t{0xff}, uint8_t{0x00}, uint8_t{0x5c}}) {
			SCOPED_TRACE(testing::Message() << "source " << c.source << " hw "
							<< c.hw_frac_bits << " fill " << int{fill});
			uint8_t e[8];
			memset(e, fill, sizeof(e));
			const uint32_t shift = lc_table_shift(c.hw_frac_bits);
			lc_table_entry_write(e, lc_table_position(c.source, shift),
					     lc_table_position(c.source, shift));
			for (int half : {0, 4}) {
				EXPECT_EQ(e[half + 0], c.low);
				EXPECT_EQ(e[half + 1], c.high);
				EXPECT_EQ(e[half + 2], (fill & 0xfc) | c.top_bits);
				EXPECT_EQ(e[half + 3], fill);
			}
		}
	}
}

/* A buffer of 0xff keeps its bits 18-31 through a whole table. */
TEST_F(GeometryTest, TableKeepsTheHardwareBits)
{
	camera cam;
	cam.hw_frac_bits = 4;
	apply(cam);
	table_buffer t(61 * 35, 0xff);
	edges e;

	ASSERT_EQ(fill(t, e), 0);
	for (size_t i = 0; i < 61 * 35; i++) {
		ASSERT_EQ(t.bytes[i * 8 + 3], 0xff) << i;
		ASSERT_EQ(t.bytes[i * 8 + 7], 0xff) << i;
		ASSERT_EQ(t.bytes[i * 8 + 2] & 0xfc, 0xfc) << i;
		ASSERT_EQ(t.bytes[i * 8 + 6] & 0xfc, 0xfc) << i;
	}
	/* the first entry is (0, 0) mapped through the barrel model */
	lc_ref::model_state s = lc_ref::from_library();
	int32_t sx;
	int32_t sy;
	lc_ref::distorted_point(s, s.value, 65536, 0, 0, &sx, &sy);
	EXPECT_EQ(t.x(0), sx * 16);
	EXPECT_EQ(t.y(0), sy * 16);
	EXPECT_TRUE(t.guard_intact(0xff));
}

struct edge_case {
	const char *name;
	uint32_t width;
	uint32_t height;
	int32_t alignment; /* fixed point */
	int32_t c1;
	int32_t c3;
	int32_t probes[4]; /* source row of top, bottom; column of left, right */
	int32_t top;
	int32_t bottom;
	int32_t left;
	int32_t right;
};

const edge_case edge_cases[] = {
	/* above the image: 3 lines, and 4 more for 1080 lines */
	{"top_outside_1080", 1920, 1080, 32768, 72000, -1500, {-3, 1082, 35, 1884}, 7, 2, 0, -36},
	/* a bottom inside the image is negative */
	{"bottom_inside", 1920, 1080, 0, 76500, -3000, {9, 1070, 81, 1838}, 0, -10, 0, -82},
	{"left_inside", 1920, 1080, 32768, 59500, -500, {-6, 1085, 12, 1907}, 10, 5, 0, -13},
	{"top_outside_720", 1280, 720, 0, 69000, -1000, {-3, 722, 15, 1264}, 3, 2, 0, -16},
	{"left_outside", 1920, 1080, 0, 52000, 1000, {-1, 1080, -59, 1978}, 5, 0, 59, 58},
};

class TableEdges : public GeometryTest, public testing::WithParamInterface<edge_case> {};

/* The edge values of mode 2 from the probes of the four edge midpoints. */
TEST_P(TableEdges, ReportsWhereTheEdgeSourcesLie)
{
	const edge_case &c = GetParam();
	camera cam;
	cam.width = c.width;
	cam.height = c.height;
	cam.axis_x = c.width / 2.0;
	cam.axis_y = c.height / 2.0;
	cam.mode = 2;
	apply(cam);
	library_state.alignment = c.alignment;
	set_coefficients({65536, 0, 0, 0}, {c.c1, 0, c.c3, 0});

	/* where the probes land, by the plain evaluation */
	lc_ref::model_state s = lc_ref::from_library();
	int32_t ox;
	int32_t oy;
	lc_ref::distorted_point(s, s.auto_value, lc_ref::scale_factor(s, s.auto_value), 0, 0, &ox,
				&oy);
	const int32_t scale = lc_ref::scale_factor(s, s.auto_value);
	const int32_t ax = static_cast<int32_t>(c.width / 2);
	const int32_t ay = static_cast<int32_t>(c.height / 2);
	const int32_t probe_points[4][2] = {{ax, 0},
					    {ax, static_cast<int32_t>(c.height)},
					    {0, ay},
					    {static_cast<int32_t>(c.width), ay}};
	for (int i = 0; i < 4; i++) {
		int32_t sx;
		int32_t sy;
		lc_ref::distorted_point(s, s.auto_value, scale, probe_points[i][0],
					probe_points[i][1], &sx, &sy);
		EXPECT_EQ(i < 2 ? sy : sx, c.probes[i]) << "probe " << i;
	}

	table_buffer t((c.width / 32 + 2) * (c.height / 32 + 2), 0);
	edges e;
	ASSERT_EQ(fill(t, e), 0) << logs_dump();
	EXPECT_EQ(e.top, c.top);
	EXPECT_EQ(e.bottom, c.bottom);
	EXPECT_EQ(e.left, c.left);
	EXPECT_EQ(e.right, c.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableEdges, testing::ValuesIn(edge_cases), case_name<edge_case>);

/* Modes other than 2 leave the edge values alone, and need none. */
TEST_F(GeometryTest, TableOutsideModeTwoLeavesTheEdges)
{
	for (int32_t mode : {0, 1, 3}) {
		SCOPED_TRACE(mode);
		camera cam;
		cam.mode = mode;
		apply(cam);
		table_buffer t(61 * 35, 0);
		edges e;
		ASSERT_EQ(fill(t, e), 0);
		EXPECT_EQ(e.top, untouched);
		EXPECT_EQ(e.bottom, untouched);
		EXPECT_EQ(e.left, untouched);
		EXPECT_EQ(e.right, untouched);

		table_buffer without(61 * 35, 0);
		library_state.scale_cache = 1.0;
		EXPECT_EQ(lens_correction_calculate_transformation_table(without.data(), nullptr,
									 nullptr, nullptr, nullptr),
			  0);
		EXPECT_EQ(without.bytes, t.bytes);
		EXPECT_TRUE(logs().empty()) << logs_dump();
	}
}

struct validity_case {
	const char *name;
	int32_t axis_x;
	int32_t axis_y;
	int32_t radius;
	bool valid;
	const char *message;
};

const validity_case validity_cases[] = {
	{"axis_x_one", 65536, 35389440, 35389440, false,
	 "calculate_transformation_table_value: optical axis (1.000000, 540.000000) length "
	 "540.000000"},
	{"axis_x_one_and_a_unit", 65537, 35389440, 35389440, true, nullptr},
	{"axis_y_one", 62914560, 65536, 35389440, false,
	 "calculate_transformation_table_value: optical axis (960.000000, 1.000000) length "
	 "540.000000"},
	{"axis_y_negative", 62914560, -65536, 35389440, false,
	 "calculate_transformation_table_value: optical axis (960.000000, -1.000000) length "
	 "540.000000"},
	{"radius_one", 62914560, 35389440, 65536, false,
	 "calculate_transformation_table_value: optical axis (960.000000, 540.000000) length "
	 "1.000000"},
	{"radius_one_and_a_unit", 62914560, 35389440, 65537, true, nullptr},
};

class TableValidity : public GeometryTest, public testing::WithParamInterface<validity_case> {};

/* The axis and the radius must each exceed one pixel; a refused table is
 * not touched, while mode 2 has written its edge values already. */
TEST_P(TableValidity, RefusesAnAxisOrRadiusOfOnePixel)
{
	const validity_case &c = GetParam();
	for (int32_t mode : {0, 2}) {
		SCOPED_TRACE(mode);
		camera cam;
		cam.mode = mode;
		apply(cam);
		library_state.optical_axis_x = c.axis_x;
		library_state.optical_axis_y = c.axis_y;
		library_state.norm_radius = c.radius;
		logs_clear();
		table_buffer t(61 * 35, 0x3c);
		edges e;

		const int result = fill(t, e);
		if (c.valid) {
			EXPECT_EQ(result, 0);
			EXPECT_TRUE(logs().empty()) << logs_dump();
			continue;
		}
		EXPECT_EQ(result, -1);
		EXPECT_EQ(logs_count(LOG_ERR, c.message), 1) << logs_dump();
		EXPECT_EQ(logs().size(), 1u);
		EXPECT_TRUE(t.guard_intact(0x3c));
		EXPECT_EQ(t.bytes, std::vector<uint8_t>(t.bytes.size(), 0x3c));
		if (mode == 2)
			EXPECT_NE(e.top, untouched);
		else
			EXPECT_EQ(e.top, untouched);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, TableValidity, testing::ValuesIn(validity_cases),
			 case_name<validity_case>);

/* Before the image size is set the radius is 0. In every mode the call is
 * refused with the validity message before anything divides by it; mode 2
 * then writes no edge values and leaves the corner factor alone. */
TEST_F(GeometryTest, TableBeforeImageSizeIsRefused)
{
	for (int32_t mode : {0, 1, 2}) {
		SCOPED_TRACE(mode);
		reset_geometry_state();
		library_state.math_frac_bits = 16;
		library_state.hw_frac_bits = 4;
		library_state.optical_axis_x = 62914560;
		library_state.optical_axis_y = 35389440;
		library_state.mode = mode;
		set_coefficients({65536, 0, -6554, 0}, {65536, 0, -6554, 0});
		logs_clear();
		table_buffer t(4, 0x11);
		edges e;

		EXPECT_EQ(fill(t, e), -1);
		EXPECT_EQ(logs_count(LOG_ERR, "calculate_transformation_table_value: optical axis "
					      "(960.000000, 540.000000) length 0.000000"),
			  1)
			<< logs_dump();
		EXPECT_EQ(logs().size(), 1u);
		EXPECT_EQ(t.bytes, std::vector<uint8_t>(t.bytes.size(), 0x11));
		EXPECT_EQ(e.top, untouched);
		EXPECT_EQ(e.bottom, untouched);
		EXPECT_EQ(e.left, untouched);
		EXPECT_EQ(e.right, untouched);
		EXPECT_EQ(library_state.scale_cache, 1.0);
	}
}

/* A null table, or in mode 2 a null edge pointer, is refused before any
 * work: one message, nothing written, the corner factor as it was. */
TEST_F(GeometryTest, TableRefusesNullPointers)
{
	const char message[] = "lens_correction_calculate_transformation_table: Received "
			       "Null-pointer as input values";
	struct null_case {
		int32_t mode;
		bool table;
		int missing_edge; /* -1: none */
	};
	constexpr null_case cases[] = {
		{0, false, -1}, {1, false, -1}, {2, false, -1}, {2, true, 0},
		{2, true, 1},	{2, true, 2},	{2, true, 3},
	};
	for (const null_case &c : cases) {
		SCOPED_TRACE(testing::Message() << "mode " << c.mode << " table " << c.table
						<< " missing edge " << c.missing_edge);
		camera cam;
		cam.mode = c.mode;
		apply(cam);
		library_state.scale_cache = 1.0;
		logs_clear();
		table_buffer t(61 * 35, 0x77);
		edges e;
		int32_t *edge[4] = {&e.top, &e.bottom, &e.left, &e.right};
		if (c.missing_edge >= 0)
			edge[c.missing_edge] = nullptr;

		EXPECT_EQ(lens_correction_calculate_transformation_table(
				  c.table ? t.data() : nullptr, edge[0], edge[1], edge[2], edge[3]),
			  -1);
		EXPECT_EQ(logs_count(LOG_ERR, message), 1) << logs_dump();
		EXPECT_EQ(logs().size(), 1u);
		EXPECT_EQ(t.bytes, std::vector<uint8_t>(t.bytes.size(), 0x77));
		EXPECT_EQ(e.top, untouched);
		EXPECT_EQ(e.bottom, untouched);
		EXPECT_EQ(e.left, untouched);
		EXPECT_EQ(e.right, untouched);
		EXPECT_EQ(library_state.scale_cache, 1.0);
	}
}

/* The table refreshes the corner factor through its first grid point, with
 * the table's own model, in every mode. */
TEST_F(GeometryTest, TableRefreshesTheCornerFactor)
{
	camera cam;
	cam.manual = {1.0, 0.0, 0.1, 0.0};
	apply(cam);
	library_state.scale_cache = 0.25;
	table_buffer t(61 * 35, 0);
	edges e;
	ASSERT_EQ(fill(t, e), 0);
	EXPECT_EQ(library_state.scale_cache, 46280.0 / 65536.0);
}

/* A negative count of table fraction bits, read as unsigned, shifts every
 * position out, like a count of 32 or more. */
TEST_F(GeometryTest, TableWithNegativeHardwareBits)
{
	for (int32_t hw : {-1, -16, 32, 100}) {
		SCOPED_TRACE(hw);
		camera cam;
		cam.hw_frac_bits = hw;
		apply(cam);
		table_buffer t(61 * 35, 0xff);
		edges e;
		ASSERT_EQ(fill(t, e), 0);
		for (size_t i = 0; i < 61 * 35; i++) {
			ASSERT_EQ(t.x(i), 0) << i;
			ASSERT_EQ(t.y(i), 0) << i;
			ASSERT_EQ(t.bytes[i * 8 + 2], 0xfc) << i;
		}
	}
}

/* Fraction counts outside 0..30 have no defined geometry, but every call
 * still returns, writes only its table and its out-parameters, and does
 * nothing undefined (the sanitizer build checks that). */
TEST_F(GeometryTest, FractionBitsOutOfRangeStayDefined)
{
	for (int32_t f : {31, 32, 33, 63, 64, 65, -1, INT32_MIN}) {
		for (int32_t mode : {0, 2}) {
			SCOPED_TRACE(testing::Message() << "f " << f << " mode " << mode);
			reset_geometry_state();
			library_state.math_frac_bits = f;
			library_state.hw_frac_bits = 4;
			library_state.image_width = 1920;
			library_state.image_height = 1080;
			library_state.norm_radius = 0x40000000;
			library_state.optical_axis_x = 0x50000000;
			library_state.optical_axis_y = 0x30000000;
			library_state.alignment = 0x8000;
			library_state.mode = mode;
			set_coefficients({0x10000, 3, -0x1999, 7}, {0x10000, -3, 0x1999, -7});
			table_buffer t(61 * 35, 0x42);
			edges e;
			const int result = fill(t, e);
			EXPECT_TRUE(result == 0 || result == -1);
			EXPECT_TRUE(t.guard_intact(0x42));

			int x = 0;
			int y = 0;
			lens_correction_calculate_lens_corrected_point_i(555, 7, &x, &y);
			double h = 0;
			double v = 0;
			lens_correction_calculate_lens_corrected_fov(90.0, 60.0, &h, &v);
			lens_correction_calculate_crop_factor(1.0, 0.0, -0.1, 0.0);
		}
	}
}

void PrintTo(const grid_case &c, std::ostream *os)
{
	*os << c.name;
}

void PrintTo(const edge_case &c, std::ostream *os)
{
	*os << c.name;
}

void PrintTo(const validity_case &c, std::ostream *os)
{
	*os << c.name;
}

} /* namespace */
