// The outside events of a simulated audio scenario's timeline, told in words
// for the demo, e.g. at 6000 ms: the microphone "Microphone (USB Audio
// Device)" is unplugged.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct NarratedStep {
  // From the plug-in's registration, as the scenario's timeline counts.
  std::chrono::milliseconds after{0};
  std::string text;
};

// The timeline of a scenario file's JSON text, in its order; empty for a
// scenario without one. Loose: the plug-in checks the file strictly, so a
// member this narration does not understand is told as it is named. Throws
// std::invalid_argument when the text is not a JSON object.
std::vector<NarratedStep> NarrateTimeline(const std::string& scenarioJson);
