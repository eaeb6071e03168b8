"use strict";
// The settings page's texts in the host's user-interface languages. English is
// the fallback for every language that has no table here.
// "{name}" and "{state}" are filled in by the page.
const HUSHKEY_TEXTS = {
  en: {
    device: "Device",
    loading: "Waiting for the device list…",
    allMicrophones: "All microphones",
    severalMicrophones: "Several microphones",
    pickMicrophones: "Tick the microphones this key mutes together.",
    noMicrophoneNow: "No microphone is connected right now.",
    memberMissing: "A chosen device is not present.",
    defaultMicrophone: "Default microphone",
    communicationsMicrophone: "Communications microphone",
    defaultSpeakers: "Default speakers",
    communicationsSpeakers: "Communications speakers",
    microphones: "Microphones",
    speakers: "Speakers",
    unavailableDevice: "Unavailable device",
    options: "Options",
    feedbackSounds: "Feedback sounds",
    pushToTalk: "Push to talk",
    pushToTalkHint: "Hold the key to talk; a short press toggles.",
    step: "Step per detent",
    stepHint: "Percent of level that one detent of the dial turns.",
    followsNow: "Now: {name}",
    noDeviceForRole: "No device has this role right now.",
    noDevices: "No audio devices were found.",
    deviceMissing: "The chosen device is not present.",
    deviceInState: "The chosen device is {state}.",
    device_disabled: "disabled",
    device_not_present: "not present",
    device_present_no_connection: "unplugged",
  },
  de: {
    device: "Gerät",
    loading: "Warte auf die Geräteliste …",
    allMicrophones: "Alle Mikrofone",
    severalMicrophones: "Mehrere Mikrofone",
    pickMicrophones: "Die Mikrofone ankreuzen, die diese Taste gemeinsam stummschaltet.",
    noMicrophoneNow: "Zurzeit ist kein Mikrofon angeschlossen.",
    memberMissing: "Ein gewähltes Gerät ist nicht vorhanden.",
    defaultMicrophone: "Standardmikrofon",
    communicationsMicrophone: "Kommunikationsmikrofon",
    defaultSpeakers: "Standardlautsprecher",
    communicationsSpeakers: "Kommunikationslautsprecher",
    microphones: "Mikrofone",
    speakers: "Lautsprecher",
    unavailableDevice: "Nicht verfügbares Gerät",
    options: "Optionen",
    feedbackSounds: "Rückmeldetöne",
    pushToTalk: "Push-to-Talk",
    pushToTalkHint: "Taste zum Sprechen halten; kurz drücken schaltet um.",
    step: "Schritt je Raste",
    stepHint: "Prozent Pegel, um die eine Raste des Drehreglers dreht.",
    followsNow: "Zurzeit: {name}",
    noDeviceForRole: "Zurzeit hat kein Gerät diese Rolle.",
    noDevices: "Es wurden keine Audiogeräte gefunden.",
    deviceMissing: "Das gewählte Gerät ist nicht vorhanden.",
    deviceInState: "Das gewählte Gerät ist {state}.",
    device_disabled: "deaktiviert",
    device_not_present: "nicht vorhanden",
    device_present_no_connection: "nicht angeschlossen",
  },
};

// The table for a host language code such as "de" or "de-DE".
function hushkeyTextsFor(language) {
  const code = String(language || "").toLowerCase().split(/[-_]/)[0];
  return HUSHKEY_TEXTS[code] || HUSHKEY_TEXTS.en;
}
