/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The eight-at-once steps of the table against the scalar steps, lane by
 * lane, on inputs chosen at the edges of each step: roots that fall on a
 * half, products that wrap, a P of 0 and of INT32_MIN, a corner factor
 * equal to P, entries that shift out.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "geometry/point_model.h"
#include "geometry/table_entry.h"
#include "geometry/table_vector.h"

namespace {

struct lanes {
	int32_t offsets[8];
	int32_t squares[8];
};

/* The scalar steps of the table for one grid point. */
void write_scalar(uint8_t *entry, const lc_point_model &m, int32_t x_offset, int32_t x_square,
		  int32_t y_offset, int32_t y_square, int32_t q, uint32_t shift)
{
	const int32_t k = lc_corner_factor(m, lc_radial_factor(m, lc_add32(x_square, y_square)), q);
	lc_table_entry_write(
		entry, lc_table_position(lc_source_coordinate(m, m.axis_x, x_offset, k), shift),
		lc_table_position(lc_source_coordinate(m, m.axis_y, y_offset, k), shift));
}

/* Both ways on the same random buffer; true when the vectors took it. */
bool expect_same_entries(const lc_point_model &m, const lanes &l, int32_t y_offset,
			 int32_t y_square, int32_t q, uint32_t shift, std::mt19937 &random)
{
	uint8_t vector[64];
	for (uint8_t &b : vector)
		b = static_cast<uint8_t>(random());
	uint8_t scalar[64];
	memcpy(scalar, vector, sizeof(scalar));

	const bool taken =
		lc_table_write_eight(vector, l.offsets, l.squares, y_offset, y_square, m, q, shift);
	if (!taken) {
		EXPECT_EQ(memcmp(vector, scalar, sizeof(vector)), 0) << "written though refused";
		return false;
	}
	for (int i = 0; i < 8; i++)
		write_scalar(scalar + i * 8, m, l.offsets[i], l.squares[i], y_offset, y_square, q,
			     shift);
	for (int i = 0; i < 64; i++)
		EXPECT_EQ(vector[i], scalar[i])
			<< "lane " << i / 8 << " byte " << i % 8 << ": offset " << l.offsets[i / 8]
			<< " square " << l.squares[i / 8] << " + " << y_square;
	return true;
}

class TableVectors : public testing::Test {
protected:
	void SetUp() override
	{
		if (!lc_table_vectors_available())
			GTEST_SKIP() << "no vector steps on this processor";
	}
};

TEST_F(TableVectors, RootsOnAHalfAndAtTheEnds)
{
	std::mt19937 random(1);
	/* every term non-zero, so that any error of the root shows in P */
	const lc_point_model m = {
		{65536, 3000, -6554, 1000}, 65536, 62914560, 35389440, 35389440, 16};
	std::vector<int32_t> squares = {
		0, 1, 2, 3, 65535, 65536, 65537, 32768, std::numeric_limits<int32_t>::max()};
	/* n = x 2^16 = r (r + 1) lies exactly between two roots' squares */
	for (int64_t r = 65535; r < (int64_t{1} << 23); r += 65536)
		if ((r * (r + 1)) % 65536 == 0)
			for (int64_t d : {-1, 0, 1})
				squares.push_back(static_cast<int32_t>(r * (r + 1) / 65536 + d));
	/* just below and above perfect squares */
	for (int64_t r = 256; r < (int64_t{1} << 23); r = r * 3 + 7)
		for (int64_t d : {-1, 0, 1})
			squares.push_back(static_cast<int32_t>(r * r / 65536 + d));
	while (squares.size() % 8 != 0)
		squares.push_back(12345);

	for (size_t i = 0; i < squares.size(); i += 8) {
		lanes l = {};
		for (int j = 0; j < 8; j++) {
			l.squares[j] = squares[i + j] < 0 ? 0 : squares[i + j];
			l.offsets[j] = static_cast<int32_t>(random());
		}
		EXPECT_TRUE(expect_same_entries(m, l, 123456, 0, 70000, 4, random));
	}
}

TEST_F(TableVectors, WrappingProductsAndEveryFactorBranch)
{
	std::mt19937 random(2);
	auto any = [&] { return static_cast<int32_t>(random()); };
	auto small = [&](int32_t bound) {
		return std::uniform_int_distribution<int32_t>(-bound, bound)(random);
	};
	int taken = 0;

	for (int round = 0; round < 20000; round++) {
		lc_point_model m = {};
		switch (round % 4) {
		case 0: /* anything at all */
			m.c = {any(), any(), any(), any()};
			break;
		case 1: /* camera-like lenses */
			m.c = {65536 + small(30000), small(30000), small(60000), small(30000)};
			break;
		case 2: /* P = 0 where r = 0, and INT32_MIN */
			m.c = {round % 8 == 2 ? 0 : std::numeric_limits<int32_t>::min(), 0, 0, 0};
			break;
		default: /* large terms that wrap */
			m.c = {small(1 << 30), small(1 << 30), small(1 << 30), small(1 << 30)};
			break;
		}
		m.scale = 65536;
		m.axis_x = any();
		m.axis_y = any();
		m.radius = 35389440;
		m.f = 16;

		lanes l = {};
		for (int j = 0; j < 8; j++) {
			l.offsets[j] = round % 3 == 0 ? any() : small(1 << 26);
			l.squares[j] = round % 5 == 0 ? static_cast<int32_t>(random() >> 1)
						      : small(1 << 18) + (1 << 18);
		}
		int32_t y_square = round % 11 == 0 ? any() : small(1 << 18) + (1 << 18);
		if (round % 7 == 0) {
			l.squares[round % 8] = 0;
			y_square = 0;
		}
		/* a corner factor of the first lane's own P now and then */
		int32_t q = round % 2 == 0 ? small(1 << 18) + (1 << 16) : any();
		if (round % 13 == 0)
			q = lc_radial_factor(m, lc_add32(l.squares[0], y_square));
		const uint32_t shift = static_cast<uint32_t>(round % 9 == 0 ? 32 : round % 7);
		SCOPED_TRACE(testing::Message() << "round " << round);
		taken += expect_same_entries(m, l, round % 3 == 0 ? any() : small(1 << 26),
					     y_square, q, shift, random);
		if (HasFailure())
			break;
	}
	/* most sums stay non-negative; those that wrap go the scalar way */
	EXPECT_GT(taken, 15000);
}

} /* namespace */
