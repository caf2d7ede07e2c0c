// The control device's set-up order against scripted steps: what runs, what is undone
// and what the driver's entry returns when a step fails.
#include <gtest/gtest.h>

#include "driver/DeviceSetup.h"
#include "driver/KernelServices.h"

#include <string>

namespace {

// Records each step as one letter: C create, S security, R shutdown registration,
// L link, u unregister, d delete; 'fail' names the step that fails.
struct ScriptedSteps {
    char fail = 0;
    kv_setup_status failure = 0;
    std::string calls;
    std::string traced;

    static ScriptedSteps& Of(void* c) { return *static_cast<ScriptedSteps*>(c); }
    static kv_setup_status Step(void* c, char step)
    {
        ScriptedSteps& s = Of(c);
        s.calls += step;
        return s.fail == step ? s.failure : 0;
    }
    KV_DEVICE_STEPS Table()
    {
        return {this,
                [](void* c) { return Step(c, 'C'); },
                [](void* c) { return Step(c, 'S'); },
                [](void* c) { return Step(c, 'R'); },
                [](void* c) { return Step(c, 'L'); },
                [](void* c) { Of(c).calls += 'u'; },
                [](void* c) { Of(c).calls += 'd'; },
                [](void* c, const char* step, kv_setup_status) { Of(c).traced = step; }};
    }
};

TEST(DeviceSetup, EachFailureUndoesTheStepsBeforeItAndSecurityFailsClosed)
{
    const kv_setup_status accessDenied = kv_setup_status(0xC0000022L);
    const kv_setup_status nameCollision = kv_setup_status(0xC0000035L);
    const struct Case {
        char fail;
        kv_setup_status failure, result;
        const char* calls;
        const char* traced;
    } cases[] = {
        {0, 0, 0, "CSRL", ""},
        {'C', nameCollision, nameCollision, "C", "device creation"},
        // A device without its descriptor would be open to the default DACL.
        {'S', accessDenied, heatprobe::kStatusInsufficientResources, "CSd", "device security"},
        {'R', accessDenied, accessDenied, "CSRd", "shutdown notification"},
        {'L', nameCollision, nameCollision, "CSRLud", "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        ScriptedSteps steps;
        steps.fail = c.fail;
        steps.failure = c.failure;
        const KV_DEVICE_STEPS table = steps.Table();
        EXPECT_EQ(kv_set_up_control_device(&table), c.result);
        EXPECT_EQ(steps.calls, c.calls);
        EXPECT_EQ(steps.traced, c.traced);
    }
}

}  // namespace
