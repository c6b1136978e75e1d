/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

namespace lct {

/*
 * The hardware's table: one 8-byte entry per grid point of 32 pixels,
 * row after row. Each half of an entry is a little-endian 32-bit word whose
 * bits 0..17 hold the source x (first word) or y (second word) as an 18-bit
 * two's-complement number with hw_frac_bits fraction bits.
 */
constexpr uint32_t table_grid_step = 32;
constexpr uint32_t table_grid_shift = 5;
constexpr uint32_t table_entry_size = 8;
constexpr uint32_t table_field_bits = 18;

/* Grid points along a side of `pixels`: up to and including 32 * ceil(pixels / 32). */
constexpr uint32_t table_points(uint32_t pixels)
{
	return (pixels + table_grid_step - 1) / table_grid_step + 1;
}

/* The 18-bit field of one half of an entry, sign-extended. */
inline int32_t table_field(const uint8_t *half)
{
	const uint32_t bits =
		uint32_t{half[0]} | uint32_t{half[1]} << 8 | (uint32_t{half[2]} & 0x3u) << 16;
	const uint32_t sign = uint32_t{1} << (table_field_bits - 1);
	return static_cast<int32_t>((bits ^ sign) - sign);
}

/* The little-endian word of one half, all 32 bits. */
inline uint32_t table_word(const uint8_t *half)
{
	return uint32_t{half[0]} | uint32_t{half[1]} << 8 | uint32_t{half[2]} << 16 |
	       uint32_t{half[3]} << 24;
}

} /* namespace lct */
