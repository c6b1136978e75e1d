/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The driver of a fuzz target built without libFuzzer: runs the target
 * once on every file given, or on every file in every directory given, in
 * name order. It fails only when the target aborts, as under libFuzzer.
 *   fuzz_NAME fuzz/corpus/NAME [more files or directories...]
 */
#include <glib.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_target.h"

/* Targets without an initializer leave it null. */
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

void collect(const std::string &path, std::vector<std::string> &files)
{
	if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
		files.push_back(path);
		return;
	}
	g_autoptr(GDir) dir = g_dir_open(path.c_str(), 0, nullptr);
	if (!dir)
		return;
	std::vector<std::string> names;
	while (const char *name = g_dir_read_name(dir))
		names.emplace_back(name);
	std::sort(names.begin(), names.end());
	for (const auto &name : names)
		collect(path + "/" + name, files);
}

} /* namespace */

int main(int argc, char **argv)
{
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);

	std::vector<std::string> files;
	for (int i = 1; i < argc; i++)
		collect(argv[i], files);
	if (files.empty()) {
		fprintf(stderr, "%s: no inputs\n", argv[0]);
		return 1;
	}

	for (const auto &file : files) {
		g_autofree char *contents = nullptr;
		gsize length = 0;
		g_autoptr(GError) error = nullptr;
		if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
			fprintf(stderr, "%s: %s\n", argv[0], error->message);
			return 1;
		}
		/* A copy of exactly the file's size, so that a read past the
		 * end is seen by the sanitizers and valgrind. */
		std::vector<uint8_t> input(contents, contents + length);
		LLVMFuzzerTestOneInput(input.data(), input.size());
	}
	printf("%zu inputs replayed\n", files.size());
	return 0;
}
