"use strict";
// Settings page of one Hushkey key. The host loads it and calls
// connectElgatoStreamDeckSocket; from then on the page talks to the host over
// a WebSocket: it asks the key's action for the device list (and the app
// key's action for the apps recording now), shows the settings and writes
// every change straight back with "setSettings".

const SPECIAL_DEVICES = [
  { id: "com.velquist.calmline.deviceIds.defaultInput", text: "defaultMicrophone" },
  { id: "com.velquist.calmline.deviceIds.communicationsInput", text: "communicationsMicrophone" },
  { id: "com.velquist.calmline.deviceIds.defaultOutput", text: "defaultSpeakers" },
  { id: "com.velquist.calmline.deviceIds.communicationsOutput", text: "communicationsSpeakers" },
];
const DEFAULT_INPUT = SPECIAL_DEVICES[0].id;
const COMMUNICATIONS_INPUT = SPECIAL_DEVICES[1].id;
// Every active microphone, now and later; stored in "deviceID" like the defaults.
const ALL_INPUTS = "com.velquist.calmline.deviceIds.allInputs";
// The device choice's entry for a chosen set of microphones. Only the page
// knows it: a set is stored as "deviceIDs", never under this name.
const CHOSEN_SET = "hushkey:chosen-set";
const TOGGLE_ACTION = "com.velquist.hushkey.toggle";
// The dial controls one endpoint's level: no groups, no push-to-talk, a step.
const DIAL_ACTION = "com.velquist.hushkey.dial";
const DEFAULT_STEP = 5;
// One app's recording: an app name in place of the device groups, the
// toggle's press modes, and one microphone or all of them.
const APP_ACTION = "com.velquist.hushkey.app";
// The app key's device choice for every microphone: stored as no "deviceID".
const EVERY_MICROPHONE = "";

// A stored "step" as the plug-in reads it: a number rounded into 1..25.
function stepOf(value) {
  if (typeof value !== "number" || Number.isNaN(value)) return DEFAULT_STEP;
  return Math.round(Math.min(25, Math.max(1, value)));
}

const PRESS_MODES = ["toggle", "holdToTalk", "pushToTalk", "pushToMute"];
const MODE_HINTS = {
  toggle: "modeToggleHint",
  holdToTalk: "modeHoldToTalkHint",
  pushToTalk: "modePushToTalkHint",
  pushToMute: "modePushToMuteHint",
};

// The press mode as the plug-in reads it: "pressMode" when it names one,
// else "ptt": true (settings from before the choice) means holdToTalk.
function pressModeOf(settings) {
  if (PRESS_MODES.includes(settings.pressMode)) return settings.pressMode;
  return settings.ptt === true ? "holdToTalk" : "toggle";
}

// "feedbackVolume" as the plug-in reads it: rounded into 0..100, else 100.
function volumeOf(settings) {
  const volume = settings.feedbackVolume;
  if (typeof volume !== "number" || Number.isNaN(volume)) return 100;
  return Math.round(Math.min(100, Math.max(0, volume)));
}

// A file input's value where the page is not told the path: a plain browser
// and the WebKitGTK pages of hosts on Linux give "C:\fakepath\<name>".
function isFakePath(value) {
  return /^[a-z]:\\fakepath\\/i.test(value);
}

// The path a file input gives, or null when there is none to use.
function pickedPath(input) {
  const value = input.value;
  if (!value || isFakePath(value)) return null;
  return decodeURIComponent(value);
}

// Remembered once a pick has yielded a fake path, so that the page shows no
// "Choose…" there from then on (localStorage is per host; a page that has
// none simply finds out again).
const FAKE_PATH_KEY = "hushkey.filePickerGivesNoPath";
function pickerGivesNoPath() {
  try {
    return window.localStorage.getItem(FAKE_PATH_KEY) === "1";
  } catch (e) {
    return false;
  }
}
function rememberPickerGivesNoPath() {
  try {
    window.localStorage.setItem(FAKE_PATH_KEY, "1");
  } catch (e) {
    // No storage: the page just finds out again next time.
  }
}

// The host hands over info and actionInfo as JSON texts; objects are taken too.
function parseHostJson(value) {
  if (typeof value !== "string") return value && typeof value === "object" ? value : null;
  try {
    const parsed = JSON.parse(value);
    return parsed && typeof parsed === "object" ? parsed : null;
  } catch (e) {
    return null;
  }
}

function fillIn(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, key) => (key in values ? values[key] : whole));
}

// The stored set, read as the plug-in reads it: a non-empty array of strings,
// else none (null), and the key works on "deviceID".
function storedSet(settings) {
  const ids = settings && settings.deviceIDs;
  if (!Array.isArray(ids) || ids.length === 0 || !ids.every((id) => typeof id === "string")) return null;
  return ids;
}

// The apps of a "getAppList" reply that name an executable, in the reply's
// order (the plug-in sorts them); a missing display name is the executable's.
function recordingApps(apps) {
  if (!Array.isArray(apps)) return [];
  return apps
    .filter((app) => app && typeof app.executable === "string" && app.executable !== "")
    .map((app) => ({ executable: app.executable, name: typeof app.name === "string" && app.name !== "" ? app.name : app.executable }));
}

function makeOption(value, text) {
  const option = document.createElement("option");
  option.value = value;
  option.textContent = text;
  return option;
}

function appLabel(app) {
  return app.name === app.executable ? app.executable : app.name + " (" + app.executable + ")";
}

function sortedDevices(devices) {
  return Object.values(devices || {})
    .filter((d) => d && typeof d.id === "string")
    .sort((a, b) => String(a.displayName).localeCompare(String(b.displayName)) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

class SettingsPage {
  constructor(port, uuid, registerEvent, info, actionInfo) {
    this.uuid = uuid;
    this.registerEvent = registerEvent;
    this.texts = hushkeyTextsFor(info && info.application && info.application.language);
    // Windows compares executable names without regard to case; other systems do not.
    this.namesIgnoreCase = Boolean(info && info.application && info.application.platform === "windows");
    this.action = actionInfo && typeof actionInfo.action === "string" ? actionInfo.action : null;
    // The key's settings as the host stores them; null until known.
    const payload = actionInfo && actionInfo.payload;
    this.settings = payload && payload.settings && typeof payload.settings === "object" ? payload.settings : null;
    this.deviceList = null; // the last "getDeviceList" reply
    this.listsRequested = false;
    this.appList = null; // the apps of the last "getAppList" reply
    // The user picked "several microphones" and has ticked none yet; the
    // stored settings stay as they were until the first tick.
    this.choosingSet = false;
    // The file picker yields no real path here: "Choose…" is not offered.
    this.pickerGivesNoPath = pickerGivesNoPath();
    this.pickerNote = false; // the note that says so, once a pick has shown it

    this.elements = {
      appRow: document.getElementById("app-row"),
      appName: document.getElementById("app-name"),
      appList: document.getElementById("app-list"),
      appRefresh: document.getElementById("app-refresh"),
      appDetail: document.getElementById("app-detail"),
      device: document.getElementById("device"),
      deviceRefresh: document.getElementById("device-refresh"),
      deviceLabel: document.getElementById("device-label"),
      deviceDetail: document.getElementById("device-detail"),
      members: document.getElementById("members"),
      feedbackSounds: document.getElementById("feedback-sounds"),
      keyOptions: document.getElementById("key-options"),
      hardMute: document.getElementById("hard-mute"),
      muteOnStart: document.getElementById("mute-on-start"),
      step: document.getElementById("step"),
      stepRow: document.getElementById("step-row"),
      feedbackVolume: document.getElementById("feedback-volume"),
      feedbackVolumeValue: document.getElementById("feedback-volume-value"),
      pressMode: document.getElementById("press-mode"),
      pressModeRow: document.getElementById("press-mode-row"),
      pressModeDetail: document.getElementById("press-mode-detail"),
      note: document.getElementById("note"),
    };
    // Per sound: its text field, its file picker and button, its play button.
    this.sounds = ["mute", "unmute"].map((name) => ({
      name,
      setting: name + "Sound",
      field: document.getElementById(name + "-sound"),
      pick: document.getElementById(name + "-sound-pick"),
      file: document.getElementById(name + "-sound-file"),
      play: document.getElementById(name + "-sound-play"),
    }));
    this.translatePage();
    this.elements.device.addEventListener("change", () => {
      this.choosingSet = this.elements.device.value === CHOSEN_SET;
      // Picking the set saves nothing yet: it is saved once a microphone is ticked.
      if (this.choosingSet) this.render();
      else this.save();
    });
    this.elements.members.addEventListener("change", () => this.save());
    this.elements.appName.addEventListener("change", () => this.save());
    this.elements.appList.addEventListener("change", () => {
      const executable = this.elements.appList.value;
      if (executable === "") return;
      this.elements.appName.value = executable;
      this.save();
    });
    this.elements.appRefresh.addEventListener("click", () => this.requestAppList());
    this.elements.deviceRefresh.addEventListener("click", () => this.requestDeviceList());
    this.elements.feedbackSounds.addEventListener("change", () => this.save());
    this.elements.hardMute.addEventListener("change", () => this.save());
    this.elements.muteOnStart.addEventListener("change", () => this.save());
    this.elements.step.addEventListener("change", () => this.save());
    this.elements.pressMode.addEventListener("change", () => this.save());
    this.elements.feedbackVolume.addEventListener("input", () => {
      this.elements.feedbackVolumeValue.textContent = this.elements.feedbackVolume.value;
    });
    this.elements.feedbackVolume.addEventListener("change", () => this.save());
    for (const sound of this.sounds) {
      sound.field.addEventListener("change", () => this.save());
      sound.pick.addEventListener("click", () => sound.file.click());
      sound.file.addEventListener("change", () => {
        if (isFakePath(sound.file.value)) {
          this.pickerGivesNoPath = true;
          this.pickerNote = true;
          rememberPickerGivesNoPath();
          this.render();
          return;
        }
        const path = pickedPath(sound.file);
        if (path === null) return;
        sound.field.value = path;
        this.save();
      });
      // The plug-in plays it as the key's stored settings say.
      sound.play.addEventListener("click", () => this.sendToPlugin({ event: "playSound", sound: sound.name }));
    }
    this.render();

    this.socket = new WebSocket("ws://127.0.0.1:" + port);
    this.socket.addEventListener("open", () => this.onOpen());
    this.socket.addEventListener("message", (event) => this.onMessage(event.data));
  }

  translatePage() {
    document.documentElement.lang = this.texts === HUSHKEY_TEXTS.de ? "de" : "en";
    for (const element of document.querySelectorAll("[data-text]")) {
      const text = this.texts[element.dataset.text];
      if (text) element.textContent = text;
    }
    for (const element of document.querySelectorAll("[data-placeholder]")) {
      const text = this.texts[element.dataset.placeholder];
      if (text) element.placeholder = text;
    }
  }

  send(message) {
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }

  onOpen() {
    this.send({ event: this.registerEvent, uuid: this.uuid });
    if (this.settings) {
      this.requestLists();
    } else {
      // A host that gives no actionInfo: the settings (and the action) come
      // with the answer, and the device list is asked for then.
      this.send({ event: "getSettings", context: this.uuid });
    }
  }

  // Asked at every opening: nothing is kept from an earlier one.
  requestLists() {
    this.listsRequested = true;
    this.requestDeviceList();
    if (this.action === APP_ACTION) this.requestAppList();
  }

  requestDeviceList() {
    this.sendToPlugin({ event: "getDeviceList" });
  }

  requestAppList() {
    this.sendToPlugin({ event: "getAppList" });
  }

  sendToPlugin(payload) {
    // An unknown action is left out of the text (undefined is not written).
    this.send({ event: "sendToPlugin", action: this.action || undefined, context: this.uuid, payload });
  }

  onMessage(data) {
    const message = parseHostJson(data);
    if (!message) return;
    // Messages addressed to another key are not ours.
    if (typeof message.context === "string" && message.context !== this.uuid) return;
    if (message.event === "didReceiveSettings") {
      const payload = message.payload || {};
      if (!this.action && typeof message.action === "string") this.action = message.action;
      this.settings = payload.settings && typeof payload.settings === "object" ? payload.settings : {};
      if (!this.listsRequested) this.requestLists();
      this.render();
    } else if (message.event === "sendToPropertyInspector") {
      const reply = message.payload;
      if (reply && reply.event === "getDeviceList") {
        this.deviceList = {
          inputDevices: reply.inputDevices || {},
          outputDevices: reply.outputDevices || {},
          defaultDevices: reply.defaultDevices || {},
        };
        this.render();
      } else if (reply && reply.event === "getAppList") {
        this.appList = recordingApps(reply.apps);
        this.render();
      }
    }
  }

  // The device id the key works with: the stored one (CHOSEN_SET for a
  // stored set), or, for a key whose settings name none yet, the default the
  // plug-in itself picks (the communications microphone when there is one).
  // null while not known.
  effectiveDeviceId() {
    if (!this.settings) return null;
    if (this.action === APP_ACTION) {
      return typeof this.settings.deviceID === "string" ? this.settings.deviceID : EVERY_MICROPHONE;
    }
    if (storedSet(this.settings)) return CHOSEN_SET;
    if (typeof this.settings.deviceID === "string") return this.settings.deviceID;
    if (!this.deviceList) return null;
    return this.effectiveDefault();
  }

  effectiveFlags() {
    const s = this.settings || {};
    return {
      feedbackSounds: typeof s.feedbackSounds === "boolean" ? s.feedbackSounds : true,
      // Anything but true is off, as the plug-in reads it.
      hardMute: s.hardMute === true,
      muteOnStart: s.muteOnStart === true,
      step: stepOf(s.step),
      pressMode: pressModeOf(s),
      feedbackVolume: volumeOf(s),
      muteSound: typeof s.muteSound === "string" ? s.muteSound : "",
      unmuteSound: typeof s.unmuteSound === "string" ? s.unmuteSound : "",
    };
  }

  // The stored name of the chosen device, as it was when it was last listed.
  storedDeviceName() {
    const name = this.settings && this.settings.deviceName;
    return typeof name === "string" && name !== "" ? name : null;
  }

  findDevice(id) {
    if (!this.deviceList) return null;
    return this.deviceList.inputDevices[id] || this.deviceList.outputDevices[id] || null;
  }

  // The label of a set member: its device's, a special id's own text, or the
  // text for a device the system does not list now.
  memberLabel(id) {
    if (id === ALL_INPUTS) return this.texts.allMicrophones;
    const special = SPECIAL_DEVICES.find((s) => s.id === id);
    if (special) return this.texts[special.text];
    const device = this.findDevice(id);
    return device ? this.deviceLabel(device) : this.texts.unavailableDevice;
  }

  deviceLabel(device) {
    const name = String(device.displayName || device.id);
    if (device.state === "connected") return name;
    return name + " — " + (this.texts[device.state] || device.state);
  }

  render() {
    const { device, deviceDetail, feedbackSounds, feedbackVolume, feedbackVolumeValue, note } = this.elements;
    const { pressMode, pressModeRow, pressModeDetail } = this.elements;
    const deviceId = this.effectiveDeviceId();
    const flags = this.effectiveFlags();
    const ready = deviceId !== null;

    pressModeRow.hidden = !this.hasPressModes();
    this.elements.stepRow.hidden = this.action !== DIAL_ACTION;
    this.elements.keyOptions.hidden = !this.hasKeyOptions();
    this.renderApp(ready);
    this.elements.hardMute.checked = flags.hardMute;
    this.elements.muteOnStart.checked = flags.muteOnStart;
    this.elements.step.value = String(flags.step);
    this.elements.step.disabled = !ready;
    feedbackSounds.checked = flags.feedbackSounds;
    pressMode.value = flags.pressMode;
    pressModeDetail.textContent = this.texts[MODE_HINTS[flags.pressMode]];
    feedbackVolume.value = String(flags.feedbackVolume);
    feedbackVolumeValue.textContent = String(flags.feedbackVolume);
    for (const control of [feedbackSounds, pressMode, this.elements.hardMute, this.elements.muteOnStart]) control.disabled = !ready;
    // The sound's own controls mean nothing while the key plays no sound.
    const soundsOn = ready && flags.feedbackSounds;
    feedbackVolume.disabled = !soundsOn;
    for (const sound of this.sounds) {
      // A field the user is typing in keeps what it holds until it is saved.
      if (document.activeElement !== sound.field) sound.field.value = flags[sound.setting];
      for (const control of [sound.field, sound.pick, sound.play]) control.disabled = !soundsOn;
      sound.pick.hidden = this.pickerGivesNoPath;
    }

    // Refresh asks again once the page has asked the first time.
    this.elements.deviceRefresh.disabled = !this.listsRequested;
    if (!this.deviceList) {
      device.disabled = true;
      return;
    }
    const app = this.action === APP_ACTION;
    const choice = this.choosingSet ? CHOSEN_SET : deviceId;
    this.renderDeviceChoice(choice);
    this.renderMembers(choice);
    device.disabled = !ready;

    const notes = [];
    if (this.pickerNote) notes.push(this.texts.typeSoundPath);
    const inputs = sortedDevices(this.deviceList.inputDevices);
    const outputs = sortedDevices(this.deviceList.outputDevices);
    if (inputs.length === 0 && outputs.length === 0) notes.push(this.texts.noDevices);

    deviceDetail.hidden = true;
    const special = SPECIAL_DEVICES.find((s) => s.id === choice);
    if (app && choice === EVERY_MICROPHONE) {
      deviceDetail.textContent = this.texts.appOnEveryMicrophone;
      deviceDetail.hidden = false;
    } else if (choice === ALL_INPUTS) {
      const connected = inputs.filter((d) => d.state === "connected");
      deviceDetail.textContent = connected.length
        ? fillIn(this.texts.followsNow, { name: connected.map((d) => this.deviceLabel(d)).join(", ") })
        : this.texts.noMicrophoneNow;
      deviceDetail.hidden = false;
    } else if (choice === CHOSEN_SET) {
      const members = this.choosingSet ? [] : storedSet(this.settings) || [];
      if (members.length === 0) {
        deviceDetail.textContent = this.texts.pickMicrophones;
        deviceDetail.hidden = false;
      }
      const present = (id) => {
        if (id === ALL_INPUTS || SPECIAL_DEVICES.some((s) => s.id === id)) return true;
        const member = this.findDevice(id);
        return member && member.state !== "device_not_present";
      };
      if (!members.every(present)) notes.push(this.texts.memberMissing);
    } else if (special) {
      const current = this.findDevice(this.deviceList.defaultDevices[special.id]);
      deviceDetail.textContent = current
        ? fillIn(this.texts.followsNow, { name: this.deviceLabel(current) })
        : this.texts.noDeviceForRole;
      deviceDetail.hidden = false;
    } else if (ready) {
      const chosen = this.findDevice(deviceId);
      const name = this.storedDeviceName();
      if (!chosen || chosen.state === "device_not_present") {
        notes.push(name ? fillIn(this.texts.namedDeviceMissing, { name }) : this.texts.deviceMissing);
      } else if (chosen.state !== "connected") {
        notes.push(fillIn(this.texts.deviceInState, { state: this.texts[chosen.state] || chosen.state }));
      }
    }
    note.textContent = notes.join(" ");
    note.hidden = notes.length === 0;
  }

  // Only the toggle and the app key have press modes.
  hasPressModes() {
    return this.action === TOGGLE_ACTION || this.action === APP_ACTION;
  }

  // Hard mute and mute at start act on a device's mute and level: the device
  // keys have them, the dial and the app key do not.
  hasKeyOptions() {
    return this.action !== DIAL_ACTION && this.action !== APP_ACTION;
  }

  // The listed app that a name stands for, or undefined.
  listedApp(name) {
    const same = this.namesIgnoreCase ? (a, b) => a.toLowerCase() === b.toLowerCase() : (a, b) => a === b;
    return (this.appList || []).find((app) => same(app.executable, name));
  }

  // The app's name field, the list of the apps recording now and the line
  // under them. The field keeps any name, recording or not.
  renderApp(ready) {
    const { appRow, appName, appList, appRefresh, appDetail } = this.elements;
    const app = this.action === APP_ACTION;
    appRow.hidden = !app;
    this.elements.deviceLabel.textContent = app ? this.texts.microphone : this.texts.device;
    if (!app) return;
    const stored = this.settings && typeof this.settings.appName === "string" ? this.settings.appName : "";
    // A name being typed stays as it is until it is saved.
    if (document.activeElement !== appName) appName.value = stored;
    appName.disabled = !ready;
    appRefresh.disabled = !ready;

    const apps = this.appList || [];
    if (!this.appList) appList.replaceChildren(makeOption("", this.texts.loadingApps));
    else if (apps.length === 0) appList.replaceChildren(makeOption("", this.texts.noAppRecording));
    else appList.replaceChildren(makeOption("", this.texts.pickApp), ...apps.map((a) => makeOption(a.executable, appLabel(a))));
    appList.disabled = !ready || apps.length === 0;
    const listed = this.listedApp(stored);
    appList.value = listed ? listed.executable : "";

    appDetail.hidden = !ready || (stored !== "" && (listed || !this.appList));
    if (stored === "") appDetail.textContent = this.texts.typeOrPickApp;
    else appDetail.textContent = fillIn(this.texts.appNotRecording, { name: stored });
  }

  // The checkbox list of a chosen set: every microphone, then the stored
  // members the microphone list does not hold (a special id, a speaker, a
  // device that is gone), so a stored set is shown as it is. The last ticked
  // box cannot be cleared: an empty set would leave the key on "deviceID".
  renderMembers(choice) {
    const list = this.elements.members;
    list.hidden = choice !== CHOSEN_SET;
    list.replaceChildren();
    if (list.hidden) return;
    const members = this.choosingSet ? [] : storedSet(this.settings) || [];
    const ids = sortedDevices(this.deviceList.inputDevices).map((d) => d.id);
    for (const id of members) if (!ids.includes(id)) ids.push(id);
    for (const id of ids) {
      const label = document.createElement("label");
      label.className = "check";
      const box = document.createElement("input");
      box.type = "checkbox";
      box.value = id;
      box.checked = members.includes(id);
      box.disabled = box.checked && members.length === 1;
      const text = document.createElement("span");
      text.textContent = this.memberLabel(id);
      label.append(box, text);
      list.appendChild(label);
    }
  }

  // The ticked members, in the list's order.
  tickedMembers() {
    return [...this.elements.members.querySelectorAll("input:checked")].map((box) => box.value);
  }

  renderDeviceChoice(deviceId) {
    const select = this.elements.device;

    select.replaceChildren();
    if (this.action === APP_ACTION) {
      // The app's recordings are on microphones: all of them, or one.
      select.append(makeOption(EVERY_MICROPHONE, this.texts.allMicrophones));
      for (const d of sortedDevices(this.deviceList.inputDevices)) select.appendChild(makeOption(d.id, this.deviceLabel(d)));
    } else {
      this.appendDeviceGroups(select, deviceId);
    }
    // A chosen device that the system no longer lists stays selectable, so
    // the page shows the setting as it is instead of silently changing it,
    // under the name it had when it was chosen.
    const listed =
      (this.action === APP_ACTION && deviceId === EVERY_MICROPHONE) ||
      deviceId === ALL_INPUTS ||
      deviceId === CHOSEN_SET ||
      SPECIAL_DEVICES.some((s) => s.id === deviceId);
    if (deviceId !== null && !listed && !this.findDevice(deviceId)) {
      const name = this.storedDeviceName();
      select.appendChild(makeOption(deviceId, name ? fillIn(this.texts.namedUnavailableDevice, { name }) : this.texts.unavailableDevice));
    }
    if (deviceId !== null) select.value = deviceId;
  }

  // Whether the device list names the role: a plug-in on a system without a
  // communications role leaves those ids out of "defaultDevices".
  offersRole(id) {
    return Object.prototype.hasOwnProperty.call(this.deviceList.defaultDevices, id);
  }

  // The device keys' and the dial's choice: the microphones' entries, then the speakers'.
  appendDeviceGroups(select, deviceId) {
    const group = (label, devices) => {
      const g = document.createElement("optgroup");
      g.label = label;
      for (const d of devices) g.appendChild(makeOption(d.id, this.deviceLabel(d)));
      return g;
    };
    // Two groups: the microphones' entries (the groups, the two defaults, the
    // devices), then the speakers'. A dial sets one endpoint's level, so it
    // offers no groups (a stored one is still shown as it is).
    const dial = this.action === DIAL_ACTION;
    const microphones = group(this.texts.microphones, []);
    if (!dial || deviceId === ALL_INPUTS) microphones.appendChild(makeOption(ALL_INPUTS, this.texts.allMicrophones));
    if (!dial || deviceId === CHOSEN_SET) microphones.appendChild(makeOption(CHOSEN_SET, this.texts.severalMicrophones));
    const speakers = group(this.texts.speakers, []);
    for (const s of SPECIAL_DEVICES) {
      // Only the roles the system has (no communications role on Linux),
      // and a stored choice of one it lacks, shown as it is.
      if (!this.offersRole(s.id) && s.id !== deviceId) continue;
      (s.id === DEFAULT_INPUT || s.id === COMMUNICATIONS_INPUT ? microphones : speakers).appendChild(makeOption(s.id, this.texts[s.text]));
    }
    for (const d of sortedDevices(this.deviceList.inputDevices)) microphones.appendChild(makeOption(d.id, this.deviceLabel(d)));
    for (const d of sortedDevices(this.deviceList.outputDevices)) speakers.appendChild(makeOption(d.id, this.deviceLabel(d)));
    select.append(microphones, speakers);
  }

  // The target's part of the settings: "deviceIDs" for a set, else "deviceID".
  // While a set is being picked and nothing is ticked yet, the stored target.
  targetSettings() {
    const choice = this.deviceList ? this.elements.device.value : this.effectiveDeviceId();
    if (this.action === APP_ACTION && choice === EVERY_MICROPHONE) return {};
    if (choice === CHOSEN_SET) {
      const members = this.deviceList && !this.elements.members.hidden ? this.tickedMembers() : [];
      if (members.length) return { deviceIDs: members };
      const stored = storedSet(this.settings);
      if (stored) return { deviceIDs: stored };
      const deviceId = typeof this.settings.deviceID === "string" ? this.settings.deviceID : null;
      return this.deviceSettings(deviceId === null ? this.effectiveDefault() : deviceId);
    }
    return this.deviceSettings(choice);
  }

  // "deviceID", and a concrete device's name with it ("deviceName"), so that
  // the page can still name the device once the system no longer lists it.
  // The plug-in reads only the id.
  deviceSettings(id) {
    const device = this.findDevice(id);
    if (device && typeof device.displayName === "string" && device.displayName !== "") {
      return { deviceID: id, deviceName: device.displayName };
    }
    const stored = this.storedDeviceName();
    if (stored && this.settings && this.settings.deviceID === id) return { deviceID: id, deviceName: stored };
    return { deviceID: id };
  }

  // The default the plug-in picks for settings without a device.
  effectiveDefault() {
    return this.deviceList && this.deviceList.defaultDevices[COMMUNICATIONS_INPUT] ? COMMUNICATIONS_INPUT : DEFAULT_INPUT;
  }

  // The app key's name, trimmed; an empty one is left out.
  appSettings() {
    if (this.action !== APP_ACTION) return {};
    const name = this.elements.appName.value.trim();
    return name ? { appName: name } : {};
  }

  save() {
    const deviceId = this.effectiveDeviceId();
    if (deviceId === null) return;
    // A dial's settings carry its step in place of the keys' push-to-talk flag.
    const settings = {
      ...this.appSettings(),
      ...this.targetSettings(),
      feedbackSounds: this.elements.feedbackSounds.checked,
      feedbackVolume: Number(this.elements.feedbackVolume.value),
    };
    // A sound left empty is the bundled one: the member is left out.
    for (const sound of this.sounds) {
      const path = sound.field.value.trim();
      if (path) settings[sound.setting] = path;
    }
    // The keys' two safety flags: off is left out, which the plug-in reads as
    // off, so that settings saved before them stay as they were.
    if (this.hasKeyOptions()) {
      if (this.elements.hardMute.checked) settings.hardMute = true;
      if (this.elements.muteOnStart.checked) settings.muteOnStart = true;
    }
    // Only the toggle and the app key have press modes, only the dial a step.
    if (this.hasPressModes()) settings.pressMode = this.elements.pressMode.value;
    if (this.action === DIAL_ACTION) settings.step = stepOf(Number(this.elements.step.value));
    if (settings.deviceIDs) this.choosingSet = false;
    this.settings = settings;
    this.send({ event: "setSettings", context: this.uuid, payload: settings });
    this.render();
  }
}

// Called by the host once the page has loaded.
function connectElgatoStreamDeckSocket(port, uuid, registerEvent, info, actionInfo) {
  window.hushkeySettingsPage = new SettingsPage(port, uuid, registerEvent, parseHostJson(info), parseHostJson(actionInfo));
}
window.connectElgatoStreamDeckSocket = connectElgatoStreamDeckSocket;
