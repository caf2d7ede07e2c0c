// The server under load and faults, bounded in count and time: 64 clients at once, idle
// connections, a byte at a time, peers that vanish mid-request or mid-reply, and a
// full connection table. Afterwards a new client is still answered.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"
#include "tests/remote/RemoteTestSupport.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace remotetest;

namespace {

class RemoteLoad : public ServerTest {
protected:
    bool NewClientAnswered() { return Client(m_port).Ask("?") == m_status; }

    std::string m_status = "Kelvane";
};

std::atomic<DWORD> g_heldTick{0};
DWORD WINAPI HeldTick() { return g_heldTick.load(); }

}  // namespace

TEST_F(RemoteLoad, SixtyFourClientsAtOnceAllGetTheirReplies) {
    Start();
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&, i] {
            Client c(m_port);
            for (int k = 0; k < 20; ++k) {
                const bool graph = (i + k) % 5 == 0;
                const std::string r = c.Ask(graph ? "OM_From_To" + std::to_string(k) : "?");
                if (r == (graph ? FakePeers::Packet(std::to_string(k)) : m_status)) ++good;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(good.load(), 64 * 20);
    EXPECT_TRUE(NewClientAnswered());
}

TEST_F(RemoteLoad, IdleSlowAndVanishingPeersDoNotStopTheOthers) {
    Start();
    // A big status so that a reply does not fit one send to a peer that stops reading.
    m_status = std::string(17000, 'q');
    Publish(m_status);

    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>(m_port));
    for (auto& c : idle) ASSERT_TRUE(c->ok());
    EXPECT_TRUE(NewClientAnswered());

    // A byte at a time: every byte is a request of its own and gets its reply.
    Client slow(m_port);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(slow.Send("?"));
        EXPECT_TRUE(NewClientAnswered());
        std::string r;
        ASSERT_TRUE(slow.Receive(r));
        EXPECT_EQ(r, m_status);
    }

    // Gone mid-request (reset) and mid-reply (many requests, nothing read, then reset).
    for (int i = 0; i < 10; ++i) {
        Client cut(m_port);
        cut.Send("OM_From");
        linger hard = {1, 0};
        setsockopt(cut.socket(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        cut.Close();
    }
    std::vector<std::unique_ptr<Client>> stalled;
    for (int i = 0; i < 5; ++i) {
        stalled.push_back(std::make_unique<Client>(m_port));
        for (int k = 0; k < 40; ++k) stalled.back()->Send("?");  // 40 replies of 17 KB, never read
    }
    EXPECT_TRUE(NewClientAnswered());
    for (auto& s : stalled) {
        linger hard = {1, 0};
        setsockopt(s->socket(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        s->Close();
    }
    idle.clear();
    EXPECT_TRUE(NewClientAnswered());
    EXPECT_TRUE(NewClientAnswered());
}

TEST_F(RemoteLoad, AFullTableDropsTheConnectionIdleLongest) {
    // The server's clock stands still, so connections share one tick as they often do
    // on the coarse real one, and moves only where the test moves it.
    g_heldTick = 100000;
    m_pTickCount = &HeldTick;
    Start("", 8);
    // Each answered before the next connects: the server holds them in this order.
    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(std::make_unique<Client>(m_port));
        ASSERT_EQ(peers.back()->Ask("?"), m_status) << i;
    }
    // A second on, all but the second and third speak: those two are equally idle
    // longest, and the first, though the oldest, has just spoken.
    g_heldTick += 1000;
    for (int i : {0, 3, 4, 5, 6, 7}) EXPECT_EQ(peers[i]->Ask("?"), m_status) << i;
    Client newcomer(m_port);
    EXPECT_EQ(newcomer.Ask("?"), m_status);
    EXPECT_EQ(peers[1]->Ask("?"), "<no reply>") << "the older of the two is closed";
    for (int i : {0, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(peers[i]->Ask("?"), m_status) << i;
}
