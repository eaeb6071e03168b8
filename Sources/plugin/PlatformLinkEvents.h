// Moments of the host link that the audio platform hears of. Windows needs
// none of them; the Linux stand-in's simulated audio system starts its
// scenario's timeline of outside events when the plug-in has registered.
#pragma once

// On the host link's thread, right after the registration message went out.
void TellPlatformRegistrationSent();
// On the host link's thread, once the link has closed or failed.
void TellPlatformLinkClosed();
