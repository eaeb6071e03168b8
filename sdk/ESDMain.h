// The host-link entry: validates the host's command line, loads localization,
// creates the connection manager and runs the link. Returns the exit code:
// 1 when the command line is rejected, 0 once the link has ended. A rejected
// command line (with the usage), a port outside 1..65535 and a host that
// cannot be reached each get a line on stderr for a person at a terminal.
#pragma once

class ESDBasePlugin;

int RunPlugin(int argc, const char* const argv[], ESDBasePlugin* plugin);
