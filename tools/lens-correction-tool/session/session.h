/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "common/private_root.h"
#include "lens_correction.h"

namespace lct {

/* What the library logged while the tool ran, in order. */
struct library_message {
	int priority;
	std::string text; /* without a trailing newline */
};

/*
 * From now on the library's messages are kept (and still sent to syslog);
 * verbose also prints each on stderr.
 */
void capture_library_messages(bool verbose);
const std::vector<library_message> &library_messages();
/* The errors and warnings logged since the first `mark` messages, joined
 * by "; "; empty when there were none. */
std::string library_errors_since(size_t mark);

/* --root DIR of the command line, checked and applied to the library's
 * paths; the real paths without it. */
void apply_root(const parsed_args &args);

/* The two fraction counts of the configuration. */
struct fixmath_format {
	int32_t math_frac_bits;
	int32_t hw_frac_bits;
};

/* Whether a command may change the camera's files. Only `set` does. */
enum class root_access { read_only, writes };

/*
 * The library initialised from the configuration below --root, as its
 * owner process (lens-correctiond) does: the automatic coefficients at
 * their defaults, in memory only, everything else as the library read it.
 * Its messages are kept from the start (and shown with --verbose); it is
 * released again at the end of the command. Throws a failure with the
 * reason when the library refuses the configuration. A read-only session
 * works on a private copy of the camera's files, so that what the library
 * saves on the way stays in the copy.
 */
class library_session {
public:
	explicit library_session(const parsed_args &args,
				 root_access access = root_access::read_only);
	~library_session();
	library_session(const library_session &) = delete;
	library_session &operator=(const library_session &) = delete;

	/* The fraction counts the library read from the configuration. */
	fixmath_format format() const { return format_; }

	/* The configuration file as the user knows it (not the private copy). */
	const std::string &config_path() const { return config_path_; }

private:
	private_root copy_;
	std::string config_path_;
	fixmath_format format_{};
};

/* text with the paths of the private copy, if any, shown as the camera's. */
std::string shown_paths(const std::string &text);

struct image_size {
	uint32_t width;
	uint32_t height;
	/* The size is an input file's (a photo, OpenCV's calibration), not the
	 * command line's: a size the library cannot take is then the input's
	 * fault, a failure (status 1), not a wrong command line (status 2). */
	bool from_input = false;
};

/* Refuses a size: a wrong command line, or an input's failure. */
[[noreturn]] void refuse_image_size(image_size size, std::string message);

/*
 * The largest image side, the same as lens-correctiond's: pixel positions
 * are fixed-point values in 32 bits, which 16 fraction bits leave room for
 * 32767 pixels; a configuration with more fraction bits allows less
 * (set_image_size).
 */
inline constexpr uint32_t max_image_side = 32767;
/* Half the smaller side, the radius every calculation divides by, must
 * exceed one pixel. */
inline constexpr uint32_t min_image_side = 3;

/* --width and --height, each from 1 to max_image_side; fallback where absent. */
image_size size_arguments(const parsed_args &args, image_size fallback);

/*
 * Sets the library's image size after checking that the geometry can work
 * on it: each side at most max_image_side, and the larger side in fixed
 * point must fit in 32 bits.
 */
void set_image_size(const library_session &session, image_size size);

/* The common options of the subcommands that initialise the library. */
inline constexpr option_spec root_option{"root", 0, true};
inline constexpr option_spec verbose_option{"verbose", 'v', false};
inline constexpr option_spec help_option{"help", 'h', false};
inline constexpr option_spec json_option{"json", 0, false};
inline constexpr option_spec width_option{"width", 0, true};
inline constexpr option_spec height_option{"height", 0, true};
inline constexpr option_spec automatic_option{"automatic", 0, true};

/* The help lines of --automatic, --axis and --root, the same in every
 * subcommand that computes a correction: a literal, so that each help
 * text is one string. */
#define LCT_CORRECTION_OPTIONS_HELP                                                                \
	"  --automatic C1,C2,...  automatic coefficients of mode 2 for this run; they\n"           \
	"               start at each one's default, as on the camera, and an empty\n"             \
	"               entry keeps it (',0,-0.05' sets c2 and c3)\n"                              \
	"In modes 0 and 1 the manual correction is shown (the camera's service calls\n"            \
	"mode 0 off), in mode 2 the automatic one; a line on stderr says which.\n"                 \
	"  --axis centre|X,Y  the optical axis for this run (the image's centre, or a\n"           \
	"               pixel), where the saved one lies outside the image\n"                      \
	"  --root DIR   the camera's directories are below DIR (default /)\n"

/*
 * --automatic C1,C2,...: the automatic coefficients of mode 2 for this
 * run. The owner process keeps them in memory only and starts them at each
 * coefficient's default, as a read-only session does here; an empty entry
 * keeps the default. They are set through the library, which skips
 * read-only and out-of-range values: those are named on stderr.
 */
void apply_automatic_coefficients(const library_session &session, const parsed_args &args);

/* A coefficient with its control data, as the library holds it. */
struct coefficient_view {
	double value;	  /* manual */
	double automatic; /* mode 2 */
	bool has_control; /* false: no control data (the library treats it as read-only) */
	lens_correction_coefficient_control_data control;
};

/* Every coefficient of the library; throws a failure when it cannot be read. */
std::vector<coefficient_view> read_coefficients();

/* Which correction the results show, for the first line of stderr:
 * "mode 0 (off on the camera): the manual correction is shown". */
std::string correction_shown();

constexpr image_size default_image_size{1920, 1080};

} /* namespace lct */
