"use strict";
// Settings page of one Hushkey key. The host loads it and calls
// connectElgatoStreamDeckSocket; from then on the page talks to the host over
// a WebSocket: it asks the key's action for the device list, shows the
// settings and writes every change straight back with "setSettings".

const SPECIAL_DEVICES = [
  { id: "com.velquist.calmline.deviceIds.defaultInput", text: "defaultMicrophone" },
  { id: "com.velquist.calmline.deviceIds.communicationsInput", text: "communicationsMicrophone" },
  { id: "com.velquist.calmline.deviceIds.defaultOutput", text: "defaultSpeakers" },
  { id: "com.velquist.calmline.deviceIds.communicationsOutput", text: "communicationsSpeakers" },
];
const DEFAULT_INPUT = SPECIAL_DEVICES[0].id;
const COMMUNICATIONS_INPUT = SPECIAL_DEVICES[1].id;
const TOGGLE_ACTION = "com.velquist.hushkey.toggle";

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
    this.action = actionInfo && typeof actionInfo.action === "string" ? actionInfo.action : null;
    // The key's settings as the host stores them; null until known.
    const payload = actionInfo && actionInfo.payload;
    this.settings = payload && payload.settings && typeof payload.settings === "object" ? payload.settings : null;
    this.deviceList = null; // the last "getDeviceList" reply
    this.deviceListRequested = false;

    this.elements = {
      device: document.getElementById("device"),
      deviceDetail: document.getElementById("device-detail"),
      feedbackSounds: document.getElementById("feedback-sounds"),
      pushToTalk: document.getElementById("push-to-talk"),
      pushToTalkRow: document.getElementById("ptt-row"),
      note: document.getElementById("note"),
    };
    this.translatePage();
    this.elements.device.addEventListener("change", () => this.save());
    this.elements.feedbackSounds.addEventListener("change", () => this.save());
    this.elements.pushToTalk.addEventListener("change", () => this.save());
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
  }

  send(message) {
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }

  onOpen() {
    this.send({ event: this.registerEvent, uuid: this.uuid });
    if (this.settings) {
      this.requestDeviceList();
    } else {
      // A host that gives no actionInfo: the settings (and the action) come
      // with the answer, and the device list is asked for then.
      this.send({ event: "getSettings", context: this.uuid });
    }
  }

  requestDeviceList() {
    this.deviceListRequested = true;
    // An unknown action is left out of the text (undefined is not written).
    this.send({
      event: "sendToPlugin",
      action: this.action || undefined,
      context: this.uuid,
      payload: { event: "getDeviceList" },
    });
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
      if (!this.deviceListRequested) this.requestDeviceList();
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
      }
    }
  }

  // The device id the key works with: the stored one, or, for a key whose
  // settings name none yet, the default the plug-in itself picks (the
  // communications microphone when there is one). null while not known.
  effectiveDeviceId() {
    if (!this.settings) return null;
    if (typeof this.settings.deviceID === "string") return this.settings.deviceID;
    if (!this.deviceList) return null;
    return this.deviceList.defaultDevices[COMMUNICATIONS_INPUT] ? COMMUNICATIONS_INPUT : DEFAULT_INPUT;
  }

  effectiveFlags() {
    const s = this.settings || {};
    return {
      feedbackSounds: typeof s.feedbackSounds === "boolean" ? s.feedbackSounds : true,
      ptt: typeof s.ptt === "boolean" ? s.ptt : false,
    };
  }

  findDevice(id) {
    if (!this.deviceList) return null;
    return this.deviceList.inputDevices[id] || this.deviceList.outputDevices[id] || null;
  }

  deviceLabel(device) {
    const name = String(device.displayName || device.id);
    if (device.state === "connected") return name;
    return name + " — " + (this.texts[device.state] || device.state);
  }

  render() {
    const { device, deviceDetail, feedbackSounds, pushToTalk, pushToTalkRow, note } = this.elements;
    const deviceId = this.effectiveDeviceId();
    const flags = this.effectiveFlags();
    const ready = deviceId !== null;

    pushToTalkRow.hidden = this.action !== TOGGLE_ACTION;
    feedbackSounds.checked = flags.feedbackSounds;
    pushToTalk.checked = flags.ptt;
    feedbackSounds.disabled = !ready;
    pushToTalk.disabled = !ready;

    if (!this.deviceList) {
      device.disabled = true;
      return;
    }
    this.renderDeviceChoice(deviceId);
    device.disabled = !ready;

    const notes = [];
    const inputs = sortedDevices(this.deviceList.inputDevices);
    const outputs = sortedDevices(this.deviceList.outputDevices);
    if (inputs.length === 0 && outputs.length === 0) notes.push(this.texts.noDevices);

    deviceDetail.hidden = true;
    const special = SPECIAL_DEVICES.find((s) => s.id === deviceId);
    if (special) {
      const current = this.findDevice(this.deviceList.defaultDevices[special.id]);
      deviceDetail.textContent = current
        ? fillIn(this.texts.followsNow, { name: this.deviceLabel(current) })
        : this.texts.noDeviceForRole;
      deviceDetail.hidden = false;
    } else if (ready) {
      const chosen = this.findDevice(deviceId);
      if (!chosen || chosen.state === "device_not_present") {
        notes.push(this.texts.deviceMissing);
      } else if (chosen.state !== "connected") {
        notes.push(fillIn(this.texts.deviceInState, { state: this.texts[chosen.state] || chosen.state }));
      }
    }
    note.textContent = notes.join(" ");
    note.hidden = notes.length === 0;
  }

  renderDeviceChoice(deviceId) {
    const select = this.elements.device;
    const option = (value, text) => {
      const o = document.createElement("option");
      o.value = value;
      o.textContent = text;
      return o;
    };
    const group = (label, devices) => {
      const g = document.createElement("optgroup");
      g.label = label;
      for (const d of devices) g.appendChild(option(d.id, this.deviceLabel(d)));
      return g;
    };

    select.replaceChildren();
    for (const s of SPECIAL_DEVICES) select.appendChild(option(s.id, this.texts[s.text]));
    const inputs = sortedDevices(this.deviceList.inputDevices);
    const outputs = sortedDevices(this.deviceList.outputDevices);
    if (inputs.length) select.appendChild(group(this.texts.microphones, inputs));
    if (outputs.length) select.appendChild(group(this.texts.speakers, outputs));
    // A chosen device that the system no longer lists stays selectable, so
    // the page shows the setting as it is instead of silently changing it.
    if (deviceId !== null && !SPECIAL_DEVICES.some((s) => s.id === deviceId) && !this.findDevice(deviceId)) {
      select.appendChild(option(deviceId, this.texts.unavailableDevice));
    }
    if (deviceId !== null) select.value = deviceId;
  }

  save() {
    const deviceId = this.effectiveDeviceId();
    if (deviceId === null) return;
    const settings = {
      deviceID: this.deviceList ? this.elements.device.value : deviceId,
      feedbackSounds: this.elements.feedbackSounds.checked,
      ptt: this.elements.pushToTalk.checked,
    };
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
