/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The geometry gives the same bytes on every machine: x86-64 and the
 * camera's 32-bit ARM are checked against the same digests.txt. */
#include <gtest/gtest.h>

#include "digest_cases.h"
#include "test_bus.h"

using namespace lc_target;

namespace {

class GeometryDigests : public testing::TestWithParam<geometry_case> {};

TEST_P(GeometryDigests, MatchKeptDigests)
{
	const geometry_case &c = GetParam();
	const auto kept = read_digest_file(LC_DIGESTS_FILE);
	const auto it = kept.find(c.name);
	ASSERT_NE(it, kept.end()) << "no digests kept for " << c.name
				  << "; regenerate digests.txt with print_digests";

	lc_test::test_bus bus;
	const case_digests got = compute_digests(c);
	for (const auto &[kind, digest] : it->second) {
		SCOPED_TRACE(kind);
		const auto g = got.find(kind);
		ASSERT_NE(g, got.end());
		EXPECT_EQ(g->second, digest);
	}
	EXPECT_EQ(got.size(), it->second.size()) << format_digest_lines(c.name, got);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeometryDigests, testing::ValuesIn(geometry_cases()),
			 [](const testing::TestParamInfo<geometry_case> &p) {
				 return std::string(p.param.name);
			 });

} /* namespace */
