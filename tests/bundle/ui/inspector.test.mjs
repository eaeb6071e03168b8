// The settings page in a real browser, talking to the fake host; the plug-in's
// side of the conversation is a stand-in connection whose replies each test
// chooses.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  ACTIONS,
  SPECIAL,
  FakeHostProcess,
  PluginStandIn,
  deviceRecord,
  launchBrowser,
  openInspector,
  waitUntil,
} from "./harness.mjs";

const CONTEXT = "CTX-7f3a";
// The device choice's entry for a set; the page never stores it.
const CHOSEN_SET = "hushkey:chosen-set";
const EN = { application: { language: "en", platform: "windows", version: "6.4.0" } };
const DE = { application: { language: "de", platform: "windows", version: "6.4.0" } };

// Two microphones (one unplugged), one disabled speaker, one connected speaker.
const DEVICE_LIST = {
  defaultDevices: {
    [SPECIAL.communicationsInput]: "{in.headset}",
    [SPECIAL.communicationsOutput]: "",
    [SPECIAL.defaultInput]: "{in.studio}",
    [SPECIAL.defaultOutput]: "{out.desk}",
  },
  inputDevices: {
    "{in.headset}": deviceRecord("{in.headset}", "Headset Microphone (Wireless)", "device_present_no_connection"),
    "{in.studio}": deviceRecord("{in.studio}", "Studio Mic (USB Audio)"),
  },
  outputDevices: {
    "{out.desk}": deviceRecord("{out.desk}", "Desk Speakers (USB Audio)"),
    "{out.hdmi}": deviceRecord("{out.hdmi}", "Monitor (HDMI)", "device_disabled"),
  },
};
const EMPTY_LIST = {
  defaultDevices: {
    [SPECIAL.communicationsInput]: "",
    [SPECIAL.communicationsOutput]: "",
    [SPECIAL.defaultInput]: "",
    [SPECIAL.defaultOutput]: "",
  },
  inputDevices: {},
  outputDevices: {},
};

function actionInfo(action, settings) {
  return { action, context: CONTEXT, device: "dev1", payload: { coordinates: { column: 0, row: 0 }, settings } };
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// One fake host, one plug-in stand-in and one page, closed again after `body`.
async function withInspector({ deviceList = DEVICE_LIST, appList, info = EN, actionInfo, beforePage }, body) {
  const host = await FakeHostProcess.start();
  let standIn;
  let inspector;
  try {
    standIn = await PluginStandIn.connect(host.port, deviceList, appList);
    await host.waitForMessage((m) => m.event === "registerPlugin", "the stand-in's registration");
    if (beforePage) await beforePage(host);
    inspector = await openInspector(browser, { port: host.port, uuid: CONTEXT, info, actionInfo });
    await body({ host, standIn, ...inspector });
    assert.deepEqual(inspector.errors, [], "the page raised no script error");
  } catch (e) {
    e.message += `\n--- fake host output ---\n${host.describe()}`;
    throw e;
  } finally {
    await inspector?.page.close();
    standIn?.close();
    await host.quit();
  }
}

const deviceListShown = (page) =>
  waitUntil(async () => (await page.locator("#device").isEnabled()) || undefined, "the device list to show");

async function optionTexts(page) {
  return page.locator("#device").evaluate((select) =>
    [...select.children].map((child) =>
      child.tagName === "OPTGROUP"
        ? { group: child.label, options: [...child.children].map((o) => [o.value, o.textContent]) }
        : [child.value, child.textContent],
    ),
  );
}

describe("start-up with the key's settings from actionInfo", () => {
  test("registers, then asks the key's action for the device list", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }) }, async ({ host, standIn, sent }) => {
      await waitUntil(() => sent.length >= 2 || undefined, "two messages from the page");
      assert.equal(sent[0], `{"event":"registerPropertyInspector","uuid":"${CONTEXT}"}`);
      assert.equal(
        sent[1],
        `{"event":"sendToPlugin","action":"${ACTIONS.mute}","context":"${CONTEXT}","payload":{"event":"getDeviceList"}}`,
      );
      // The host saw the registration and handed the request to the plug-in.
      await host.waitForMessage((m) => m.direction === "inspector -> host" && m.event === "registerPropertyInspector", "the registration at the host");
      const request = await waitUntil(() => standIn.received.find((m) => m.event === "sendToPlugin"), "the request at the plug-in");
      assert.deepEqual(request, {
        event: "sendToPlugin",
        action: ACTIONS.mute,
        context: CONTEXT,
        payload: { event: "getDeviceList" },
      });
    });
  });

  test("shows two groups: microphones (all, several, the two defaults, each microphone), then speakers (the two defaults, each speaker), with the state of each device that is not connected", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}", feedbackSounds: true }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.deepEqual(await optionTexts(page), [
        {
          group: "Microphones",
          options: [
            [SPECIAL.allInputs, "All microphones"],
            [CHOSEN_SET, "Several microphones"],
            [SPECIAL.defaultInput, "Default microphone"],
            [SPECIAL.communicationsInput, "Communications microphone"],
            ["{in.headset}", "Headset Microphone (Wireless) — unplugged"],
            ["{in.studio}", "Studio Mic (USB Audio)"],
          ],
        },
        {
          group: "Speakers",
          options: [
            [SPECIAL.defaultOutput, "Default speakers"],
            [SPECIAL.communicationsOutput, "Communications speakers"],
            ["{out.desk}", "Desk Speakers (USB Audio)"],
            ["{out.hdmi}", "Monitor (HDMI) — disabled"],
          ],
        },
      ]);
      assert.equal(await page.locator("#device").inputValue(), "{in.studio}");
      assert.equal(await page.locator("#feedback-sounds").isChecked(), true);
      assert.equal(await page.locator("#note").isVisible(), false);
      assert.equal(await page.locator("#members").isVisible(), false);
    });
  });

  test("Refresh asks for the devices again and shows the new answer; so does a list the plug-in sends by itself", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }) }, async ({ page, standIn, sent }) => {
      await deviceListShown(page);
      const plugged = { id: "{in.new}", displayName: "New Mic", state: "connected" };
      standIn.deviceList = { ...DEVICE_LIST, inputDevices: { ...DEVICE_LIST.inputDevices, [plugged.id]: plugged } };
      await page.locator("#device-refresh").click();
      await waitUntil(async () => (await page.locator('#device option[value="{in.new}"]').count()) === 1 || undefined, "the new microphone");
      assert.equal(standIn.requests("getDeviceList").length, 2, "one request at the opening, one for Refresh");
      // A shown page that the host kept loaded gets the list without asking.
      standIn.answer({ action: ACTIONS.mute, context: CONTEXT }, { event: "getDeviceList", ...DEVICE_LIST });
      await waitUntil(async () => (await page.locator('#device option[value="{in.new}"]').count()) === 0 || undefined, "the microphone gone again");
      assert.equal(await page.locator("#device").inputValue(), "{in.studio}", "the choice stays");
      assert.deepEqual(sent.filter((t) => t.includes('"setSettings"')), [], "refreshing saves nothing");
    });
  });

  test("a list without the communications role offers neither communications device, unless the key has one stored", async () => {
    const linux = { ...DEVICE_LIST, defaultDevices: { [SPECIAL.defaultInput]: "{in.studio}", [SPECIAL.defaultOutput]: "{out.desk}" } };
    for (const [deviceID, shown] of [["{in.studio}", []], [SPECIAL.communicationsInput, [SPECIAL.communicationsInput]]]) {
      await withInspector({ deviceList: linux, actionInfo: actionInfo(ACTIONS.toggle, { deviceID }) }, async ({ page }) => {
        await deviceListShown(page);
        const values = (await optionTexts(page)).flatMap((group) => group.options.map(([value]) => value));
        const communications = values.filter((value) => value === SPECIAL.communicationsInput || value === SPECIAL.communicationsOutput);
        assert.deepEqual(communications, shown, deviceID);
        assert.ok(values.includes(SPECIAL.defaultInput) && values.includes(SPECIAL.defaultOutput));
        assert.equal(await page.locator("#device").inputValue(), deviceID);
      });
    }
  });

  test("a special default shows which device stands for it now", async () => {
    const cases = [
      [SPECIAL.defaultInput, "Now: Studio Mic (USB Audio)"],
      [SPECIAL.communicationsInput, "Now: Headset Microphone (Wireless) — unplugged"],
      [SPECIAL.communicationsOutput, "No device has this role right now."],
      // Only connected microphones count: the headset is unplugged.
      [SPECIAL.allInputs, "Now: Studio Mic (USB Audio)"],
    ];
    for (const [deviceID, detail] of cases) {
      await withInspector({ actionInfo: actionInfo(ACTIONS.unmute, { deviceID }) }, async ({ page }) => {
        await deviceListShown(page);
        assert.equal(await page.locator("#device").inputValue(), deviceID);
        assert.equal(await page.locator("#device-detail").textContent(), detail, deviceID);
      });
    }
  });
});

describe("saving", () => {
  test("choosing a device saves all three settings at once, and the host passes them to the plug-in", async () => {
    const settings = { deviceID: SPECIAL.defaultInput, feedbackSounds: false, ptt: false };
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, settings) }, async ({ page, sent, standIn }) => {
      await deviceListShown(page);
      await page.locator("#device").selectOption("{out.desk}");
      const expected = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{out.desk}","deviceName":"Desk Speakers (USB Audio)","feedbackSounds":false,"feedbackVolume":100}}`;
      await waitUntil(() => sent.includes(expected) || undefined, "the setSettings text");
      assert.equal(sent.filter((t) => t.includes('"setSettings"')).length, 1, "one save per change");

      const delivered = await waitUntil(
        () => standIn.received.find((m) => m.event === "didReceiveSettings"),
        "didReceiveSettings at the plug-in",
      );
      assert.equal(delivered.context, CONTEXT);
      assert.deepEqual(delivered.payload.settings, {
        deviceID: "{out.desk}",
        deviceName: "Desk Speakers (USB Audio)",
        feedbackSounds: false,
        feedbackVolume: 100,
      });
    });
  });

  test("a checkbox saves the flags as booleans next to the chosen device, the press mode as its name", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.toggle, { deviceID: "{in.headset}" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#feedback-sounds").click();
      await page.locator("#press-mode").selectOption("pushToTalk");
      await page.locator("#press-mode").selectOption("pushToMute");
      await page.locator("#press-mode").selectOption("holdToTalk");
      const saves = await waitUntil(() => {
        const s = sent.filter((t) => t.includes('"setSettings"'));
        return s.length >= 4 ? s : undefined;
      }, "four saves");
      const save = (mode) =>
        `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.headset}","deviceName":"Headset Microphone (Wireless)","feedbackSounds":false,"feedbackVolume":100,"pressMode":"${mode}"}}`;
      assert.deepEqual(saves, [save("toggle"), save("pushToTalk"), save("pushToMute"), save("holdToTalk")]);
      assert.equal(await page.locator("#press-mode-detail").textContent(), "Hold the key to talk; a short press toggles.");
    });
  });

  test("the volume and the two sounds are saved as the plug-in reads them; an empty sound is left out", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}", muteSound: "/old/off.wav" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#mute-sound").inputValue(), "/old/off.wav");
      await page.locator("#feedback-volume").evaluate((slider) => {
        slider.value = "35";
        slider.dispatchEvent(new Event("input"));
        slider.dispatchEvent(new Event("change"));
      });
      await page.locator("#unmute-sound").fill("C:\\Sounds\\on.wav");
      await page.locator("#unmute-sound").press("Tab");
      await page.locator("#mute-sound").fill("");
      await page.locator("#mute-sound").press("Tab");
      const saves = await waitUntil(() => {
        const s = sent.filter((t) => t.includes('"setSettings"'));
        return s.length >= 3 ? s : undefined;
      }, "three saves");
      const save = (rest) => `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":true,${rest}}}`;
      assert.deepEqual(saves, [
        save(`"feedbackVolume":35,"muteSound":"/old/off.wav"`),
        save(`"feedbackVolume":35,"muteSound":"/old/off.wav","unmuteSound":"C:\\\\Sounds\\\\on.wav"`),
        save(`"feedbackVolume":35,"unmuteSound":"C:\\\\Sounds\\\\on.wav"`),
      ]);
      assert.equal(await page.locator("#feedback-volume-value").textContent(), "35");
    });
  });

  test("a play button asks the plug-in to play that sound", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.toggle, { deviceID: "{in.studio}" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#unmute-sound-play").click();
      const expected = `{"event":"sendToPlugin","action":"${ACTIONS.toggle}","context":"${CONTEXT}","payload":{"event":"playSound","sound":"unmute"}}`;
      await waitUntil(() => sent.includes(expected) || undefined, "the playSound request");
      assert.equal(sent.filter((t) => t.includes('"setSettings"')).length, 0, "playing saves nothing");
    });
  });

  test("settings without a device save the default the plug-in picks: the communications microphone when there is one", async () => {
    const cases = [
      [DEVICE_LIST, SPECIAL.communicationsInput],
      [{ ...DEVICE_LIST, defaultDevices: { ...DEVICE_LIST.defaultDevices, [SPECIAL.communicationsInput]: "" } }, SPECIAL.defaultInput],
    ];
    for (const [deviceList, expected] of cases) {
      await withInspector({ deviceList, actionInfo: actionInfo(ACTIONS.mute, {}) }, async ({ page, sent }) => {
        await deviceListShown(page);
        assert.equal(await page.locator("#device").inputValue(), expected);
        await page.locator("#feedback-sounds").click();
        const text = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"${expected}","feedbackSounds":false,"feedbackVolume":100}}`;
        await waitUntil(() => sent.includes(text) || undefined, `the save with ${expected}`);
      });
    }
  });
});

test("the press-mode choice is offered on the toggle action only, and reads older settings", async () => {
  for (const [action, shown] of [[ACTIONS.toggle, true], [ACTIONS.mute, false], [ACTIONS.unmute, false]]) {
    await withInspector({ actionInfo: actionInfo(action, { deviceID: "{in.studio}", ptt: true }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#press-mode").isVisible(), shown, action);
      if (shown) assert.equal(await page.locator("#press-mode").inputValue(), "holdToTalk");
    });
  }
  // "pressMode" wins over "ptt"; a name the plug-in does not know counts as missing.
  for (const [stored, mode] of [
    [{ pressMode: "pushToMute", ptt: true }, "pushToMute"],
    [{ pressMode: "sideways", ptt: true }, "holdToTalk"],
    [{ pressMode: "sideways" }, "toggle"],
  ]) {
    await withInspector({ actionInfo: actionInfo(ACTIONS.toggle, { deviceID: "{in.studio}", ...stored }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#press-mode").inputValue(), mode, JSON.stringify(stored));
    });
  }
});

describe("hard mute and mute at start", () => {
  // The check box, its text and its line of help, as the page shows them.
  const option = async (page, id) => ({
    checked: await page.locator(`#${id}`).isChecked(),
    text: await page.locator(`label:has(#${id}) span`).textContent(),
    help: await page.locator(`label:has(#${id}) + p.detail`).textContent(),
  });

  test("each is a check box with one line of help on every key, saved as true and left out when off", async () => {
    for (const action of [ACTIONS.mute, ACTIONS.unmute, ACTIONS.toggle]) {
      await withInspector({ actionInfo: actionInfo(action, { deviceID: "{in.studio}", muteOnStart: true }) }, async ({ page, sent }) => {
        await deviceListShown(page);
        assert.deepEqual(await option(page, "hard-mute"), {
          checked: false,
          text: "Hard mute",
          help: "Also sets the level to 0, for drivers that pass sound while muted; unmuting restores it.",
        });
        assert.deepEqual(await option(page, "mute-on-start"), {
          checked: true,
          text: "Mute at start",
          help: "Mutes when the plug-in starts (the keys shown then) and when the computer wakes from sleep.",
        });
        await page.locator("#hard-mute").click();
        await page.locator("#mute-on-start").click();
        await page.locator("#hard-mute").click();
        const saves = await waitUntil(() => {
          const s = sent.filter((t) => t.includes('"setSettings"'));
          return s.length >= 3 ? s : undefined;
        }, "three saves");
        const mode = action === ACTIONS.toggle ? ',"pressMode":"toggle"' : "";
        const save = (flags) =>
          `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":true,"feedbackVolume":100${flags}${mode}}}`;
        assert.deepEqual(saves, [save(',"hardMute":true,"muteOnStart":true'), save(',"hardMute":true'), save("")], action);
      });
    }
  });

  test("a value that is not true reads as off, as the plug-in reads it; in German", async () => {
    const settings = { deviceID: "{in.studio}", hardMute: "true", muteOnStart: 1 };
    await withInspector({ info: DE, actionInfo: actionInfo(ACTIONS.mute, settings) }, async ({ page }) => {
      await deviceListShown(page);
      assert.deepEqual(await option(page, "hard-mute"), {
        checked: false,
        text: "Hart stummschalten",
        help: "Setzt auch den Pegel auf 0, für Treiber, die trotz Stummschaltung Ton durchlassen; Live stellt ihn wieder her.",
      });
      assert.deepEqual(await option(page, "mute-on-start"), {
        checked: false,
        text: "Beim Start stumm",
        help: "Schaltet stumm, wenn das Plug-in startet (die dann gezeigten Tasten) und wenn der Computer aus dem Ruhezustand erwacht.",
      });
    });
  });

  test("the dial offers neither and saves neither", async () => {
    const settings = { deviceID: "{in.studio}", hardMute: true, muteOnStart: true };
    await withInspector({ actionInfo: actionInfo(ACTIONS.dial, settings) }, async ({ page, sent }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#hard-mute").isVisible(), false);
      assert.equal(await page.locator("#mute-on-start").isVisible(), false);
      await page.locator("#feedback-sounds").click();
      const expected = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":false,"feedbackVolume":100,"step":5}}`;
      await waitUntil(() => sent.includes(expected) || undefined, "the dial's save without them");
    });
  });
});

describe("the dial", () => {
  test("offers the step in place of push-to-talk and no groups, and saves the step as a number", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.dial, { deviceID: "{in.studio}", step: 10 }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#push-to-talk").isVisible(), false);
      assert.equal(await page.locator("#step").isVisible(), true);
      assert.equal(await page.locator("#step").inputValue(), "10");
      const values = await page.locator("#device option").evaluateAll((options) => options.map((o) => o.value));
      assert.equal(values.includes(SPECIAL.defaultInput), true);
      assert.equal(values.includes(SPECIAL.allInputs), false);
      assert.equal(values.includes(CHOSEN_SET), false);
      await page.locator("#step").fill("30");
      await page.locator("#step").dispatchEvent("change");
      const expected = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":true,"feedbackVolume":100,"step":25}}`;
      await waitUntil(() => sent.includes(expected) || undefined, "the save with the step clamped to 25");
      await page.locator("#feedback-sounds").click();
      const next = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":false,"feedbackVolume":100,"step":25}}`;
      await waitUntil(() => sent.includes(next) || undefined, "the save of the flag with the step");
    });
  });

  test("a dial without a step shows the default of 5; in German", async () => {
    await withInspector({ info: DE, actionInfo: actionInfo(ACTIONS.dial, { deviceID: "{in.studio}" }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#step").inputValue(), "5");
      assert.equal(await page.getByText("Schritt je Raste").isVisible(), true);
      assert.equal(await page.getByText("Rückmeldetöne").isVisible(), true);
    });
  });
});

test("without actionInfo the page asks for the settings and takes the action from the answer", async () => {
  const stored = { deviceID: "{out.desk}", feedbackSounds: false, ptt: true };
  await withInspector(
    {
      actionInfo: undefined,
      // The host knows the key before its settings page opens.
      beforePage: async (host) => {
        host.command(`appear toggle ${CONTEXT} ${JSON.stringify(stored)}`);
        await host.waitForMessage((m) => m.event === "willAppear", "the key to appear");
      },
    },
    async ({ page, sent }) => {
      await waitUntil(() => sent.length >= 3 || undefined, "three messages from the page");
      assert.equal(sent[0], `{"event":"registerPropertyInspector","uuid":"${CONTEXT}"}`);
      assert.equal(sent[1], `{"event":"getSettings","context":"${CONTEXT}"}`);
      assert.equal(
        sent[2],
        `{"event":"sendToPlugin","action":"${ACTIONS.toggle}","context":"${CONTEXT}","payload":{"event":"getDeviceList"}}`,
      );
      await deviceListShown(page);
      assert.equal(await page.locator("#device").inputValue(), "{out.desk}");
      assert.equal(await page.locator("#feedback-sounds").isChecked(), false);
      assert.equal(await page.locator("#press-mode").inputValue(), "holdToTalk");
    },
  );
});

describe("notes", () => {
  test("an empty device list says so and still offers all microphones, several microphones and the four defaults", async () => {
    await withInspector({ deviceList: EMPTY_LIST, actionInfo: actionInfo(ACTIONS.mute, { deviceID: SPECIAL.defaultInput }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#note").textContent(), "No audio devices were found.");
      assert.deepEqual(
        (await optionTexts(page)).map((g) => [g.group, g.options.length]),
        [
          ["Microphones", 4],
          ["Speakers", 2],
        ],
      );
    });
  });

  test("a chosen device that is gone stays selected, marked as unavailable", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.unplugged-long-ago}" }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#device").inputValue(), "{in.unplugged-long-ago}");
      assert.equal(await page.locator("#device option:checked").textContent(), "Unavailable device");
      assert.equal(await page.locator("#note").textContent(), "The chosen device is not present.");
    });
  });
});

test("labels follow the host's language", async () => {
  await withInspector({ info: DE, actionInfo: actionInfo(ACTIONS.toggle, { deviceID: "{in.headset}" }) }, async ({ page }) => {
    await deviceListShown(page);
    const texts = await optionTexts(page);
    assert.deepEqual(
      texts.map((g) => [g.group, g.options.map(([, text]) => text)]),
      [
        [
          "Mikrofone",
          [
            "Alle Mikrofone",
            "Mehrere Mikrofone",
            "Standardmikrofon",
            "Kommunikationsmikrofon",
            "Headset Microphone (Wireless) — nicht angeschlossen",
            "Studio Mic (USB Audio)",
          ],
        ],
        ["Lautsprecher", ["Standardlautsprecher", "Kommunikationslautsprecher", "Desk Speakers (USB Audio)", "Monitor (HDMI) — deaktiviert"]],
      ],
    );
    assert.equal(await page.locator("label[for=device]").textContent(), "Gerät");
    assert.equal(await page.getByText("Rückmeldetöne").isVisible(), true);
    assert.equal(await page.locator("label[for=press-mode]").textContent(), "Tastendruck");
    assert.deepEqual(await page.locator("#press-mode option").allTextContents(), [
      "Beim Loslassen umschalten",
      "Halten zum Sprechen, Tippen schaltet um",
      "Push-to-Talk",
      "Push-to-Mute",
    ]);
    assert.equal(await page.locator("label[for=feedback-volume]").textContent(), "Lautstärke der Töne");
    assert.equal(await page.locator("#mute-sound").getAttribute("placeholder"), "Mitgelieferter Ton");
    assert.equal(await page.locator("#unmute-sound-play").textContent(), "Abspielen");
    assert.equal(await page.locator("#note").textContent(), "Das gewählte Gerät ist nicht angeschlossen.");
  });
});

describe("several microphones", () => {
  const saves = (sent) => sent.filter((t) => t.includes('"setSettings"'));
  const saveText = (payload) => `{"event":"setSettings","context":"${CONTEXT}","payload":${payload}}`;
  // [label, checked, disabled] of each box of the set's list.
  const memberBoxes = (page) =>
    page.locator("#members label").evaluateAll((labels) =>
      labels.map((l) => {
        const box = l.querySelector("input");
        return [l.textContent, box.checked, box.disabled];
      }),
    );

  test("picking all microphones writes the special id as deviceID", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.toggle, { deviceID: "{in.studio}" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#device").selectOption(SPECIAL.allInputs);
      const expected = saveText(`{"deviceID":"${SPECIAL.allInputs}","feedbackSounds":true,"feedbackVolume":100,"pressMode":"toggle"}`);
      await waitUntil(() => saves(sent).length >= 1 || undefined, "the save");
      assert.deepEqual(saves(sent), [expected]);
      assert.equal(await page.locator("#device-detail").textContent(), "Now: Studio Mic (USB Audio)");
      assert.equal(await page.locator("#members").isVisible(), false);
    });
  });

  test("picking a set of two writes deviceIDs in the list's order, saving first at the first tick", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{out.desk}", feedbackSounds: false }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#device").selectOption(CHOSEN_SET);
      assert.deepEqual(await memberBoxes(page), [
        ["Headset Microphone (Wireless) — unplugged", false, false],
        ["Studio Mic (USB Audio)", false, false],
      ]);
      assert.equal(await page.locator("#device-detail").textContent(), "Tick the microphones this key mutes together.");
      assert.deepEqual(saves(sent), [], "choosing the set alone saves nothing");

      await page.locator("#members").getByText("Studio Mic (USB Audio)").click();
      await waitUntil(() => saves(sent).length >= 1 || undefined, "the first save");
      // The only ticked box cannot be cleared: an empty set is no target.
      assert.deepEqual(await memberBoxes(page), [
        ["Headset Microphone (Wireless) — unplugged", false, false],
        ["Studio Mic (USB Audio)", true, true],
      ]);
      await page.locator("#members").getByText("Headset Microphone (Wireless) — unplugged").click();
      await waitUntil(() => saves(sent).length >= 2 || undefined, "the second save");
      assert.deepEqual(saves(sent), [
        saveText(`{"deviceIDs":["{in.studio}"],"feedbackSounds":false,"feedbackVolume":100}`),
        saveText(`{"deviceIDs":["{in.headset}","{in.studio}"],"feedbackSounds":false,"feedbackVolume":100}`),
      ]);
      assert.equal(await page.locator("#device").inputValue(), CHOSEN_SET);
      assert.equal(await page.locator("#device-detail").isVisible(), false);
    });
  });

  test("a flag changed while the set is still empty keeps the stored device", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#device").selectOption(CHOSEN_SET);
      await page.locator("#feedback-sounds").click();
      await waitUntil(() => saves(sent).length >= 1 || undefined, "the save");
      assert.deepEqual(saves(sent), [saveText(`{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":false,"feedbackVolume":100}`)]);
      assert.equal(await page.locator("#device").inputValue(), CHOSEN_SET, "the set stays open for ticking");
    });
  });

  test("a stored set is shown as it is: an absent member stays listed and ticked, a special id by its name", async () => {
    const stored = { deviceIDs: ["{in.gone}", "{in.studio}", SPECIAL.defaultInput], feedbackSounds: true, ptt: false };
    await withInspector({ actionInfo: actionInfo(ACTIONS.toggle, stored) }, async ({ page, sent }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#device").inputValue(), CHOSEN_SET);
      assert.deepEqual(await memberBoxes(page), [
        ["Headset Microphone (Wireless) — unplugged", false, false],
        ["Studio Mic (USB Audio)", true, false],
        ["Unavailable device", true, false],
        ["Default microphone", true, false],
      ]);
      assert.equal(await page.locator("#note").textContent(), "A chosen device is not present.");

      await page.locator("#members").getByText("Headset Microphone (Wireless) — unplugged").click();
      const expected = saveText(
        `{"deviceIDs":["{in.headset}","{in.studio}","{in.gone}","${SPECIAL.defaultInput}"],"feedbackSounds":true,"feedbackVolume":100,"pressMode":"toggle"}`,
      );
      await waitUntil(() => saves(sent).length >= 1 || undefined, "the save");
      assert.deepEqual(saves(sent), [expected]);
    });
  });

  test("going back from a set to one device writes deviceID alone", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.unmute, { deviceIDs: ["{in.headset}", "{in.studio}"] }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#device").selectOption("{in.headset}");
      await waitUntil(() => saves(sent).length >= 1 || undefined, "the save");
      assert.deepEqual(saves(sent), [saveText(`{"deviceID":"{in.headset}","deviceName":"Headset Microphone (Wireless)","feedbackSounds":true,"feedbackVolume":100}`)]);
      assert.equal(await page.locator("#members").isVisible(), false);
    });
  });

  test("an unusable stored set leaves the page on deviceID, as the plug-in does", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceIDs: ["{in.studio}", 7], deviceID: "{out.desk}" }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#device").inputValue(), "{out.desk}");
      assert.equal(await page.locator("#members").isVisible(), false);
    });
  });

  test("in German", async () => {
    await withInspector({ info: DE, actionInfo: actionInfo(ACTIONS.mute, { deviceIDs: ["{in.gone}"] }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.deepEqual(await memberBoxes(page), [
        ["Headset Microphone (Wireless) — nicht angeschlossen", false, false],
        ["Studio Mic (USB Audio)", false, false],
        ["Nicht verfügbares Gerät", true, true],
      ]);
      assert.equal(await page.locator("#note").textContent(), "Ein gewähltes Gerät ist nicht vorhanden.");
      await page.locator("#device").selectOption(SPECIAL.allInputs);
      assert.equal(await page.locator("#device-detail").textContent(), "Zurzeit: Studio Mic (USB Audio)");
    });
    await withInspector({ info: DE, deviceList: EMPTY_LIST, actionInfo: actionInfo(ACTIONS.mute, { deviceID: SPECIAL.allInputs }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#device-detail").textContent(), "Zurzeit ist kein Mikrofon angeschlossen.");
    });
  });
});

describe("the feedback sounds' controls", () => {
  const soundControls = ["#feedback-volume", "#mute-sound", "#mute-sound-pick", "#mute-sound-play", "#unmute-sound", "#unmute-sound-pick", "#unmute-sound-play"];
  const enabled = (page) => Promise.all(soundControls.map((c) => page.locator(c).isEnabled()));

  test("are disabled while feedback sounds are off, and enabled again when they are turned on", async () => {
    for (const [action, stored] of [
      [ACTIONS.toggle, { deviceID: "{in.studio}", feedbackSounds: false }],
      [ACTIONS.dial, { deviceID: "{in.studio}", feedbackSounds: false }],
    ]) {
      await withInspector({ actionInfo: actionInfo(action, stored) }, async ({ page, sent }) => {
        await deviceListShown(page);
        assert.deepEqual(await enabled(page), soundControls.map(() => false), action);
        assert.equal(await page.locator("#feedback-sounds").isEnabled(), true);
        await page.locator("#feedback-sounds").click();
        await waitUntil(() => sent.some((t) => t.includes('"feedbackSounds":true')) || undefined, "the save");
        assert.deepEqual(await enabled(page), soundControls.map(() => true), action);
        await page.locator("#feedback-sounds").click();
        assert.deepEqual(await enabled(page), soundControls.map(() => false), action);
      });
    }
  });

  test("the volume is the sounds' volume, also on the dial's page, in English and German", async () => {
    for (const [info, text] of [
      [EN, "Sound volume"],
      [DE, "Lautstärke der Töne"],
    ]) {
      await withInspector({ info, actionInfo: actionInfo(ACTIONS.dial, { deviceID: "{in.studio}" }) }, async ({ page }) => {
        await deviceListShown(page);
        assert.equal(await page.locator("label[for=feedback-volume]").textContent(), text);
      });
    }
  });

  const WAV = { name: "off.wav", mimeType: "audio/wav", buffer: Buffer.from("RIFF....WAVE") };

  test("Choose… is withdrawn where the picker gives no real path, with a note to type the path, and stays away on the next opening", async () => {
    // Chromium, like a host's WebKitGTK page, gives "C:\fakepath\off.wav".
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }) }, async ({ host, page, sent }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#mute-sound-pick").isVisible(), true);
      await page.locator("#mute-sound-file").setInputFiles(WAV);
      await waitUntil(async () => (await page.locator("#mute-sound-pick").isHidden()) || undefined, "Choose… to go");
      assert.equal(await page.locator("#unmute-sound-pick").isVisible(), false);
      assert.equal(await page.locator("#mute-sound").inputValue(), "");
      assert.equal(
        await page.locator("#note").textContent(),
        "This host does not tell the page a chosen file's path: type the WAV file's full path into the field.",
      );
      assert.equal(sent.filter((t) => t.includes('"setSettings"')).length, 0, "nothing is saved");

      // The same host opens the page again: no Choose… from the start, no note.
      await page.reload();
      await page.evaluate(
        ([port, uuid, info, actionInfo]) => window.connectElgatoStreamDeckSocket(port, uuid, "registerPropertyInspector", info, actionInfo),
        [host.port, CONTEXT, JSON.stringify(EN), JSON.stringify(actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }))],
      );
      await deviceListShown(page);
      assert.equal(await page.locator("#note").isVisible(), false);
      assert.equal(await page.locator("#mute-sound-pick").isVisible(), false);
      assert.equal(await page.locator("#unmute-sound-pick").isVisible(), false);
      assert.equal(await page.locator("#mute-sound-play").isVisible(), true);
    });
  });

  test("the note about a picker without paths, in German", async () => {
    await withInspector({ info: DE, actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }) }, async ({ page }) => {
      await deviceListShown(page);
      assert.equal(await page.locator("#unmute-sound-pick").textContent(), "Auswählen …");
      await page.locator("#unmute-sound-file").setInputFiles(WAV);
      await waitUntil(async () => (await page.locator("#note").isVisible()) || undefined, "the note");
      assert.equal(
        await page.locator("#note").textContent(),
        "Dieses Programm teilt der Seite den Pfad einer gewählten Datei nicht mit: bitte den vollständigen Pfad der WAV-Datei in das Feld eingeben.",
      );
    });
  });

  test("Choose… fills in and saves the path where the host gives a real one", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      // The host's own browser gives the real path, URL-encoded.
      await page.locator("#unmute-sound-file").evaluate((input) => {
        Object.defineProperty(input, "value", { get: () => "/home/ada/Sounds/on%20air.wav" });
        input.dispatchEvent(new Event("change"));
      });
      const expected = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)","feedbackSounds":true,"feedbackVolume":100,"unmuteSound":"/home/ada/Sounds/on air.wav"}}`;
      await waitUntil(() => sent.includes(expected) || undefined, "the save of the picked path");
      assert.equal(await page.locator("#unmute-sound").inputValue(), "/home/ada/Sounds/on air.wav");
      assert.equal(await page.locator("#unmute-sound-pick").isVisible(), true);
      assert.equal(await page.locator("#note").isVisible(), false);
    });
  });
});

describe("the chosen device's name", () => {
  test("a device that is gone is shown by the name stored with it, and a save keeps that name", async () => {
    const stored = { deviceID: "{in.gone}", deviceName: "Podcast Mic (USB)", feedbackSounds: true };
    for (const [info, option, note] of [
      [EN, "Podcast Mic (USB) — not present", "The chosen device, Podcast Mic (USB), is not present."],
      [DE, "Podcast Mic (USB) — nicht vorhanden", "Das gewählte Gerät, Podcast Mic (USB), ist nicht vorhanden."],
    ]) {
      await withInspector({ info, actionInfo: actionInfo(ACTIONS.mute, stored) }, async ({ page, sent }) => {
        await deviceListShown(page);
        assert.equal(await page.locator("#device").inputValue(), "{in.gone}");
        assert.equal(await page.locator("#device option:checked").textContent(), option);
        assert.equal(await page.locator("#note").textContent(), note);
        await page.locator("#feedback-sounds").click();
        const expected = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"{in.gone}","deviceName":"Podcast Mic (USB)","feedbackSounds":false,"feedbackVolume":100}}`;
        await waitUntil(() => sent.includes(expected) || undefined, "the save with the stored name");
      });
    }
  });

  test("a special device or a set stores no name", async () => {
    await withInspector({ actionInfo: actionInfo(ACTIONS.mute, { deviceID: "{in.studio}", deviceName: "Studio Mic (USB Audio)" }) }, async ({ page, sent }) => {
      await deviceListShown(page);
      await page.locator("#device").selectOption(SPECIAL.defaultInput);
      const expected = `{"event":"setSettings","context":"${CONTEXT}","payload":{"deviceID":"${SPECIAL.defaultInput}","feedbackSounds":true,"feedbackVolume":100}}`;
      await waitUntil(() => sent.includes(expected) || undefined, "the save without a name");
    });
  });
});

describe("the app key", () => {
  // The plug-in's answer: one entry per executable, sorted by executable; an
  // app without a display name of its own (a Linux stream without
  // application.name) is shown by its executable.
  const APPS = [
    { name: "Talkbox", executable: "Talkbox.exe" },
    { name: "Stream Studio", executable: "studio64.exe" },
    { name: "", executable: "parec" },
  ];
  const LINUX = { application: { language: "en", platform: "linux", version: "6.4.0" } };
  const saves = (sent) => sent.filter((t) => t.includes('"setSettings"'));
  const saveText = (payload) => `{"event":"setSettings","context":"${CONTEXT}","payload":${payload}}`;
  const appListShown = (page) =>
    waitUntil(async () => (await page.locator("#app-list option").count()) > 1 || undefined, "the apps recording now");
  const appOptions = (page) => page.locator("#app-list option").evaluateAll((options) => options.map((o) => [o.value, o.textContent]));

  test("asks for the device list and the apps recording now, lists each app by display name and executable, and offers all microphones or one", async () => {
    await withInspector({ appList: APPS, actionInfo: actionInfo(ACTIONS.app, { appName: "studio64.exe" }) }, async ({ page, sent }) => {
      await waitUntil(() => sent.length >= 3 || undefined, "three messages from the page");
      assert.deepEqual(sent.slice(1, 3), [
        `{"event":"sendToPlugin","action":"${ACTIONS.app}","context":"${CONTEXT}","payload":{"event":"getDeviceList"}}`,
        `{"event":"sendToPlugin","action":"${ACTIONS.app}","context":"${CONTEXT}","payload":{"event":"getAppList"}}`,
      ]);
      await appListShown(page);
      await deviceListShown(page);
      assert.deepEqual(await appOptions(page), [
        ["", "Pick an app that is recording now"],
        ["Talkbox.exe", "Talkbox (Talkbox.exe)"],
        ["studio64.exe", "Stream Studio (studio64.exe)"],
        ["parec", "parec"],
      ]);
      assert.equal(await page.locator("#app-list").inputValue(), "studio64.exe");
      assert.equal(await page.locator("#app-name").inputValue(), "studio64.exe");
      assert.equal(await page.locator("#app-detail").isVisible(), false);
      // Capture endpoints only, and no special ids: the key follows no default.
      assert.deepEqual(await optionTexts(page), [
        ["", "All microphones"],
        ["{in.headset}", "Headset Microphone (Wireless) — unplugged"],
        ["{in.studio}", "Studio Mic (USB Audio)"],
      ]);
      assert.equal(await page.locator("#device").inputValue(), "");
      assert.equal(await page.locator("label[for=device]").textContent(), "Microphone");
      assert.equal(await page.locator("#device-detail").textContent(), "Mutes the app on every microphone it records from.");
      assert.equal(await page.locator("#press-mode").isVisible(), true);
      assert.equal(await page.locator("#hard-mute").isVisible(), false);
      assert.equal(await page.locator("#mute-on-start").isVisible(), false);
      assert.equal(await page.locator("#step").isVisible(), false);
    });
  });

  test("a stored name finds its app as the system compares names: without regard to case on Windows only", async () => {
    for (const [info, stored, listed, detail] of [
      [EN, "talkbox.exe", "Talkbox.exe", null],
      [LINUX, "talkbox.exe", "", "talkbox.exe is not recording right now: the key shows unavailable until it records."],
      [LINUX, "parec", "parec", null],
      [EN, "", "", "Type the app's executable name, or pick an app that is recording now."],
    ]) {
      await withInspector({ info, appList: APPS, actionInfo: actionInfo(ACTIONS.app, { appName: stored }) }, async ({ page }) => {
        await appListShown(page);
        const what = `${info.application.platform} ${stored}`;
        assert.equal(await page.locator("#app-list").inputValue(), listed, what);
        assert.equal(await page.locator("#app-detail").isVisible(), detail !== null, what);
        if (detail) assert.equal(await page.locator("#app-detail").textContent(), detail, what);
      });
    }
  });

  test("a pick, a typed name and a microphone choice each write the settings the plug-in reads, and the host passes them on", async () => {
    await withInspector({ appList: APPS, actionInfo: actionInfo(ACTIONS.app, {}) }, async ({ page, sent, standIn }) => {
      await appListShown(page);
      await deviceListShown(page);
      await page.locator("#app-list").selectOption("studio64.exe");
      // A name that is not recording now is taken as typed, less the spaces around it.
      await page.locator("#app-name").fill("  VoiceChat.exe ");
      await page.locator("#app-name").press("Tab");
      await page.locator("#device").selectOption("{in.studio}");
      await page.locator("#press-mode").selectOption("pushToTalk");
      await page.locator("#device").selectOption("");
      await waitUntil(() => saves(sent).length >= 5 || undefined, "five saves");
      const rest = (mode) => `"feedbackSounds":true,"feedbackVolume":100,"pressMode":"${mode}"`;
      const studio = `"deviceID":"{in.studio}","deviceName":"Studio Mic (USB Audio)"`;
      assert.deepEqual(saves(sent), [
        saveText(`{"appName":"studio64.exe",${rest("toggle")}}`),
        saveText(`{"appName":"VoiceChat.exe",${rest("toggle")}}`),
        saveText(`{"appName":"VoiceChat.exe",${studio},${rest("toggle")}}`),
        saveText(`{"appName":"VoiceChat.exe",${studio},${rest("pushToTalk")}}`),
        saveText(`{"appName":"VoiceChat.exe",${rest("pushToTalk")}}`),
      ]);
      assert.equal(await page.locator("#app-name").inputValue(), "VoiceChat.exe");
      assert.equal(await page.locator("#app-list").inputValue(), "");
      assert.equal(
        await page.locator("#app-detail").textContent(),
        "VoiceChat.exe is not recording right now: the key shows unavailable until it records.",
      );
      const delivered = await waitUntil(() => {
        const all = standIn.received.filter((m) => m.event === "didReceiveSettings");
        return all.length >= 5 ? all[4] : undefined;
      }, "the fifth didReceiveSettings at the plug-in");
      assert.deepEqual(delivered.payload.settings, {
        appName: "VoiceChat.exe",
        feedbackSounds: true,
        feedbackVolume: 100,
        pressMode: "pushToTalk",
      });
    });
  });

  test("stored settings are shown as the plug-in reads them, and a save keeps them", async () => {
    // An empty deviceID means all microphones, as a missing one does; a
    // microphone that is gone keeps its stored name; the device keys' flags
    // are no settings of the app key.
    for (const [stored, device, kept] of [
      [{ appName: "parec", deviceID: "", pressMode: "pushToMute", hardMute: true }, "", ""],
      [{ appName: "parec", deviceID: "{in.gone}", deviceName: "Podcast Mic (USB)", pressMode: "pushToMute" }, "{in.gone}", `"deviceID":"{in.gone}","deviceName":"Podcast Mic (USB)",`],
    ]) {
      await withInspector({ appList: APPS, actionInfo: actionInfo(ACTIONS.app, stored) }, async ({ page, sent }) => {
        await deviceListShown(page);
        assert.equal(await page.locator("#device").inputValue(), device);
        assert.equal(await page.locator("#press-mode").inputValue(), "pushToMute");
        await page.locator("#feedback-sounds").click();
        const expected = saveText(`{"appName":"parec",${kept}"feedbackSounds":false,"feedbackVolume":100,"pressMode":"pushToMute"}`);
        await waitUntil(() => saves(sent).length >= 1 || undefined, "the save");
        assert.deepEqual(saves(sent), [expected], JSON.stringify(stored));
      });
    }
  });

  test("Refresh asks the plug-in again and shows its new answer; an empty answer says that no app is recording", async () => {
    await withInspector({ appList: APPS, actionInfo: actionInfo(ACTIONS.app, { appName: "parec" }) }, async ({ page, standIn, sent }) => {
      await appListShown(page);
      standIn.appList = [{ name: "Voice Chat", executable: "voicechat" }];
      await page.locator("#app-refresh").click();
      await waitUntil(async () => (await page.locator("#app-list option").count()) === 2 || undefined, "the new list");
      assert.deepEqual(await appOptions(page), [
        ["", "Pick an app that is recording now"],
        ["voicechat", "Voice Chat (voicechat)"],
      ]);
      assert.equal(await page.locator("#app-detail").textContent(), "parec is not recording right now: the key shows unavailable until it records.");

      standIn.appList = [];
      await page.locator("#app-refresh").click();
      await waitUntil(async () => (await page.locator("#app-list").isDisabled()) || undefined, "the empty list");
      assert.deepEqual(await appOptions(page), [["", "No app is recording right now."]]);
      assert.equal(standIn.requests("getAppList").length, 3, "one request at the opening, one per Refresh");
      assert.equal(await page.locator("#app-name").inputValue(), "parec", "the name stays");
      assert.equal(await page.locator("#app-name").isEnabled(), true, "a name can still be typed");
      assert.deepEqual(saves(sent), [], "refreshing saves nothing");
    });
  });

  test("in German, also when the page learns the action from the host's answer", async () => {
    await withInspector(
      {
        info: DE,
        // No answer to getAppList: the list stays waiting.
        appList: undefined,
        actionInfo: undefined,
        beforePage: async (host) => {
          host.command(`appear ${ACTIONS.app} ${CONTEXT} {}`);
          await host.waitForMessage((m) => m.event === "willAppear", "the key to appear");
        },
      },
      async ({ page, standIn }) => {
        await deviceListShown(page);
        await waitUntil(() => standIn.requests("getAppList").length === 1 || undefined, "the request for the apps");
        assert.equal(await page.locator("label[for=app-name]").textContent(), "App");
        assert.equal(await page.locator("#app-name").getAttribute("placeholder"), "Name der ausführbaren Datei des Programms");
        assert.deepEqual(await appOptions(page), [["", "Warte auf die Apps, die gerade aufnehmen …"]]);
        assert.equal(await page.locator("#app-refresh").textContent(), "Aktualisieren");
        assert.equal(
          await page.locator("#app-detail").textContent(),
          "Den Namen der ausführbaren Datei der App eingeben oder eine App wählen, die gerade aufnimmt.",
        );
        assert.equal(await page.locator("label[for=device]").textContent(), "Mikrofon");
        assert.equal(await page.locator("#device option:checked").textContent(), "Alle Mikrofone");
        assert.equal(await page.locator("#device-detail").textContent(), "Schaltet die App auf jedem Mikrofon stumm, von dem sie aufnimmt.");
        assert.equal(await page.locator("label[for=press-mode]").textContent(), "Tastendruck");

        standIn.appList = APPS.slice(1);
        await page.locator("#app-refresh").click();
        await appListShown(page);
        assert.deepEqual(await appOptions(page), [
          ["", "Eine App wählen, die gerade aufnimmt"],
          ["studio64.exe", "Stream Studio (studio64.exe)"],
          ["parec", "parec"],
        ]);
        await page.locator("#app-name").fill("voicechat");
        await page.locator("#app-name").press("Tab");
        await waitUntil(async () => (await page.locator("#app-detail").textContent()).startsWith("voicechat") || undefined, "the detail");
        assert.equal(await page.locator("#app-detail").textContent(), "voicechat nimmt zurzeit nicht auf: Bis dahin zeigt die Taste „nicht verfügbar“.");
        standIn.appList = [];
        await page.locator("#app-refresh").click();
        await waitUntil(async () => (await page.locator("#app-list").isDisabled()) || undefined, "the empty list");
        assert.deepEqual(await appOptions(page), [["", "Zurzeit nimmt keine App auf."]]);
      },
    );
  });
});
