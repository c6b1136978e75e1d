/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* An image whose size puts the saved optical axis outside it is refused,
 * unless --axis places the axis for the run; tiny images are refused for
 * their size. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/image.h"
#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lct;

using namespace lc_test;

namespace {

/* The test camera's axis (32, 20) and a 24 x 16 image. */
const std::vector<std::string> small = {"--width", "24", "--height", "16"};

struct command_case {
	const char *command;
	std::vector<std::string> args;
};

// The arguments leave out the image size, since each test adds it together with the --axis it
// needs.
const command_case commands[] = {
	{"point", {"3", "4"}},
	{"fov", {"90", "60"}},
	{"crop-factor", {"1", "0", "-0.25", "0"}},
	{"table", {"--format", "hex"}},
};

TEST(ToolImageAxis, AxisOutsideTheImageIsRefused)
{
	tool_root root;
	for (const command_case &c : commands) {
		SCOPED_TRACE(c.command);
		const tool_result r = root.run(c.command, with(c.args, small));
		EXPECT_EQ(r.status, 1);
		// A refusal must leave stdout empty, so that a script reading the result cannot take part
		// of it for an answer.
		EXPECT_TRUE(r.out.empty()) << r.out;
		EXPECT_EQ(lines_of_text(r.err).size(), 1u) << r.err;
		EXPECT_TRUE(contains(r.err,
				     "the optical axis (32, 20) lies outside the image 24x16 "
				     "(x from 1 to 23, y from 1 to 15)"))
			<< r.err;
		EXPECT_TRUE(contains(r.err, "--axis centre or --axis X,Y")) << r.err;
	}
}

/* --axis centre is the same as a camera whose saved axis is the centre. */
TEST(ToolImageAxis, AxisOptionPlacesTheAxisForTheRun)
{
	tool_root root;
	// The centre of 24 x 16 is (12, 8). Each expected output comes from a second root that has the
	// axis saved, so no numbers need to be written down here.
	std::string centred = config_set(tool_config(), "OpticalAxis", "x", "12");
	tool_root at_centre(config_set(centred, "OpticalAxis", "y", "8"));
	centred = config_set(tool_config(), "OpticalAxis", "x", "10");
	tool_root at_pixel(config_set(centred, "OpticalAxis", "y", "5"));
	for (const command_case &c : commands) {
		SCOPED_TRACE(c.command);
		// The root still has its axis at (32, 20), which the test above shows to be refused for
		// this size. Status 0 therefore means that --axis took its place before the check.
		const tool_result centre =
			root.run(c.command, with(c.args, with(small, {"--axis", "centre"})));
		const tool_result saved_centre = at_centre.run(c.command, with(c.args, small));
		ASSERT_EQ(centre.status, 0) << centre.err;
		ASSERT_EQ(saved_centre.status, 0) << saved_centre.err;
		EXPECT_EQ(centre.out, saved_centre.out);

		const tool_result pixel =
			root.run(c.command, with(c.args, with(small, {"--axis", "10,5"})));
		const tool_result saved_pixel = at_pixel.run(c.command, with(c.args, small));
		ASSERT_EQ(pixel.status, 0) << pixel.err;
		EXPECT_EQ(pixel.out, saved_pixel.out);
	}
	/* Nothing is saved. */
	EXPECT_EQ(root.read(temp_root::config_file), tool_config());

	// Here x = 30 is beyond the limit of 23 while y = 5 would fit. The status is 2 because the
	// command line is wrong, not 1 as for a saved axis that does not fit.
	const tool_result outside = root.run("point", with({"3", "4", "--axis", "30,5"}, small));
	EXPECT_EQ(outside.status, 2);
	EXPECT_TRUE(contains(outside.err, "--axis 30,5 lies outside the image 24x16"))
		<< outside.err;
}

/* A photo of its own size: 640 x 480 against an axis at (960, 540). */
TEST(ToolImageAxis, PreviewOfAPhotoOfAnotherSize)
{
	std::string config = config_set(tool_config(), "OpticalAxis", "x", "960");
	tool_root root(config_set(config, "OpticalAxis", "y", "540"));
	image photo;
	ASSERT_TRUE(make_image(640, 480, 1, photo));
	std::string error;
	const std::string input = root.path() + "/photo.png";
	ASSERT_TRUE(write_png_file(input, photo, error)) << error;
	const std::string out = root.path() + "/out.png";

	// The size comes from the photo: none is given on the command line, and the message must name
	// 640x480.
	const tool_result r = root.run("preview", {"--input", input, "-o", out});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(contains(r.err, "the optical axis (960, 540) lies outside the image 640x480"))
		<< r.err;
	// The same input passes once the axis is placed, so the refusal above was due to the axis
	// alone.
	const tool_result centre =
		root.run("preview", {"--input", input, "--axis", "centre", "-o", out});
	EXPECT_EQ(centre.status, 0) << centre.err;
}

TEST(ToolImageAxis, TinySizesAreRefusedForTheirSize)
{
	tool_root root;
	for (const char *side : {"1", "2"}) {
		SCOPED_TRACE(side);
		// Only the width is given, so the height in the message is the default 1080. The saved
		// axis lies outside such an image too; status 2 and this message show that the size is
		// refused first.
		const tool_result r = root.run("table", {"--width", side, "--format", "hex"});
		EXPECT_EQ(r.status, 2);
		EXPECT_TRUE(
			contains(r.err, std::string("image size ") + side +
						"x1080 is too small: each side needs at least 3 "
						"pixels"))
			<< r.err;
		// The message must speak of the image size and not of some length that follows from it.
		EXPECT_FALSE(contains(r.err, "length")) << r.err;
	}
}

/*
 * The library refuses a calculation without its geometry: before its image
 * size is set ("Normalization radius is 0"), or a table for an axis within
 * a pixel of the left or the top ("optical axis (1, 5) length ..."). With
 * -v every message of the library shows: the tool never asks for either,
 * in any mode, and refuses such an axis for the table itself.
 */
TEST(ToolImageAxis, TheLibraryAlwaysHasItsGeometry)
{
	const std::vector<std::string> size = {"--width", "64", "--height", "40", "-v"};
	const char *const library_refusals[] = {"Normalization radius is 0", "optical axis ("};
	for (const char *mode : {"0", "1", "2"}) {
		tool_root root(config_set(tool_config(), "Control", "Mode", mode));
		const std::string picture = root.path() + "/preview.png";
		const command_case runs[] = {
			{"point", {"3", "4"}},
			{"point", {"3", "4", "--automatic", "1,0,-0.125"}},
			{"fov", {"90", "60", "--automatic", ",0.1"}},
			{"crop-factor", {"1", "0", "-0.25", "0"}},
			{"table", {"--format", "hex", "--automatic", "1,0,-0.125"}},
			{"preview", {"-o", picture}},
			{"get", {}},
			{"check", {}},
		};
		for (const command_case &c : runs) {
			SCOPED_TRACE("mode " + std::string(mode) + ": " + c.command);
			const tool_result r = root.run(c.command, with(c.args, size));
			for (const char *refusal : library_refusals)
				EXPECT_FALSE(contains(r.err, refusal)) << r.err;
		}
	}

	const std::string near_edge =
		"the optical axis (1, 20) is too close to the image's edge for the table: the "
		"library computes it for an axis more than 1 pixel from the left and the top (x "
		"and y from 2)\n";
	tool_root saved(config_set(tool_config(), "OpticalAxis", "x", "1"));
	tool_root root;
	const struct {
		const tool_root &root;
		std::vector<std::string> axis;
		const char *message;
	} edges[] = {
		{saved, {}, near_edge.c_str()},
		{root, {"--axis", "1,20"}, near_edge.c_str()},
		{root,
		 {"--axis", "5,1"},
		 "the optical axis (5, 1) is too close to the image's edge"},
	};
	for (const auto &e : edges) {
		for (const command_case &c :
		     {command_case{"table", {"--format", "hex"}},
		      command_case{"preview", {"-o", e.root.path() + "/preview.png"}}}) {
			SCOPED_TRACE(std::string(c.command) + " " + e.message);
			const tool_result r =
				e.root.run(c.command, with(c.args, with(size, e.axis)));
			EXPECT_EQ(r.status, 1);
			EXPECT_TRUE(
				contains(r.err, std::string("lens-correction-tool: ") + e.message))
				<< r.err;
			EXPECT_FALSE(contains(r.err, "optical axis (1.0")) << r.err;
			EXPECT_FALSE(contains(r.err, "optical axis (5.0")) << r.err;
		}
	}
	/* A point needs no more than the axis inside the image. */
	const tool_result point = saved.run("point", with({"3", "4"}, size));
	EXPECT_EQ(point.status, 0) << point.err;
}

} /* namespace */
