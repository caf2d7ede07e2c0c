// The diagnostics of the start against the driver's own command interpreter over a
// scripted kernel: what the requests carry as the kernel sees it, and what the Logging
// page then shows.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "app/Shutdown.h"
#include "app/StartupWindows.h"
#include "core/ZandrelCpuApp.h"
#include "driver/CommandInterpreter.h"
#include "driver/user/ScriptedKernel.h"
#include "sensing/CpuId.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "tests/common/ScopedAppState.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Pump.h"
#include "ui/DlgMain.h"

#include <memory>
#include <vector>

namespace {

// The driver's command interpreter in place of the device.
class InterpreterTransport : public IDriverTransport {
public:
    InterpreterTransport() { m_globals.services = &kernel; }
    bool Control(const SensorCommand& command, WCHAR* reply, DWORD replyBytes, DWORD* returned) override {
        unsigned long information = 0;
        const heatprobe::Status s = heatprobe::ServeDeviceControl(m_globals, IOCTL_SENSOR_COMMAND, &command,
                                                                  sizeof command, reply, replyBytes, &information);
        *returned = DWORD(information);
        if (heatprobe::Succeeded(s)) return true;
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    heatprobe::ScriptedKernel kernel;

private:
    heatprobe::DriverGlobals m_globals = {};
};

class CNoCpuId : public ICpuIdSource {
public:
    CpuIdRegisters Query(uint32_t) override { return CpuIdRegisters(); }
};

// The kernel's slot number of a PCI device and function.
unsigned Slot(unsigned device, unsigned function) { return function << 5 | device; }

TEST(StartupDiagnostics, AmdRegisterDumpReadsFiveRegistersOfDevice24) {
    kvtest::ScopedAppState appState;
    theApp.SetRegistryKey(L"Zandrel");
    kvtest::RemoveTestProfile();
    kvtest::AtExit removeProfile([] { kvtest::RemoveTestProfile(); });
    theApp.WriteProfileInt(L"general", L"debug_logging", 1);  // the Debug box is ticked

    // Bus 0, device 24: each register holds four bytes of its own.
    struct Register {
        unsigned function, offset;
        unsigned char bytes[4];
        const wchar_t* line;
    } const registers[] = {
        {2, 0x94, {0x11, 0x22, 0x33, 0x44}, L"Status: 1, Bus: 0, Device: 24, Function: 2, F2x94, DRAM CHR:44332211\t\r\n"},
        {3, 0x64, {0x01, 0x02, 0x03, 0x04}, L"Status: 1, Bus: 0, Device: 24, Function: 3, F3x64, HTC:04030201\t\r\n"},
        {3, 0xE8, {0xA0, 0xB0, 0xC0, 0xD0}, L"Status: 1, Bus: 0, Device: 24, Function: 3, F3xE8, NBridge:D0C0B0A0\t\r\n"},
        {3, 0xE4, {0x00, 0x00, 0x5A, 0x00}, L"Status: 1, Bus: 0, Device: 24, Function: 3, F3xE4, Temperature (F):005A0000\t\r\n"},
        {3, 0xA4, {0xFF, 0x00, 0x00, 0x31}, L"Status: 1, Bus: 0, Device: 24, Function: 3, F3xA4, Temperature:310000FF\t\r\n"},
    };
    auto transport = std::make_unique<InterpreterTransport>();
    for (const Register& r : registers) {
        std::vector<unsigned char>& space = transport->kernel.pci[Slot(24, r.function)];
        space.resize(256);
        for (int i = 0; i < 4; ++i) space[r.offset + i] = r.bytes[i];
    }

    // A family 10h AMD processor, the client over the interpreter, the log sink.
    CNoCpuId noCpuId;
    theApp.m_pCpuId = new CcpuID(noCpuId);
    theApp.m_pCpuId->m_iVendor = cpuid::kVendorAmd;
    theApp.m_pCpuId->m_iFamily = 0x10;
    theApp.m_pCpuId->m_bTemperatureSupported = true;
    theApp.m_pSystemDriver = new CSystemDriver(transport.get());
    theApp.m_pDlgLogging = new CDlgLogging;
    theApp.m_pTemperature = new CTemperature;
    theApp.m_iCpuThreads = 1;
    kvtest::AtExit end([] {
        if (CDlgMain* main = theApp.m_pDlgMain) main->DestroyWindow();
        fwtest::PumpFor(20);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        struct NoWait : IExitSurroundings {
            void Sleep(DWORD) override {}
        } noWait;
        RunExitStep(theApp, noWait);
    });

    EXPECT_TRUE(StartWindowsAndDiagnostics(theApp));
    const std::vector<heatprobe::ScriptedKernel::PciRead> reads = transport->kernel.pciReads;
    const CString log = theApp.m_pDlgLogging->GetViewText();

    // The dump's five reads, one after the other, from its first register on.
    size_t first = 0;
    while (first < reads.size() && !(reads[first].slot == Slot(24, 2) && reads[first].offset == 0x94)) ++first;
    ASSERT_LE(first + 5, reads.size()) << "no read of F2x94 followed by four more";
    for (size_t i = 0; i < 5; ++i) {
        const heatprobe::ScriptedKernel::PciRead& read = reads[first + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(read.bus, 0u);
        EXPECT_EQ(read.slot, Slot(24, registers[i].function));
        EXPECT_EQ(read.offset, registers[i].offset);
        EXPECT_EQ(read.length, 4u);
        EXPECT_GE(log.Find(registers[i].line), 0) << CStringA(log).GetString();
    }
}

}  // namespace
