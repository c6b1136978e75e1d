/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration_job.h"

#include <json-glib/json-glib.h>
#include <signal.h>
#include <string.h>

#include "common/private_root.h"
#include "common/text_output.h"
#include "http_server.h"
#include "photo_source.h"
#include "web_log.h"

namespace lcw {

namespace {

/* The largest report picture read back. */
constexpr gsize max_report_bytes = 64 * 1024 * 1024;

/* A photo's file name in the job's directory: its number and the safe
 * characters of the name it was uploaded with. */
std::string photo_file_name(size_t index, const char *uploaded, bool jpeg)
{
	std::string name;
	// Taking the base name drops directories, so an uploaded path cannot place the photo
	// elsewhere.
	g_autofree char *base = uploaded ? g_path_get_basename(uploaded) : g_strdup("");
	for (const char *c = base; *c && name.size() < 64; c++)
		name += g_ascii_isalnum(*c) || *c == '.' || *c == '-' || *c == '_' ? *c : '_';
	// The base name of an empty string is ".", so an empty upload name ends up here as well as a
	// hidden one.
	if (name.empty() || name[0] == '.')
		name = std::string("photo") + (jpeg ? ".jpg" : ".png");
	char prefix[16];
	// The number keeps two uploads of the same name apart: a second photo called "my photo.jpg"
	// becomes "02-my_photo.jpg".
	snprintf(prefix, sizeof(prefix), "%02zu-", index + 1);
	return prefix + name;
}

/* "COLSxROWS" of whole numbers; the tool checks their range. */
bool board_text(const std::string &board)
{
	// "9x6" passes; "x6", "9x" and "9x6x2" do not, the last because its second x is no digit.
	const size_t x = board.find('x');
	if (x == std::string::npos || x == 0 || x + 1 >= board.size() || board.size() > 7)
		return false;
	for (size_t i = 0; i < board.size(); i++)
		if (i != x && !g_ascii_isdigit(board[i]))
			return false;
	return true;
}

std::string string_json(const std::string &s)
{
	lct::json_writer j;
	j.value(s);
	std::string text = j.text();
	// The last character of the writer's text is dropped, so that the string can stand inside a
	// larger JSON object.
	text.pop_back();
	return text;
}

/* The tool's message without its name. */
std::string without_prefix(std::string line)
{
	const std::string prefix = "lens-correction-tool: ";
	if (line.compare(0, prefix.size(), prefix) == 0)
		line.erase(0, prefix.size());
	return line;
}

} /* namespace */

// One object serves successive calibrations. start launches the tool and three asynchronous
// operations, whose callbacks meet in maybe_done; that stores the outcome for status, report and
// fitted. A non-null process_ marks a calibration as running.
calibration_job::calibration_job(std::string tool, event_sink events)
    : tool_(std::move(tool)), events_(std::move(events))
{
}

calibration_job::~calibration_job()
{
	// The timeout callback holds a bare pointer to this object, so it has to go before the object
	// does.
	if (timeout_id_)
		g_source_remove(timeout_id_);
	if (cancel_)
		g_cancellable_cancel(cancel_);
	if (process_) {
		g_subprocess_force_exit(process_);
		/* The callbacks still pending hold no pointer to this: they
		 * were cancelled. */
		g_object_unref(process_);
	}
	g_clear_object(&err_);
	g_clear_object(&out_);
	g_clear_object(&cancel_);
	lct::remove_tree(dir_);
}

// json_value is inserted as it stands, so it must already be valid JSON; plain text goes through
// string_json first. An empty member sends the state alone.
void calibration_job::event(const char *state, const std::string &member,
			    const std::string &json_value)
{
	std::string data = std::string("{\"state\":\"") + state + "\"";
	if (!member.empty())
		data += ",\"" + member + "\":" + json_value;
	events_("calibration", data + "}");
}

// Checks the whole form, writes the photos to a fresh directory, starts the tool there and answers
// 202 without waiting for it. A refusal on the way leaves process_ null, so another attempt is
// possible, and the outcome of the previous calibration stays readable until a new process has
// started.
void calibration_job::start(SoupServerMessage *msg, std::shared_ptr<const lct::private_root> root)
{
	if (process_) {
		reply_error(msg, SOUP_STATUS_CONFLICT,
			    "a calibration is running; one runs at a time");
		return;
	}
	g_autoptr(GBytes) body =
		soup_message_body_flatten(soup_server_message_get_request_body(msg));
	g_autoptr(SoupMultipart) parts =
		soup_multipart_new_from_message(soup_server_message_get_request_headers(msg), body);
	if (!parts) {
		reply_error(msg, SOUP_STATUS_BAD_REQUEST,
			    "the body is not multipart/form-data with its boundary");
		return;
	}
	std::string board;
	struct photo {
		GBytes *data;
		std::string name;
	};
	std::vector<photo> photos;
	// Each kept photo holds its own reference to its data, so every way out from here to the end
	// of the writing loop must call this.
	auto free_photos = [&] {
		for (photo &p : photos)
			g_bytes_unref(p.data);
	};
	for (int i = 0; i < soup_multipart_get_length(parts); i++) {
		SoupMessageHeaders *headers = nullptr;
		GBytes *data = nullptr;
		if (!soup_multipart_get_part(parts, i, &headers, &data))
			continue;
		g_autofree char *disposition = nullptr;
		GHashTable *params = nullptr;
		if (!soup_message_headers_get_content_disposition(headers, &disposition, &params))
			continue;
		const char *name = static_cast<const char *>(g_hash_table_lookup(params, "name"));
		const char *filename =
			static_cast<const char *>(g_hash_table_lookup(params, "filename"));
		gsize size = 0;
		const auto *bytes = static_cast<const uint8_t *>(g_bytes_get_data(data, &size));
		const std::string field = name ? name : "";
		std::string refusal;
		if (field == "board") {
			board.assign(reinterpret_cast<const char *>(bytes), size);
		} else if (field == "photo") {
			// The leading bytes decide the type, not the name; the size is tested first so that a
			// short part is not read past its end.
			const bool jpeg = size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 &&
					  bytes[2] == 0xff;
			const bool png = size >= 8 && bytes[0] == 0x89 && bytes[1] == 'P';
			if (photos.size() >= max_calibration_photos)
				refusal = "too many photos: at most " +
					  std::to_string(max_calibration_photos);
			else if (!jpeg && !png)
				refusal = std::string("photo ") +
					  lct::printable(filename ? filename : "") +
					  " is not a JPEG or PNG image";
			else if (size > max_photo_bytes)
				refusal = std::string("photo ") +
					  lct::printable(filename ? filename : "") +
					  " is larger than " + std::to_string(max_photo_bytes) +
					  " bytes";
			else
				photos.push_back({g_bytes_ref(data),
						  photo_file_name(photos.size(), filename, jpeg)});
		} else {
			refusal = "unknown field '" + lct::printable(field) +
				  "': the form has board and photo";
		}
		// name and filename point into this table, so it is destroyed only after the refusal text
		// and the photo's name have been built from them.
		g_hash_table_destroy(params);
		if (!refusal.empty()) {
			free_photos();
			reply_error(msg, SOUP_STATUS_UNPROCESSABLE_ENTITY, refusal);
			return;
		}
	}
	if (!board_text(board) || photos.size() < 3) {
		free_photos();
		reply_error(msg, SOUP_STATUS_UNPROCESSABLE_ENTITY,
			    !board_text(board) ? "board: COLSxROWS inner corners, e.g. 9x6"
					       : "at least 3 photos of the board are needed");
		return;
	}

	// Removes what an attempt that failed after creating its directory left behind; a finished
	// calibration has already cleared dir_.
	lct::remove_tree(dir_);
	g_autoptr(GError) error = nullptr;
	g_autofree char *dir = g_dir_make_tmp("lens-correction-web-calibration-XXXXXX", &error);
	if (!dir) {
		free_photos();
		reply_error(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR,
			    std::string("cannot make a directory for the photos: ") +
				    error->message);
		return;
	}
	dir_ = dir;
	std::vector<std::string> argv = {tool_,	      "calibrate", "--root",   root->directory(),
					 "--board",   board,	   "--axis",   "keep",
					 "--dry-run", "--json",	   "--report", "report.png"};
	for (const photo &p : photos) {
		gsize size = 0;
		const void *data = g_bytes_get_data(p.data, &size);
		const std::string path = dir_ + "/" + p.name;
		if (!g_file_set_contents(path.c_str(), static_cast<const char *>(data),
					 static_cast<gssize>(size), &error)) {
			free_photos();
			reply_error(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR,
				    std::string("cannot write the photos: ") + error->message);
			return;
		}
		// The name alone is enough because the tool runs inside dir_. It begins with the photo's
		// number, so it can neither pass for an option nor collide with report.png.
		argv.push_back(p.name);
	}
	const size_t count = photos.size();
	free_photos();

	std::vector<const char *> args;
	// These pointers lead into the strings of argv, which must stay unchanged until the process
	// has been spawned.
	for (const std::string &a : argv)
		args.push_back(a.c_str());
	args.push_back(nullptr);
	g_autoptr(GSubprocessLauncher) launcher =
		g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
			G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
	g_subprocess_launcher_set_cwd(launcher, dir_.c_str());
	process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
	if (!process_) {
		reply_error(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR,
			    "cannot start " + tool_ + ": " + error->message);
		return;
	}
	// Keeps the private root alive while the tool works on its directory; maybe_done lets it go.
	root_ = std::move(root);
	state_ = "running";
	result_.clear();
	error_.clear();
	last_error_line_.clear();
	no_calibrate_ = false;
	report_.clear();
	exit_status_ = -1;
	cancel_ = g_cancellable_new();
	err_ = g_data_input_stream_new(g_subprocess_get_stderr_pipe(process_));
	out_ = g_memory_output_stream_new_resizable();
	// One each for the end of stderr, the end of stdout and the exit of the process. Each of the
	// three callback chains calls maybe_done once unless it is cancelled, so a further operation
	// needs a higher count.
	pending_ = 3;
	g_data_input_stream_read_line_async(err_, G_PRIORITY_DEFAULT, cancel_, read_line, this);
	g_output_stream_splice_async(out_, g_subprocess_get_stdout_pipe(process_),
				     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET, G_PRIORITY_DEFAULT,
				     cancel_, read_output, this);
	g_subprocess_wait_async(process_, cancel_, waited, this);
	timeout_id_ = g_timeout_add_seconds(
		calibration_seconds,
		[](gpointer self) -> gboolean {
			auto *job = static_cast<calibration_job *>(self);
			// Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten here to keep
			// it from being removed a second time.
			job->timeout_id_ = 0;
			job->last_error_line_ = "the calibration took longer than " +
						std::to_string(calibration_seconds) +
						" s and was stopped";
			// Only stops the process; the calibration still ends through the three callbacks,
			// where a death by signal counts as a failure.
			g_subprocess_force_exit(job->process_);
			return G_SOURCE_REMOVE;
		},
		this);

	lct::json_writer j;
	j.begin_object().key("state").value("running").key("photos").value(
		static_cast<int64_t>(count));
	j.key("board").value(board).end_object();
	std::string text = j.text();
	text.pop_back();
	events_("calibration", text);
	reply_json(msg, SOUP_STATUS_ACCEPTED, text);
}

void calibration_job::read_line(GObject *source, GAsyncResult *result, gpointer self)
{
	g_autoptr(GError) error = nullptr;
	gsize length = 0;
	g_autofree char *line = g_data_input_stream_read_line_finish_utf8(
		G_DATA_INPUT_STREAM(source), result, &length, &error);
	// After a cancellation the job may already be destroyed, so self must not be touched before
	// this test. The other two callbacks keep the same order.
	if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
		return;
	auto *job = static_cast<calibration_job *>(self);
	// No line means the end of the stream or a read error; either way stderr is finished.
	if (!line) {
		job->maybe_done();
		return;
	}
	/* A tool without calibrate refuses the command line and prints its
	 * usage: that is no progress to show, and the reason is said once
	 * the tool has ended. */
	if (strcmp(line, "lens-correction-tool: unknown command 'calibrate'") == 0)
		job->no_calibrate_ = true;
	if (!job->no_calibrate_) {
		// Each line is both progress and a possible reason: if the tool fails, the last one
		// becomes the error shown.
		job->last_error_line_ = without_prefix(line);
		job->event("running", "message", string_json(job->last_error_line_));
	}
	g_data_input_stream_read_line_async(job->err_, G_PRIORITY_DEFAULT, job->cancel_, read_line,
					    job);
}

void calibration_job::read_output(GObject *source, GAsyncResult *result, gpointer self)
{
	g_autoptr(GError) error = nullptr;
	// Errors other than a cancellation still count as an end, since otherwise pending_ would not
	// reach zero.
	g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
	if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
		return;
	static_cast<calibration_job *>(self)->maybe_done();
}

void calibration_job::waited(GObject *source, GAsyncResult *result, gpointer self)
{
	g_autoptr(GError) error = nullptr;
	if (!g_subprocess_wait_finish(G_SUBPROCESS(source), result, &error) &&
	    g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
		return;
	auto *job = static_cast<calibration_job *>(self);
	// An exit status exists only for a normal exit; -1 stands for a process ended by a signal and
	// cannot pass as success.
	job->exit_status_ = g_subprocess_get_if_exited(job->process_)
				    ? g_subprocess_get_exit_status(job->process_)
				    : -1;
	job->maybe_done();
}

// The three operations may end in any order, and only the last does the work. By then the output
// is complete and the exit status known.
void calibration_job::maybe_done()
{
	if (--pending_ > 0)
		return;
	if (timeout_id_) {
		g_source_remove(timeout_id_);
		timeout_id_ = 0;
	}
	auto *memory = G_MEMORY_OUTPUT_STREAM(out_);
	const auto *data = static_cast<const char *>(g_memory_output_stream_get_data(memory));
	// Copies the output, because the data belongs to out_, which is released below.
	std::string out(data ? data : "", g_memory_output_stream_get_data_size(memory));
	while (!out.empty() && (out.back() == '\n' || out.back() == '\0'))
		out.pop_back();
	// From here on start no longer sees a running calibration.
	g_clear_object(&process_);
	root_.reset();
	g_clear_object(&err_);
	g_clear_object(&out_);
	g_clear_object(&cancel_);
	if (exit_status_ == 0 && !out.empty()) {
		state_ = "done";
		result_ = out;
		g_autofree char *png = nullptr;
		gsize size = 0;
		const std::string report = dir_ + "/report.png";
		// The picture is optional: one that is missing or too large leaves report_ empty and the
		// calibration still counts as done, while report answers 404.
		if (g_file_get_contents(report.c_str(), &png, &size, nullptr) &&
		    size <= max_report_bytes)
			report_.assign(png, png + size);
		// The tool was run with --json, so its output goes into the event unquoted.
		event("done", "result", result_);
	} else {
		state_ = "failed";
		if (no_calibrate_)
			error_ = tool_ + " has no calibrate: it was built without OpenCV, so this "
					 "server cannot calibrate";
		else
			error_ = last_error_line_.empty() ? "the calibration failed"
							  : last_error_line_;
		event("failed", "error", string_json(error_));
	}
	lct::remove_tree(dir_);
	dir_.clear();
}

void calibration_job::status(SoupServerMessage *msg) const
{
	std::string data = "{\"state\":\"" + state_ + "\"";
	if (state_ == "done")
		data += ",\"result\":" + result_;
	// The error is plain text and needs quoting, unlike the result.
	if (state_ == "failed")
		data += ",\"error\":" + string_json(error_);
	reply_json(msg, SOUP_STATUS_OK, data + "}");
}

void calibration_job::report(SoupServerMessage *msg) const
{
	if (report_.empty()) {
		reply_error(msg, SOUP_STATUS_NOT_FOUND, "no calibration report");
		return;
	}
	reply(msg, SOUP_STATUS_OK, "image/png", report_.data(), report_.size());
}

// Picks the coefficients marked as fitted out of the tool's result, as two parallel lists. Both
// are emptied first, so they are empty whenever the answer is false, including when nothing was
// fitted. The numbers count from 1 as in the keys: "c3" gives 3.
bool calibration_job::fitted(std::vector<uint32_t> &numbers, std::vector<double> &values) const
{
	numbers.clear();
	values.clear();
	if (state_ != "done")
		return false;
	g_autoptr(JsonParser) parser = json_parser_new_immutable();
	if (!json_parser_load_from_data(parser, result_.data(), static_cast<gssize>(result_.size()),
					nullptr))
		return false;
	JsonNode *root = json_parser_get_root(parser);
	if (!root || !JSON_NODE_HOLDS_OBJECT(root))
		return false;
	JsonArray *coefficients =
		json_object_get_array_member(json_node_get_object(root), "coefficients");
	if (!coefficients)
		return false;
	for (guint i = 0; i < json_array_get_length(coefficients); i++) {
		JsonObject *c = json_array_get_object_element(coefficients, i);
		if (!c || !json_object_get_boolean_member(c, "fitted"))
			continue;
		const char *key = json_object_get_string_member(c, "key");
		guint64 n = 0;
		// Skips an entry whose key is not "c" followed by a number from 1 to 1024, without giving
		// up on the others.
		if (!key || key[0] != 'c' ||
		    !g_ascii_string_to_unsigned(key + 1, 10, 1, 1024, &n, nullptr))
			continue;
		numbers.push_back(static_cast<uint32_t>(n));
		values.push_back(json_object_get_double_member(c, "value"));
	}
	return !numbers.empty();
}

} /* namespace lcw */
