// The whole chain as a user meets it: the settings page in a browser, the fake
// host, and the real plug-in executable on a simulated audio system.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ACTIONS, ARTIFACTS, FakeHostProcess, PLUGIN, launchBrowser, openInspector, waitUntil } from "./harness.mjs";

const SCENARIO = path.join(path.dirname(fileURLToPath(import.meta.url)), "join-scenario.json");
const KEY = "KEY-join-1";
const DESK = "{0.0.1.00000000}.{mic-desk}"; // muted in the scenario
const HEADSET = "{0.0.1.00000000}.{mic-headset}"; // live, and every capture default
export const SCREENSHOT = path.join(ARTIFACTS, "pi-screenshot.png");

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const isSetState = (state) => (m) =>
  m.direction === "plugin -> host" && m.event === "setState" && m.json?.context === KEY && m.json?.payload?.state === state;

test("choosing a microphone on the page makes the key show that microphone's state", async () => {
  const host = await FakeHostProcess.start({ plugin: PLUGIN, env: { HUSHKEY_AUDIO_SCENARIO: SCENARIO } });
  let inspector;
  try {
    await host.waitForMessage((m) => m.direction === "plugin -> host" && m.event === "registerPlugin", "the plug-in to register");

    // A toggle key on the live headset microphone shows state 1 (live).
    const settings = { deviceID: HEADSET, feedbackSounds: false, pressMode: "toggle" };
    host.command(`appear toggle ${KEY} ${JSON.stringify(settings)}`);
    await host.waitForMessage(isSetState(1), "the key to show the headset as live");

    inspector = await openInspector(browser, {
      port: host.port,
      uuid: KEY,
      info: { application: { language: "en", platform: "windows", version: "6.4.0" } },
      actionInfo: { action: ACTIONS.toggle, context: KEY, device: "dev1", payload: { settings } },
      viewport: { width: 380, height: 330 },
    });
    const { page, sent } = inspector;
    await waitUntil(async () => (await page.locator("#device").isEnabled()) || undefined, "the device list");

    // The list is the plug-in's own answer from the simulated system.
    const microphones = await page
      .locator("#device optgroup")
      .first()
      .evaluate((g) => [...g.children].map((o) => o.textContent));
    assert.deepEqual(microphones, [
      "All microphones",
      "Several microphones",
      "Default microphone",
      "Communications microphone",
      "Desk Microphone (USB Mic)",
      "Headset Microphone (Deck Audio)",
      "Webcam Microphone (Cam) — unplugged",
    ]);
    assert.equal(await page.locator("#device").inputValue(), HEADSET);

    const mark = host.messages().length;
    await page.locator("#device").selectOption(DESK);
    assert.ok(sent.some((t) => t.includes('"setSettings"') && t.includes(DESK)), "the page saved the choice");
    // The desk microphone is muted: the toggle key now shows state 0.
    await host.waitForMessage(isSetState(0), "the key to show the desk microphone as muted", mark);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: SCREENSHOT });

    // And the key now works on the desk microphone: a press unmutes it.
    const beforePress = host.messages().length;
    host.command(`down ${KEY}`);
    host.command(`up ${KEY}`);
    await host.waitForMessage(isSetState(1), "the key press to unmute the desk microphone", beforePress);

    assert.deepEqual(inspector.errors, [], "the page raised no script error");
    await inspector.page.close();
    inspector = undefined;
    await host.quit();
    assert.ok(
      host.output.some((line) => /plug-in exited with code 0/.test(line)),
      "the plug-in ended with exit code 0 when the host closed the link",
    );
  } catch (e) {
    e.message += `\n--- fake host output ---\n${host.describe()}`;
    throw e;
  } finally {
    await inspector?.page.close();
    await host.quit().catch(() => {});
  }
});
