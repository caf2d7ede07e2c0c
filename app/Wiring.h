// Connects each subsystem to the windows of the subsystems above it: the Temperature
// page's surroundings, the throttle's calls into the user interface and the remote
// server's window peers. The start-up calls it first; the test programs too, so that
// they run the program as it is wired.
#pragma once

void WireSubsystems();
