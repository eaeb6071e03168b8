// Test harness for the settings page: a headless Chromium driven by
// playwright-core, the fake host in its interactive mode, and a stand-in
// plug-in connection the tests answer for themselves.
import { spawn, execFileSync } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";
import path from "node:path";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");
const require = createRequire(path.join(repoRoot, "tools/package.json"));
const { chromium } = require("playwright-core");
// The pinned WebSocket client: Node 18 has none built in.
const { WebSocket } = require("ws");

export const PAGE_URL = pathToFileURL(path.join(repoRoot, "bundle/ui/index.html")).href;
export const BUILD = process.env.HUSHKEY_UI_BUILD || path.join(repoRoot, "build/plain");
export const FAKEHOST = path.join(BUILD, "tools/fakehost/fakehost");
export const PLUGIN = path.join(BUILD, "Sources/hushkey");
export const ARTIFACTS = path.join(repoRoot, "build/bundle");

// Generous: the tests also run on slow, busy machines.
export const TIMEOUT = 15000;

export const ACTIONS = {
  toggle: "com.velquist.hushkey.toggle",
  mute: "com.velquist.hushkey.mute",
  unmute: "com.velquist.hushkey.unmute",
  dial: "com.velquist.hushkey.dial",
  app: "com.velquist.hushkey.app",
};
export const SPECIAL = {
  defaultInput: "com.velquist.calmline.deviceIds.defaultInput",
  communicationsInput: "com.velquist.calmline.deviceIds.communicationsInput",
  defaultOutput: "com.velquist.calmline.deviceIds.defaultOutput",
  communicationsOutput: "com.velquist.calmline.deviceIds.communicationsOutput",
  allInputs: "com.velquist.calmline.deviceIds.allInputs",
};

// Polls `probe` until it returns something other than undefined/false.
export async function waitUntil(probe, what, timeout = TIMEOUT) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The chromium on PATH, as a user's machine would have it.
function chromiumPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch {
      // try the next name
    }
  }
  throw new Error("no chromium on PATH");
}

export async function launchBrowser() {
  const isRoot = process.getuid?.() === 0;
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Chromium refuses to start as root inside its sandbox; everyone else keeps it.
    chromiumSandbox: !isRoot,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// One line the fake host printed, e.g.
// "+0.415s inspector -> host   setSettings {...}".
const LINE = /^\+(\d+\.\d+)s (plugin -> host|host -> plugin|inspector -> host|host -> inspector)\s+(\S+) (.*)$/;

// The fake host's interactive mode as a child process: commands go to its
// standard input, every line it prints is kept and can be waited for.
export class FakeHostProcess {
  static async start({ plugin, env } = {}) {
    const args = ["interactive"];
    if (plugin) args.push("--plugin", plugin);
    const child = spawn(FAKEHOST, args, {
      env: { ...process.env, ...env },
      stdio: ["pipe", "pipe", "pipe"],
    });
    const host = new FakeHostProcess(child);
    host.port = await waitUntil(() => host.findPort(), "the fake host's port");
    return host;
  }

  constructor(child) {
    this.child = child;
    this.output = []; // every line of stdout and stderr
    this.exitCode = undefined;
    for (const stream of [child.stdout, child.stderr]) {
      createInterface({ input: stream }).on("line", (line) => this.output.push(line));
    }
    // "close" comes after the last output line has been read, unlike "exit".
    child.on("close", (code) => (this.exitCode = code));
  }

  findPort() {
    for (const line of this.output) {
      const m = /127\.0\.0\.1:(\d+)|port[ :=]+(\d+)/i.exec(line);
      if (m) return Number(m[1] || m[2]);
    }
    return undefined;
  }

  command(line) {
    this.child.stdin.write(line + "\n");
  }

  // The conversation so far: {direction, event, text, json}.
  messages() {
    const result = [];
    for (const line of this.output) {
      const m = LINE.exec(line);
      if (!m) continue;
      let json = null;
      try {
        json = JSON.parse(m[4]);
      } catch {
        // not JSON; kept as text
      }
      result.push({ direction: m[2], event: m[3], text: m[4], json });
    }
    return result;
  }

  waitForMessage(predicate, what, from = 0) {
    return waitUntil(() => this.messages().slice(from).find(predicate), what);
  }

  async quit() {
    if (this.exitCode !== undefined) return this.exitCode;
    this.command("quit");
    this.child.stdin.end();
    try {
      return await waitUntil(() => this.exitCode !== undefined && { code: this.exitCode }, "the fake host to end").then(
        (r) => r.code,
      );
    } catch (e) {
      this.child.kill("SIGKILL");
      throw e;
    }
  }

  describe() {
    return this.output.join("\n");
  }
}

// A stand-in for the plug-in's own connection, so a test decides what the
// page is told. It answers "getDeviceList" with `deviceList` and "getAppList"
// with `appList` (the apps recording now; each when set, and a test may change
// them between requests) the way the plug-in does: "sendToPropertyInspector"
// for the asking key.
export class PluginStandIn {
  static async connect(port, deviceList, appList) {
    const standIn = new PluginStandIn(deviceList, appList);
    const socket = new WebSocket(`ws://127.0.0.1:${port}`);
    standIn.socket = socket;
    socket.addEventListener("message", (e) => standIn.onMessage(String(e.data)));
    await new Promise((resolve, reject) => {
      socket.addEventListener("open", resolve, { once: true });
      socket.addEventListener("error", () => reject(new Error("plug-in stand-in could not connect")), {
        once: true,
      });
    });
    socket.send(JSON.stringify({ event: "registerPlugin", uuid: "com.velquist.hushkey" }));
    return standIn;
  }

  constructor(deviceList, appList) {
    this.deviceList = deviceList;
    this.appList = appList;
    this.received = [];
  }

  onMessage(text) {
    const message = JSON.parse(text);
    this.received.push(message);
    if (message.event !== "sendToPlugin") return;
    const request = message.payload?.event;
    if (request === "getDeviceList" && this.deviceList) this.answer(message, { event: request, ...this.deviceList });
    if (request === "getAppList" && this.appList) this.answer(message, { event: request, apps: this.appList });
  }

  // The reply to one request, addressed to the key that asked.
  answer(request, payload) {
    this.socket.send(
      JSON.stringify({ event: "sendToPropertyInspector", action: request.action, context: request.context, payload }),
    );
  }

  // The requests of one kind ("getAppList") that reached the plug-in.
  requests(event) {
    return this.received.filter((m) => m.event === "sendToPlugin" && m.payload?.event === event);
  }

  close() {
    this.socket.close();
  }
}

// Opens the settings page and records every text it sends on its WebSocket,
// exactly as sent. `connect` holds the arguments the host would pass; info and
// actionInfo go in as JSON texts, as the host hands them over.
export async function openInspector(browser, { port, uuid, info, actionInfo, viewport }) {
  const page = await browser.newPage({ viewport: viewport || { width: 400, height: 300 } });
  const sent = [];
  const errors = [];
  page.on("websocket", (ws) => ws.on("framesent", (frame) => sent.push(String(frame.payload))));
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(PAGE_URL);
  await page.evaluate(
    ([port, uuid, info, actionInfo]) =>
      window.connectElgatoStreamDeckSocket(port, uuid, "registerPropertyInspector", info, actionInfo),
    [port, uuid, JSON.stringify(info), actionInfo === undefined ? "" : JSON.stringify(actionInfo)],
  );
  return { page, sent, errors };
}

export function deviceRecord(id, displayName, state = "connected") {
  return { displayName, endpointName: displayName, id, interfaceName: "Test Audio", state };
}
