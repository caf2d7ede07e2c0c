/*
 * Builds one static instance of each application-side implementation and hands its address to the
 * setter of the subsystem that calls into it.
 */
#include "app/Wiring.h"

#include "app/RemotePeers.h"
#include "app/TemperatureSurroundings.h"
#include "app/ThrottleWindows.h"

void WireSubsystems() {
    static CAppTemperaturePageSurroundings temperaturePage;
    static CAppThrottleWindows throttleWindows;
    static CWindowRemotePeers remotePeers;
    SetDefaultTemperaturePageSurroundings(&temperaturePage);
    SetThrottleWindows(&throttleWindows);
    SetRemoteWindowPeers(&remotePeers);
}
