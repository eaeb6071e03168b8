#!/usr/bin/python3
# The settings page in WebKitGTK, the engine that shows it in OpenDeck, at
# OpenDeck's panel size: for each key kind in English and German, the page
# is loaded from bundle/ui, given its settings and lists as the host and
# plug-in give them (through the page's own message handler), and checked:
#   - the device choice and, for keys that have one, the press mode lie
#     inside the panel at its smallest, without scrolling;
#   - no label, button, placeholder or chosen entry is wider than its box;
#   - the dial's number field has the style of the page's text fields.
# Leaves a screenshot of each at build/bundle/webkit-<kind>-<language>.png.
# Usage (under a display, e.g. xvfb-run): webkit-panel-check.py OUTDIR
import json
import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
PAGE = ROOT / "bundle" / "ui" / "index.html"
# OpenDeck's panel: about 511 px wide, 256 to 384 px tall.
WIDTH, HEIGHT = 511, 256

SPECIAL = "com.velquist.calmline.deviceIds."
DEVICE_LIST = {
    "event": "getDeviceList",
    "inputDevices": {
        "{in.usb}": {"id": "{in.usb}", "displayName": "Mikrofon (USB-Audiogerät)", "state": "connected"},
        "{in.headset}": {"id": "{in.headset}", "displayName": "Headset Microphone", "state": "connected"},
    },
    "outputDevices": {
        "{out.speakers}": {"id": "{out.speakers}", "displayName": "Speakers", "state": "connected"},
    },
    # As the plug-in lists them on Linux: no communications role.
    "defaultDevices": {SPECIAL + "defaultInput": "{in.usb}", SPECIAL + "defaultOutput": "{out.speakers}"},
}
APP_LIST = {"event": "getAppList", "apps": [{"name": "Voice Chat", "executable": "voicechat"}]}

# kind: (action, settings, whether it has a press mode)
KINDS = {
    "toggle": ("com.velquist.hushkey.toggle", {"deviceID": SPECIAL + "defaultInput", "pressMode": "pushToTalk"}, True),
    "mute": ("com.velquist.hushkey.mute", {"deviceID": "{in.usb}", "deviceName": "Mikrofon"}, False),
    "app": ("com.velquist.hushkey.app", {"appName": "voicechat"}, True),
    "dial": ("com.velquist.hushkey.dial", {"deviceID": "{in.headset}", "step": 5}, False),
}

# Runs in the page once it has loaded: sets it up as the host would and
# returns what the checks need, as JSON.
PROBE = r"""
(function (info, actionInfo, lists, pressMode) {
  // No host listens on port 1: the page's socket fails quietly, and the
  // messages come through its own handler instead.
  connectElgatoStreamDeckSocket(1, "ctx", "registerPropertyInspector", JSON.stringify(info), JSON.stringify(actionInfo));
  const page = window.hushkeySettingsPage;
  for (const payload of lists) page.onMessage(JSON.stringify({ event: "sendToPropertyInspector", context: "ctx", payload }));
  window.scrollTo(0, 0);
  const problems = [];
  const inView = (id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) problems.push(id + " is outside the panel (" + Math.round(box.top) + "-" + Math.round(box.bottom) + " of " + window.innerHeight + " px)");
  };
  inView("device");
  if (pressMode) inView("press-mode");
  const canvas = document.createElement("canvas").getContext("2d");
  const textWidth = (element, text) => {
    const style = getComputedStyle(element);
    canvas.font = style.fontWeight + " " + style.fontSize + " " + style.fontFamily;
    return canvas.measureText(text).width;
  };
  const room = (element) => {
    const style = getComputedStyle(element);
    return element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  };
  const shown = (element) => element.offsetParent !== null;
  for (const element of document.querySelectorAll(".row-label, .check span, button, .detail, output")) {
    if (shown(element) && element.scrollWidth > element.clientWidth + 1) problems.push("cut off: " + JSON.stringify(element.textContent));
  }
  for (const input of document.querySelectorAll("input[type=text]")) {
    if (shown(input) && input.placeholder && textWidth(input, input.placeholder) > room(input) + 1) problems.push("placeholder cut off: " + JSON.stringify(input.placeholder));
  }
  for (const select of document.querySelectorAll("select")) {
    const option = select.options[select.selectedIndex];
    if (shown(select) && option && textWidth(select, option.textContent) > room(select) + 1) problems.push("choice cut off: " + JSON.stringify(option.textContent));
  }
  const step = document.getElementById("step");
  if (shown(step)) {
    const field = getComputedStyle(step), text = getComputedStyle(document.getElementById("mute-sound"));
    for (const property of ["background-color", "color", "border-top-style", "border-top-left-radius", "height", "font-family", "font-size"]) {
      if (field.getPropertyValue(property) !== text.getPropertyValue(property)) problems.push("the step field's " + property + " is " + field.getPropertyValue(property) + ", a text field's " + text.getPropertyValue(property));
    }
  }
  return JSON.stringify({ problems, scrollHeight: document.documentElement.scrollHeight });
})
"""


class Check:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.cases = [(kind, language) for language in ("en", "de") for kind in KINDS]
        self.failures = []
        self.window = Gtk.OffscreenWindow()
        self.window.set_default_size(WIDTH, HEIGHT)
        self.view = WebKit2.WebView()
        self.view.set_size_request(WIDTH, HEIGHT)
        self.window.add(self.view)
        self.window.show_all()
        self.view.connect("load-changed", self.loaded)
        self.next_case()

    def next_case(self):
        if not self.cases:
            Gtk.main_quit()
            return
        self.case = self.cases.pop(0)
        self.view.load_uri(PAGE.as_uri())

    def loaded(self, view, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        kind, language = self.case
        action, settings, press_mode = KINDS[kind]
        info = {"application": {"language": language, "platform": "linux"}}
        action_info = {"action": action, "context": "ctx", "payload": {"settings": settings}}
        lists = [DEVICE_LIST] + ([APP_LIST] if kind == "app" else [])
        script = PROBE + "(" + ", ".join(json.dumps(v) for v in (info, action_info, lists, press_mode)) + ")"
        view.evaluate_javascript(script, -1, None, None, None, self.probed)

    def probed(self, view, result):
        kind, language = self.case
        try:
            report = json.loads(view.evaluate_javascript_finish(result).to_string())
        except GLib.Error as error:
            report = {"problems": ["the probe failed: " + error.message], "scrollHeight": 0}
        for problem in report["problems"]:
            self.failures.append(f"{kind} ({language}): {problem}")
        print(f"webkit-panel-check: {kind} in {language} at {WIDTH}x{HEIGHT}: page {report['scrollHeight']} px tall, "
              f"{len(report['problems'])} problem(s)")
        # The layout has settled once the probe has read it.
        view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, self.snapped)

    def snapped(self, view, result):
        kind, language = self.case
        surface = view.get_snapshot_finish(result)
        surface.write_to_png(str(self.out_dir / f"webkit-{kind}-{language}.png"))
        self.next_case()


def main():
    out_dir = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "bundle"
    out_dir.mkdir(parents=True, exist_ok=True)
    check = Check(out_dir)
    # A page that never finishes loading must not hang the step.
    GLib.timeout_add_seconds(60, lambda: (check.failures.append("timed out"), Gtk.main_quit()))
    Gtk.main()
    for failure in check.failures:
        print("webkit-panel-check: FAILED: " + failure, file=sys.stderr)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
