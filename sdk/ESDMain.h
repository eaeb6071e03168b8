// The host-link entry: validates the host's command line, loads localization,
// creates the connection manager and runs the link. Returns the exit code:
// 1 when the command line is rejected, 0 once the link has ended.
#pragma once

class ESDBasePlugin;

int RunPlugin(int argc, const char* const argv[], ESDBasePlugin* plugin);
