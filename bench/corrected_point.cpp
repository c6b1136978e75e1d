/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* One corrected pixel through the exported function; mode 2 reuses the
 * scale it solved at the first call. */
#include <benchmark/benchmark.h>

#include "bench_camera.h"
#include "lens_correction.h"

namespace {

void corrected_point(benchmark::State &state)
{
	bench_camera_set(1920, 1080, static_cast<int32_t>(state.range(0)));
	int x = 1;
	int y = 1;

	for (auto _ : state) {
		int out_x;
		int out_y;
		lens_correction_calculate_lens_corrected_point_i(x, y, &out_x, &out_y);
		benchmark::DoNotOptimize(out_x);
		benchmark::DoNotOptimize(out_y);
		/* walk the image, so that the radius changes */
		x = x < 1900 ? x + 37 : 1;
		y = y < 1060 ? y + 13 : 1;
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
	bench_camera_clear();
}

BENCHMARK(corrected_point)->ArgName("mode")->Arg(0)->Arg(2);

} /* namespace */
