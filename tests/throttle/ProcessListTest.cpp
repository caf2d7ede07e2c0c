// The fixed process table: capacity, round-robin slots, reset.
#include <gtest/gtest.h>

#include "throttle/ProcessList.h"

#include <memory>

TEST(ProcessList, FullTableRefusesQuietly) {
    auto list = std::make_unique<CProcessList>(4);
    // The table holds 5000 rows no matter what number the constructor gets. The pids here run from
    // 1 to 5000, so row 4999 holds 5000.
    for (int i = 0; i < 5000; ++i) list->Add(i + 1, 3, -1, L"a.exe", 0);
    EXPECT_EQ(list->m_iCount, 5000);
    EXPECT_EQ(list->m_iPid[4999], 5000);
    // The 5001st Add is dropped without a trace: the count and the last row both stay as they
    // were.
    list->Add(99999, 1, -1, L"b.exe", 0);
    EXPECT_EQ(list->m_iCount, 5000);
    EXPECT_EQ(list->m_iPid[4999], 5000);
}

TEST(ProcessList, SlotsRoundRobinAndRestartAfterReset) {
    struct Case { int limit; int slots[6]; };
    // Row i gets slot i modulo the limit, so a limit of 4 gives 0,1,2,3,0,1. A limit of 1 or 0
    // puts every row in slot 0, with no division by zero.
    const Case cases[] = {{4, {0, 1, 2, 3, 0, 1}}, {1, {0, 0, 0, 0, 0, 0}}, {0, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        auto list = std::make_unique<CProcessList>(c.limit);
        for (int i = 0; i < 6; ++i) list->Add(100 + i, 1, -1, L"x", 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(list->m_iSlot[i], c.slots[i]) << "limit " << c.limit << " row " << i;
        list->Reset();
        EXPECT_EQ(list->m_iCount, 0);
        // Stale values are planted in row 0 after Reset, which only zeroes the count. This shows
        // that Add itself clears the processor-time fields.
        list->m_iCpuTimeUsed[0] = 77;
        list->m_iCpuTimeLast[0] = 88;
        // After Reset, the first Add starts the round-robin again at slot 0.
        list->Add(7, 2, 1, L"y", 1);
        EXPECT_EQ(list->m_iSlot[0], 0);
        EXPECT_EQ(list->m_iCpuTimeUsed[0], 0);  // a new row starts without processor time
        EXPECT_EQ(list->m_iCpuTimeLast[0], 0);
        EXPECT_EQ(list->m_strName[0], L"y");
        EXPECT_EQ(list->m_iGpu[0], 1);
        EXPECT_EQ(list->m_bIdle[0], 1);
        EXPECT_EQ(list->m_iPid[1], 101);  // stale rows stay
    }
}
