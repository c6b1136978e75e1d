// SPDX-License-Identifier: LGPL-2.1-or-later
// The tuning page: the controls follow the service's parameter set (from
// GET /api/parameters, each change's answer and every "parameters" event),
// a change is sent when a control moves (one at a time; the latest value
// waits and replaces an older one), and the picture is drawn again after
// each new parameter set (one request at a time, the latest wins).
"use strict";

const state = {
	params: null,      // the parameter set in force
	opened: null,      // the one when the page was opened, for undo
	sending: false,    // a change is with the server
	next: null,        // the change to send after it: {body, keys}
	editing: new Set(),// controls whose value is being sent
	picture: { busy: false, again: false, url: null, drawn: 0 },
	view: "corrected",
	source: "chart",
	photo: false,
};

const $ = (id) => document.getElementById(id);

function message(text, kind) {
	const m = $("message");
	m.textContent = text || "";
	m.dataset.kind = kind || "";
}

function setStatus(connected, text) {
	const s = $("status");
	s.dataset.state = connected ? "connected" : "away";
	s.textContent = text || (connected ? "lens-correctiond connected" : "lens-correctiond away");
}

// The shortest text of a number that reads back as it.
function shown(v) {
	return typeof v === "number" ? String(v) : "–";
}

function buildControls(p) {
	const box = $("coefficients");
	const auto = $("automatic");
	box.textContent = "";
	auto.textContent = "";
	p.coefficients.forEach((c) => {
		const key = c.key;
		const row = document.createElement("div");
		row.className = "coefficient";
		const label = document.createElement("label");
		label.htmlFor = "slider-" + key;
		label.textContent = key + (c.read_only ? " (read-only)" : "");
		const slider = document.createElement("input");
		slider.type = "range";
		slider.id = "slider-" + key;
		slider.dataset.param = key;
		const number = document.createElement("input");
		number.type = "number";
		number.id = "number-" + key;
		number.dataset.param = key;
		number.setAttribute("aria-label", key + " value");
		for (const input of [slider, number]) {
			input.min = c.min;
			input.max = c.max;
			input.step = c.resolution > 0 ? c.resolution : "any";
			input.disabled = c.read_only;
		}
		const limits = document.createElement("span");
		limits.className = "limits";
		limits.textContent = "from " + c.min + " to " + c.max + ", default " + c.default;
		row.append(label, slider, number, limits);
		box.append(row);
		slider.addEventListener("input", () => {
			number.value = slider.value;
			change(key, { manual: { [key]: Number(slider.value) } });
		});
		number.addEventListener("change", () => {
			if (number.value === "" || !isFinite(Number(number.value))) {
				show(state.params);
				return;
			}
			slider.value = number.value;
			change(key, { manual: { [key]: Number(number.value) } });
		});

		const a = document.createElement("div");
		a.className = "coefficient";
		const al = document.createElement("span");
		al.textContent = key;
		const av = document.createElement("output");
		av.id = "auto-" + key;
		av.dataset.param = "auto-" + key;
		a.append(al, av);
		auto.append(a);
	});
}

// Puts the parameter set into the controls, but for those whose own value
// is still on its way.
function show(p) {
	if (!p)
		return;
	const keys = p.coefficients.map((c) => c.key).join(",");
	if ($("coefficients").dataset.keys !== keys) {
		buildControls(p);
		$("coefficients").dataset.keys = keys;
	}
	for (const c of p.coefficients) {
		if (state.editing.has(c.key))
			continue;
		const v = p.manual[c.key];
		$("slider-" + c.key).value = v;
		$("number-" + c.key).value = v;
		$("auto-" + c.key).textContent = shown(p.automatic[c.key]);
	}
	for (const c of p.coefficients)
		$("auto-" + c.key).textContent = shown(p.automatic[c.key]);
	if (!state.editing.has("mode"))
		$("mode").value = String(p.mode);
	const supported = p.alignment.supported;
	for (const id of ["alignment", "alignment-number"]) {
		$(id).disabled = !supported;
		if (!state.editing.has("alignment"))
			$(id).value = p.alignment.value;
	}
	$("alignment-note").textContent = supported ? "" :
		"This camera does not support alignment.";
	$("axis-x").textContent = p.optical_axis.x;
	$("axis-y").textContent = p.optical_axis.y;
	const fov = p.field_of_view;
	$("fov").textContent = fov.corrected ?
		fov.corrected.horizontal.toFixed(2) + "° x " + fov.corrected.vertical.toFixed(2) +
			"° of the lens's " + fov.lens.horizontal + "° x " + fov.lens.vertical + "°" :
		"not computed in mode 1 (the lens's " + fov.lens.horizontal + "° x " +
			fov.lens.vertical + "°)";
	$("crop").textContent = p.crop_factor.toFixed(4);
	$("image-size").textContent = p.image.width + " x " + p.image.height + " pixels";
	$("undo").disabled = !state.opened;
}

function take(p) {
	const before = state.params;
	state.params = p;
	if (!state.opened && p.service.reachable)
		state.opened = p;
	show(p);
	setStatus(p.service.reachable);
	if (!before || before.generation !== p.generation)
		draw();
}

async function post(url, body) {
	const r = await fetch(url, {
		method: "POST",
		headers: { "Content-Type": "application/json" },
		body: JSON.stringify(body),
	});
	let answer = null;
	try {
		answer = await r.json();
	} catch (e) {
		answer = { error: "the server's answer is not JSON (" + r.status + ")" };
	}
	return { ok: r.ok, status: r.status, answer };
}

// A change from a control: sent now, or after the one with the server,
// replacing one that waited for it.
function change(key, body) {
	state.editing.add(key);
	state.next = { body, keys: [key] };
	if (!state.sending)
		sendNext();
}

async function sendNext() {
	const job = state.next;
	state.next = null;
	if (!job)
		return;
	state.sending = true;
	let result;
	try {
		result = await post(job.url || "api/parameters", job.body);
	} catch (e) {
		result = { ok: false, status: 0, answer: { error: "the server cannot be reached" } };
	}
	state.sending = false;
	// Another value of the same control is waiting: it goes next, and the
	// controls stay as the person moves them.
	const waiting = state.next;
	if (!waiting || !job.keys.every((k) => waiting.keys.includes(k)))
		for (const k of job.keys)
			state.editing.delete(k);
	if (result.ok) {
		if (!waiting)
			message(job.note || "", "");
		take(result.answer);
	} else if (result.status !== 409) {
		message(result.answer.error, "refused");
		// The control goes back to the value in force.
		for (const k of job.keys)
			state.editing.delete(k);
		if (result.answer.parameters)
			take(result.answer.parameters);
		else
			show(state.params);
	}
	if (state.next)
		sendNext();
}

// The picture: one request at a time; a new parameter set meanwhile asks
// for one more after it, never a queue.
function pictureUrl() {
	const img = $("preview");
	const p = state.params;
	const ratio = window.devicePixelRatio || 1;
	const parts = state.view === "side-by-side" ? 2 : 1;
	let width = Math.round((img.clientWidth || 640) * ratio / parts);
	width = Math.max(16, Math.min(width, p.image.width, 3840));
	const height = Math.max(16, Math.round(width * p.image.height / p.image.width));
	return "api/preview.png?width=" + width + "&height=" + height + "&view=" + state.view +
		"&source=" + state.source + "&g=" + p.generation + "." + state.picture.drawn;
}

async function draw() {
	const pic = state.picture;
	if (!state.params)
		return;
	if (pic.busy) {
		pic.again = true;
		return;
	}
	pic.busy = true;
	pic.again = false;
	const drawing = state.params;
	try {
		const r = await fetch(pictureUrl());
		if (r.ok) {
			const blob = await r.blob();
			const url = URL.createObjectURL(blob);
			const img = $("preview");
			await new Promise((resolve) => {
				img.onload = img.onerror = resolve;
				img.src = url;
			});
			if (pic.url)
				URL.revokeObjectURL(pic.url);
			pic.url = url;
			// What the picture shows, for whoever checks it.
			img.dataset.generation = String(drawing.generation);
			window.shownParameters = drawing;
			document.dispatchEvent(new CustomEvent("picture-drawn"));
		} else if (r.status !== 409) {
			const answer = await r.json().catch(() => ({}));
			message(answer.error || "the picture cannot be drawn (" + r.status + ")", "refused");
		}
	} catch (e) {
		// The server is away: the status says so.
	}
	pic.busy = false;
	if (pic.again)
		draw();
}

function events() {
	const source = new EventSource("api/events");
	source.addEventListener("parameters", (e) => take(JSON.parse(e.data)));
	source.addEventListener("service", (e) => {
		const s = JSON.parse(e.data);
		setStatus(s.reachable);
	});
	source.addEventListener("photo", (e) => {
		const p = JSON.parse(e.data);
		state.photo = p.source === "photo";
		const radio = document.querySelector("input[name=source][value=photo]");
		radio.disabled = !state.photo;
		if (!state.photo && state.source === "photo") {
			state.source = "chart";
			document.querySelector("input[name=source][value=chart]").checked = true;
		}
		if (state.source === "photo" || state.photo) {
			if (state.photo) {
				state.source = "photo";
				radio.checked = true;
			}
			state.picture.drawn++;
			draw();
		}
	});
	source.addEventListener("calibration", (e) => calibrationEvent(JSON.parse(e.data)));
	source.onerror = () => setStatus(false, "the page's server cannot be reached");
	source.onopen = () => {
		if (state.params)
			setStatus(state.params.service.reachable);
	};
}

async function putPhoto(file) {
	message("reading " + file.name + "…", "");
	try {
		const r = await fetch("api/photo", { method: "PUT", body: file,
			headers: { "Content-Type": file.type || "application/octet-stream" } });
		const answer = await r.json().catch(() => ({}));
		message(r.ok ? "photo " + file.name + " (" + answer.width + " x " + answer.height + ")" :
			answer.error || "the photo was refused (" + r.status + ")", r.ok ? "" : "refused");
	} catch (e) {
		message("the server cannot be reached", "refused");
	}
}

async function calibrate(files) {
	const form = new FormData();
	form.append("board", $("board").value.trim());
	for (const f of files)
		form.append("photo", f, f.name);
	$("calibration-result").hidden = true;
	$("calibration-state").textContent = "sending " + files.length + " photos…";
	try {
		const r = await fetch("api/calibrate", { method: "POST", body: form });
		const answer = await r.json().catch(() => ({}));
		if (!r.ok)
			$("calibration-state").textContent = answer.error || "refused (" + r.status + ")";
	} catch (e) {
		$("calibration-state").textContent = "the server cannot be reached";
	}
}

function calibrationEvent(c) {
	const text = $("calibration-state");
	if (c.state === "running") {
		text.textContent = c.message ? c.message :
			"finding the " + c.board + " board in " + c.photos + " photos…";
		return;
	}
	if (c.state === "failed") {
		text.textContent = "the calibration failed: " + c.error;
		return;
	}
	const result = c.result;
	text.textContent = "fitted on " + result.photos.filter((p) => p.found).length + " of " +
		result.photos.length + " photos";
	const body = $("calibration-values");
	body.textContent = "";
	for (const k of result.coefficients) {
		const tr = document.createElement("tr");
		const a = document.createElement("td");
		a.textContent = k.key + (k.fitted ? "" : " (kept)");
		const b = document.createElement("td");
		b.textContent = k.value;
		b.dataset.param = "fit-" + k.key;
		tr.append(a, b);
		body.append(tr);
	}
	$("calibration-figures").textContent = "rms " + result.rms_before.toFixed(3) + " px before, " +
		result.rms_after.toFixed(3) + " px after; uncertainty up to " +
		result.uncertainty.toFixed(3) + " px";
	$("calibration-report").src = "api/calibrate/report.png?t=" + Date.now();
	$("calibration-result").hidden = false;
}

function dropZone(zone, input, take) {
	zone.addEventListener("dragover", (e) => {
		e.preventDefault();
		zone.classList.add("over");
	});
	zone.addEventListener("dragleave", () => zone.classList.remove("over"));
	zone.addEventListener("drop", (e) => {
		e.preventDefault();
		zone.classList.remove("over");
		if (e.dataTransfer.files.length)
			take(e.dataTransfer.files);
	});
	input.addEventListener("change", () => {
		if (input.files.length)
			take(input.files);
		input.value = "";
	});
}

function undo() {
	const o = state.opened;
	if (!o)
		return;
	const manual = {};
	for (const c of o.coefficients)
		if (!c.read_only)
			manual[c.key] = o.manual[c.key];
	const steps = [{ body: { manual, mode: o.mode }, keys: Object.keys(manual).concat("mode") }];
	if (o.alignment.supported)
		steps.push({ body: { alignment: o.alignment.value }, keys: ["alignment"] });
	(async () => {
		for (const s of steps) {
			state.next = s;
			s.note = "back to the values when the page was opened";
			await sendNext();
		}
	})();
}

async function start() {
	$("mode").addEventListener("change", () =>
		change("mode", { mode: Number($("mode").value) }));
	$("alignment").addEventListener("input", () => {
		$("alignment-number").value = $("alignment").value;
		change("alignment", { alignment: Number($("alignment").value) });
	});
	$("alignment-number").addEventListener("change", () => {
		$("alignment").value = $("alignment-number").value;
		change("alignment", { alignment: Number($("alignment-number").value) });
	});
	for (const radio of document.querySelectorAll("input[name=view]"))
		radio.addEventListener("change", () => {
			state.view = radio.value;
			draw();
		});
	for (const radio of document.querySelectorAll("input[name=source]"))
		radio.addEventListener("change", () => {
			state.source = radio.value;
			draw();
		});
	$("undo").addEventListener("click", undo);
	$("defaults").addEventListener("click", () => {
		state.next = { body: { defaults: true }, keys: [] };
		if (!state.sending)
			sendNext();
	});
	dropZone($("photo-drop"), $("photo-file"), (files) => putPhoto(files[0]));
	dropZone($("board-drop"), $("board-files"), (files) => calibrate(Array.from(files)));
	$("apply-calibration").addEventListener("click", () => {
		state.next = { body: {}, keys: [], url: "api/calibrate/apply",
			note: "the fitted coefficients are applied; the optical axis stays as it is" };
		if (!state.sending)
			sendNext();
	});
	let resize = null;
	window.addEventListener("resize", () => {
		clearTimeout(resize);
		resize = setTimeout(draw, 200);
	});
	try {
		const r = await fetch("api/parameters");
		take(await r.json());
	} catch (e) {
		setStatus(false, "the page's server cannot be reached");
	}
	events();
}

start();
