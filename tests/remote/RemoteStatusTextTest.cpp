// The remote status text: its tags in order for a scripted program state, the
// temperatures part, and a task text too long for the reply limit.
#include <gtest/gtest.h>

#include "remote/RemoteProtocol.h"
#include "remote/RemoteStatusText.h"
#include "remote/TextCipher.h"

#include <string>

namespace {

RemoteStatusValues Scripted() {
    RemoteStatusValues v;
    v.hostName = "crunch-01";
    v.programsPart = "<PV 1.0.0><AC 1><TC 67><TG -1><NV 0><NA 0><DC 85><DG -1>";
    v.randomText = "a1!B2@c";
    v.autoActive = 1;
    v.cpuTarget = 140;  // Fahrenheit display: the target in the display unit
    v.gpuTarget = 176;
    v.dutyMax = 100;
    v.dutyMin = 2;
    v.taskText = "einstein_O3AS 2 cores";
    return v;
}

}  // namespace

TEST(RemoteStatusText, TagsStandInOrderForAScriptedState) {
    float t[40];
    for (float& x : t) x = -1;
    t[0] = 66.94f;
    t[3] = 0.0f;  // a reading of 0.0 still gives a tag
    t[31] = 45.26f;
    RemoteStatusValues v = Scripted();
    v.temperaturesPart = RemoteTemperaturesPart(t);
    EXPECT_EQ(std::string(ComposeRemoteStatusText(v)),
              "<Kelvane><HN:crunch-01><PV 1.0.0><AC 1><TC 67><TG -1><NV 0><NA 0><DC 85><DG -1>"
              "<CT0 66.9><CT3 0.0><CT31 45.3><RSa1!B2@c><AA1><SC140><SG176><XC100><MC2>"
              "<TXeinstein_O3AS 2 cores><Kelvane>");
}

TEST(RemoteStatusText, TemperaturesPartNumbersGpusFromZero) {
    float t[40];
    for (float& x : t) x = -1;
    EXPECT_EQ(std::string(RemoteTemperaturesPart(t)), "");
    t[1] = 50.0f;
    t[32] = 70.06f;
    t[39] = 81.5f;
    t[2] = -0.5f;  // negative: no reading
    EXPECT_EQ(std::string(RemoteTemperaturesPart(t)), "<CT1 50.0><GT0 70.1><GT7 81.5>");
}

TEST(RemoteStatusText, EmptyTaskTextAndAnOverlongOne) {
    RemoteStatusValues v = Scripted();
    v.taskText = "";
    const std::string empty = ComposeRemoteStatusText(v).GetString();
    EXPECT_NE(empty.find("<MC2><TX><Kelvane>"), std::string::npos);

    v.taskText = CStringA('t', 40000);
    const std::string longText = ComposeRemoteStatusText(v).GetString();
    EXPECT_EQ(int(longText.size()), kMaxRemoteStatusLength);
    EXPECT_EQ(longText.substr(longText.size() - 11), "t><Kelvane>");
    // Its cipher form still fits the server's reply limit.
    EXPECT_LE(CipherTextLength(longText.size()), size_t(kRemoteReplyLimit));
}
