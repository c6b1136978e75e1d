// SPDX-License-Identifier: LGPL-2.1-or-later
// The tuning page in a real browser: Debian's Chromium, driven by
// playwright-core, against the real lens-correction-web, lens-correctiond
// and a private dbus-daemon that this script starts.
//
//   node page_test.mjs CASE
//
// One case a run (CTest runs each as a test of its own). Exit status 0
// passed, 1 failed, 77 skipped (no Chromium, or no node modules: with
// CI=true those fail instead, so that CI cannot skip them unnoticed).
//
// The environment names what it needs: LC_WEB_SERVER, LC_DAEMON, LC_TOOL
// (the built programs), LC_SOURCE_DIR, LC_NODE_MODULES (where npm ci
// installed playwright-core), LC_SCREENSHOTS (the directory the
// screenshots are kept in), LC_OPENCV_SAMPLES_DIR (the chessboard photos),
// and CHROMIUM (else chromium on PATH).
import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const env = process.env;
const SKIP = 77;

class Skip extends Error {}

function skip(why) {
	throw new Skip(why);
}

function skipped(why) {
	if (env.CI === "true") {
		console.error("FAIL: " + why + " (CI runs the browser tests: they may not skip)");
		process.exit(1);
	}
	console.log("SKIP: " + why);
	process.exit(SKIP);
}

function findChromium() {
	if (env.CHROMIUM)
		return fs.existsSync(env.CHROMIUM) ? env.CHROMIUM : null;
	for (const dir of (env.PATH || "").split(":")) {
		for (const name of ["chromium", "chromium-browser"]) {
			const p = path.join(dir, name);
			try {
				fs.accessSync(p, fs.constants.X_OK);
				return p;
			} catch (e) {
				// not here
			}
		}
	}
	return null;
}

function loadPlaywright() {
	try {
		const require = createRequire(path.join(env.LC_NODE_MODULES || ".", "noop.js"));
		return require("playwright-core");
	} catch (e) {
		return null;
	}
}

// --- the services ----------------------------------------------------

const children = [];

function start(program, args, options = {}) {
	const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
	child.log = "";
	child.stderr.on("data", (d) => (child.log += d));
	children.push(child);
	child.exited = new Promise((resolve) => child.on("exit", (code, signal) =>
		resolve(code === null ? 128 + os.constants.signals[signal] : code)));
	return child;
}

function firstLines(child, n, timeoutMs = 20000) {
	return new Promise((resolve, reject) => {
		const lines = [];
		const rl = readline.createInterface({ input: child.stdout });
		const timer = setTimeout(() => reject(new Error("no output within " + timeoutMs +
			" ms; its messages: " + child.log)), timeoutMs);
		rl.on("line", (line) => {
			lines.push(line);
			if (lines.length === n) {
				clearTimeout(timer);
				resolve(lines);
			}
		});
		child.on("exit", () => {
			clearTimeout(timer);
			reject(new Error("it ended; its messages: " + child.log));
		});
	});
}

async function stop(child) {
	if (child.exitCode === null && child.signalCode === null)
		child.kill("SIGTERM");
	return child.exited;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, check, timeoutMs = 10000) {
	const deadline = Date.now() + timeoutMs;
	for (;;) {
		const v = await check();
		if (v)
			return v;
		if (Date.now() > deadline)
			throw new Error("timed out waiting for " + what);
		await sleep(50);
	}
}

// A copy of the example camera, changed by edit (its configuration text).
function cameraRoot(dir, edit) {
	const root = path.join(dir, "camera");
	fs.cpSync(path.join(env.LC_SOURCE_DIR, "data", "example"), root, { recursive: true });
	const conf = path.join(root, "etc", "lens_correction", "lens_correction.conf");
	if (edit)
		fs.writeFileSync(conf, edit(fs.readFileSync(conf, "utf8")));
	return root;
}

// The bus, the daemon on the root and the server; the daemon can be
// stopped and started again.
async function stack(dir, { width = 1920, height = 1080, edit } = {}) {
	const root = cameraRoot(dir, edit);
	const bus = start("dbus-daemon", ["--session", "--nofork", "--nopidfile",
		"--address=unix:path=" + path.join(dir, "bus"), "--print-address=1"]);
	const [address] = await firstLines(bus, 1);
	const s = { dir, root, address, width, height, daemon: null, server: null };
	s.startDaemon = async () => {
		s.daemon = start(env.LC_DAEMON, ["--address", address, "--root", root,
			"--width", String(width), "--height", String(height)]);
		await until("lens-correctiond to serve", () => tool(s, ["get", "--service"]).status === 0);
	};
	s.stopDaemon = async () => {
		const code = await stop(s.daemon);
		if (code !== 0)
			throw new Error("lens-correctiond ended with " + code + ": " + s.daemon.log);
	};
	await s.startDaemon();
	s.server = start(env.LC_WEB_SERVER, ["--listen", "127.0.0.1:0", "--address", address,
		"--root", root,
		"--width", String(width), "--height", String(height), "--tool", env.LC_TOOL]);
	[s.url] = await firstLines(s.server, 1);
	return s;
}

function tool(s, args) {
	const r = spawnSync(env.LC_TOOL, [args[0], "--address", s.address, ...args.slice(1)],
		{ encoding: "utf8" });
	return { status: r.status, out: r.stdout, err: r.stderr };
}

// What the service holds, as lens-correction-tool get --service says.
function serviceParameters(s) {
	const r = tool(s, ["get", "--service", "--json"]);
	if (r.status !== 0)
		throw new Error("get --service: " + r.err);
	return JSON.parse(r.out);
}

function serviceCoefficient(s, key) {
	return serviceParameters(s).coefficients.find((c) => c.key === key).value;
}

function serviceMode(s) {
	return serviceParameters(s).mode;
}

// --- the browser -----------------------------------------------------

async function browserFor(playwright, chromium) {
	// The browser would otherwise talk to the test's bus (or the
	// developer's session): it has no business there.
	const browserEnv = { ...env };
	delete browserEnv.DBUS_SESSION_BUS_ADDRESS;
	delete browserEnv.DBUS_SYSTEM_BUS_ADDRESS;
	const root = typeof process.getuid === "function" && process.getuid() === 0;
	return playwright.chromium.launch({
		executablePath: chromium,
		env: browserEnv,
		// Chromium's sandbox does not start as root; nobody else goes without it.
		chromiumSandbox: !root,
		args: ["--disable-gpu", "--no-first-run", "--disable-background-networking",
			"--disable-component-update", "--disable-sync", "--disable-quic"],
	});
}

// A page of the server whose console errors are collected.
async function openPage(browser, s, viewport = { width: 1280, height: 1000 }) {
	const page = await browser.newPage({ viewport });
	page.errors = [];
	page.on("console", (m) => {
		if (m.type() === "error")
			page.errors.push(m.text());
	});
	page.on("pageerror", (e) => page.errors.push(e.message));
	await page.goto(s.url);
	await page.waitForSelector("#status[data-state=connected]");
	await page.waitForFunction(() => document.getElementById("preview").dataset.generation);
	return page;
}

// The picture as the page decoded it: its size and a sample of its RGBA bytes.
function pixels(page) {
	return page.evaluate(async () => {
		const img = document.getElementById("preview");
		// A picture being swapped has no size until it is decoded.
		while (!img.complete || !img.naturalWidth)
			await new Promise((r) => setTimeout(r, 10));
		const c = document.createElement("canvas");
		c.width = img.naturalWidth;
		c.height = img.naturalHeight;
		const g = c.getContext("2d");
		g.drawImage(img, 0, 0);
		// Every 7th byte is enough to tell pictures apart, and cheap to send.
		const data = g.getImageData(0, 0, c.width, c.height).data;
		const out = [c.width, c.height];
		for (let i = 0; i < data.length; i += 7)
			out.push(data[i]);
		return out;
	});
}

function differing(a, b) {
	let n = 0;
	for (let i = 0; i < Math.min(a.length, b.length); i++)
		if (a[i] !== b[i])
			n++;
	return n + Math.abs(a.length - b.length);
}

// Moves a slider as a person's drag does: a new value and its input event.
function slide(page, key, value) {
	return page.evaluate(([k, v]) => {
		const s = document.getElementById("slider-" + k);
		s.value = String(v);
		s.dispatchEvent(new Event("input", { bubbles: true }));
	}, [key, value]);
}

const sliderValue = (page, key) =>
	page.evaluate((k) => Number(document.getElementById("slider-" + k).value), key);
// The number field holds the value exactly; the slider the nearest step.
const numberValue = (page, key) =>
	page.evaluate((k) => Number(document.getElementById("number-" + k).value), key);

function median(values) {
	const v = [...values].sort((a, b) => a - b);
	return v[Math.floor(v.length / 2)];
}

function check(condition, what) {
	if (!condition)
		throw new Error(what);
}

// --- the cases -------------------------------------------------------

const cases = {
	// Loads without a console error, with every control named as
	// integrators rely on; keyboard alone moves c3; a phone-sized screen
	// shows it all.
	async loads(ctx) {
		const { browser, s } = ctx;
		const page = await openPage(browser, s);
		for (const name of ["c1", "c2", "c3", "c4", "auto-c1", "auto-c4", "mode", "alignment",
			"axis-x", "axis-y"])
			check(await page.locator(`[data-param="${name}"]`).count() > 0,
				"no control data-param=" + name);
		check(await page.locator("#slider-c1").isDisabled(), "read-only c1 is editable");
		check(await page.locator("#alignment").isDisabled(),
			"alignment is editable on a camera without it");
		check(await page.locator("[data-param=axis-x]").textContent() === "960", "axis x");
		await ctx.shot(page, "loads");
		// The keyboard alone: focus c3's slider and press the right arrow.
		const before = serviceCoefficient(s, "c3");
		await page.focus("#slider-c3");
		await page.keyboard.press("ArrowRight");
		await until("c3 to change through the keyboard",
			() => serviceCoefficient(s, "c3") > before);
		const phone = await openPage(browser, s, { width: 390, height: 844 });
		const overflow = await phone.evaluate(() =>
			document.documentElement.scrollWidth > window.innerWidth + 1);
		check(!overflow, "the page is wider than a phone's screen");
		await ctx.shot(phone, "loads-phone", true);
		check(page.errors.length === 0 && phone.errors.length === 0,
			"console errors: " + page.errors.concat(phone.errors).join("; "));
	},

	// Moving c3 changes the service's coefficient and the picture; the
	// time from the slider's input to the new picture decoded, over 20
	// moves at 1280 x 720.
	async slider(ctx) {
		const { browser, s } = ctx;
		const page = await openPage(browser, s, { width: 1320, height: 1000 });
		await page.evaluate(() => {
			document.getElementById("preview").style.width = "1280px";
		});
		const opened = serviceCoefficient(s, "c3");
		const openedMode = serviceMode(s);
		const before = await pixels(page);
		await slide(page, "c3", -0.2);
		await until("the service's c3 to be -0.2",
			() => Math.abs(serviceCoefficient(s, "c3") + 0.2) < 1e-4);
		await until("the picture to change", async () => differing(before, await pixels(page)) > 0);
		const after = await pixels(page);
		check(differing(before, after) > before.length / 100,
			"the picture hardly changed: " + differing(before, after) + " bytes");
		// From the slider's input to the picture of its value decoded.
		const times = await page.evaluate(async () => {
			const out = [];
			for (let i = 0; i < 20; i++) {
				const value = Number((-0.3 + i * 0.02).toFixed(2));
				const s = document.getElementById("slider-c3");
				const img = document.getElementById("preview");
				const t0 = performance.now();
				s.value = String(value);
				s.dispatchEvent(new Event("input", { bubbles: true }));
				for (;;) {
					const p = window.shownParameters;
					if (p && Math.abs(p.manual.c3 - value) < 1e-4 && img.complete &&
					    img.naturalWidth > 0)
						break;
					if (performance.now() - t0 > 10000)
						return "no picture of c3 = " + value + " within 10 s";
					await new Promise((r) => setTimeout(r, 1));
				}
				out.push(performance.now() - t0);
				await new Promise((r) => setTimeout(r, 30));
			}
			return out;
		});
		check(Array.isArray(times), times);
		const m = median(times);
		console.log("slider input to the new 1280x720 picture decoded: median " + m.toFixed(1) +
			" ms of 20, slowest " + Math.max(...times).toFixed(1) + " ms");
		check(m < 1500, "the median is " + m + " ms");
		await ctx.shot(page, "slider");

		// The mode from its control, then undo: back to the values the
		// page was opened with, in the service and on the page.
		const mode = openedMode === 2 ? 1 : 2;
		await page.selectOption("#mode", String(mode));
		await until("the service's mode to be " + mode, () => serviceMode(s) === mode);
		await page.click("#undo");
		await until("undo to bring c3 back to " + opened + " and the mode to " + openedMode,
			() => Math.abs(serviceCoefficient(s, "c3") - opened) < 1e-4 &&
				serviceMode(s) === openedMode);
		await until("the slider to show c3 = " + opened, async () => Math.abs(
			await page.$eval("#slider-c3", (e) => Number(e.value)) - opened) < 1e-4);
		check(await page.$eval("#mode", (e) => e.value) === String(openedMode),
			"the mode control is not at " + openedMode);
	},

	// A second page sees a change of the first within a second, through
	// the event stream.
	async second_page(ctx) {
		const { browser, s } = ctx;
		const a = await openPage(browser, s);
		const b = await openPage(browser, s);
		const delays = [];
		for (let i = 0; i < 10; i++) {
			const value = Number((-0.1 - i * 0.01).toFixed(2));
			const seen = b.evaluate((v) => new Promise((resolve) => {
				const poll = () => {
					const s = document.getElementById("slider-c3");
					if (Math.abs(Number(s.value) - v) < 1e-4)
						resolve(performance.timeOrigin + performance.now());
					else
						requestAnimationFrame(poll);
				};
				poll();
			}), value);
			const answered = await a.evaluate(async (v) => {
				const r = await fetch("api/parameters", { method: "POST",
					headers: { "Content-Type": "application/json" },
					body: JSON.stringify({ manual: { c3: v } }) });
				await r.json();
				return performance.timeOrigin + performance.now();
			}, value);
			const at = await Promise.race([seen, sleep(1000).then(() => null)]);
			check(at !== null, "the second page did not see c3 = " + value + " within 1 s");
			delays.push(Math.max(0, at - answered));
		}
		console.log("change's answer to the second page's slider: median " +
			median(delays).toFixed(1) + " ms of 10, slowest " +
			Math.max(...delays).toFixed(1) + " ms");
		await ctx.shot(b, "second-page");
	},

	// A change made with the tool appears on the page.
	async tool_change(ctx) {
		const { browser, s } = ctx;
		const page = await openPage(browser, s);
		const r = tool(s, ["set", "--service", "coefficients", "c3=-0.125", "c2=0.0625"]);
		check(r.status === 0, "set --service: " + r.err);
		await until("the page to show c3 -0.125 and c2 0.0625",
			async () => (await numberValue(page, "c3")) === -0.125 &&
				(await numberValue(page, "c2")) === 0.0625, 2000);
		await ctx.shot(page, "tool-change");
	},

	// A value the service refuses: its reason on the page, the control
	// back at the value in force.
	async refused(ctx) {
		const { browser, s } = ctx;
		const page = await openPage(browser, s);
		const inForce = await numberValue(page, "c3");
		await page.fill("#number-c3", "0.9");
		await page.press("#number-c3", "Enter");
		await page.locator("#number-c3").blur();
		await until("the service's reason", async () => (await page.textContent("#message"))
			.includes("c3 = 0.9 is outside its limits -0.5 to 0.5"));
		await until("the controls back at " + inForce, async () =>
			Math.abs((await sliderValue(page, "c3")) - inForce) < 1e-4 &&
			(await numberValue(page, "c3")) === inForce);
		check(serviceCoefficient(s, "c3") === inForce, "the service's c3 changed");
		await ctx.shot(page, "refused");
	},

	// The service stopped: the page says "away"; started again: it
	// recovers, and a change goes through.
	async away(ctx) {
		const { browser, s } = ctx;
		const page = await openPage(browser, s);
		await s.stopDaemon();
		await page.waitForSelector("#status[data-state=away]", { timeout: 10000 });
		await ctx.shot(page, "away");
		await s.startDaemon();
		await page.waitForSelector("#status[data-state=connected]", { timeout: 15000 });
		await slide(page, "c3", -0.25);
		await until("c3 to change after the service came back",
			() => Math.abs(serviceCoefficient(s, "c3") + 0.25) < 1e-4);
		await ctx.shot(page, "back");
	},

	// Chessboard photos dropped onto the page give what calibrate gives on
	// the same photos; applying them changes the service's coefficients.
	async calibrate(ctx) {
		const { browser, s } = ctx;
		const dir = env.LC_OPENCV_SAMPLES_DIR;
		// OpenCV's samples left01.jpg to left14.jpg (there is no left10.jpg).
		const names = [];
		for (let i = 1; i <= 14; i++)
			names.push(path.join(dir || "", "left" + String(i).padStart(2, "0") + ".jpg"));
		const photos = names.filter((n) => fs.existsSync(n));
		if (!dir || photos.length < 13)
			skip("no chessboard photos (OpenCV's samples, opencv-doc) in " + dir);
		const page = await openPage(browser, s, { width: 1280, height: 1400 });
		// A real drop of the files onto the drop zone.
		const files = photos.map((n) => ({ name: path.basename(n),
			data: fs.readFileSync(n).toString("base64") }));
		const transfer = await page.evaluateHandle((list) => {
			const t = new DataTransfer();
			for (const f of list) {
				const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
				t.items.add(new File([bytes], f.name, { type: "image/jpeg" }));
			}
			return t;
		}, files);
		await page.dispatchEvent("#board-drop", "drop", { dataTransfer: transfer });
		await page.waitForSelector("#calibration-result:not([hidden])", { timeout: 300000 });
		const fitted = await page.evaluate(async () =>
			(await (await fetch("api/calibrate")).json()).result);
		const local = spawnSync(env.LC_TOOL, ["calibrate", "--root", s.root, "--board", "9x6",
			"--axis", "keep", "--dry-run", "--json", ...photos], { encoding: "utf8" });
		check(local.status === 0, "calibrate: " + local.stderr);
		const expected = JSON.parse(local.stdout);
		check(JSON.stringify(fitted.coefficients) === JSON.stringify(expected.coefficients),
			"the page's fit " + JSON.stringify(fitted.coefficients) + " differs from calibrate's " +
			JSON.stringify(expected.coefficients));
		await page.waitForFunction(() => document.getElementById("calibration-report").complete &&
			document.getElementById("calibration-report").naturalWidth > 0);
		await ctx.shot(page, "calibrate", true);
		await page.click("#apply-calibration");
		const c3 = expected.coefficients.find((c) => c.key === "c3");
		await until("the fit to reach the service",
			() => Math.abs(serviceCoefficient(s, "c3") - c3.value) < 1e-4);
		await until("the page to say the axis stays", async () =>
			(await page.textContent("#message")).includes("optical axis stays"));
	},

	// A photo dropped onto the page is the picture's source.
	async photo(ctx) {
		const { browser, s } = ctx;
		const page = await openPage(browser, s);
		const before = await pixels(page);
		const png = fs.readFileSync(path.join(env.LC_SOURCE_DIR, "doc", "example-preview.png"));
		const transfer = await page.evaluateHandle((data) => {
			const t = new DataTransfer();
			const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
			t.items.add(new File([bytes], "photo.png", { type: "image/png" }));
			return t;
		}, png.toString("base64"));
		await page.dispatchEvent("#photo-drop", "drop", { dataTransfer: transfer });
		await page.waitForSelector("input[name=source][value=photo]:checked");
		await until("the photo's picture", async () => differing(before, await pixels(page)) > 0);
		for (const view of ["grid", "side-by-side"]) {
			const drawn = page.evaluate(() => new Promise((resolve) =>
				document.addEventListener("picture-drawn", resolve, { once: true })));
			await page.check(`input[name=view][value=${view}]`);
			await drawn;
			await ctx.shot(page, "photo-" + view);
		}
		check(page.errors.length === 0, "console errors: " + page.errors.join("; "));
	},
};

// --- main ------------------------------------------------------------

async function main() {
	const name = process.argv[2];
	if (!cases[name]) {
		console.error("usage: node page_test.mjs CASE; cases: " + Object.keys(cases).join(" "));
		process.exit(2);
	}
	const chromium = findChromium();
	if (!chromium)
		skipped("no chromium on PATH (Debian's chromium) nor in CHROMIUM");
	const playwright = loadPlaywright();
	if (!playwright)
		skipped("no playwright-core in " + env.LC_NODE_MODULES + " (the build's npm ci)");

	const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lc-web-browser-"));
	let browser = null;
	let failed = null;
	try {
		const options = name === "calibrate"
			? { width: 640, height: 480, edit: (t) => t.replace(/^x=960$/m, "x=320")
				.replace(/^y=540$/m, "y=240").replace(/^r=800$/m, "r=400") }
			: {};
		const s = await stack(dir, options);
		browser = await browserFor(playwright, chromium);
		fs.mkdirSync(env.LC_SCREENSHOTS || dir, { recursive: true });
		const ctx = {
			browser, s,
			shot: (page, file, fullPage = false) => page.screenshot({ fullPage,
				path: path.join(env.LC_SCREENSHOTS || dir, file + ".png") }),
		};
		const t0 = Date.now();
		await cases[name](ctx);
		console.log("ok - " + name + " (" + (Date.now() - t0) + " ms)");
	} catch (e) {
		failed = e;
	}
	if (browser && failed && !(failed instanceof Skip)) {
		// The last page as it was when the case failed, under the
		// case's own name: the file CTest attaches to a failure.
		const pages = browser.contexts().flatMap((c) => c.pages());
		if (pages.length)
			await pages[pages.length - 1].screenshot({
				path: path.join(env.LC_SCREENSHOTS || dir, name + ".png"),
			}).catch(() => {});
	}
	if (browser)
		await browser.close();
	for (const child of children.slice().reverse())
		await stop(child);
	fs.rmSync(dir, { recursive: true, force: true });
	if (failed instanceof Skip)
		skipped(failed.message);
	if (failed) {
		console.error("not ok - " + name + ": " + (failed.stack || failed));
		for (const child of children)
			if (child.log)
				console.error("--- " + child.spawnargs[0] + ":\n" + child.log);
		process.exit(1);
	}
}

await main();
