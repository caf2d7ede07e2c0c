/*
 * Checks the string class: Format's conversions, where %S takes the other character width in both
 * CStringW and CStringA, then search, slicing, ASCII-only case folding, Remove's count, and
 * conversion between wide and narrow strings.
 */
#include <gtest/gtest.h>

#include "framework/KvString.h"

TEST(StringFormat, FollowsWindowsConversions) {
    CStringW w;
    w.Format(L"%s|%S|%d|%02d|%x", L"wide", "narrow", -5, 7, 255);
    EXPECT_EQ(w, L"wide|narrow|-5|07|ff");
    CStringA a;
    a.Format("%s|%S|%.1f", "narrow", L"wide", 2.5);
    EXPECT_EQ(a, "narrow|wide|2.5");
}

TEST(StringOps, SearchCutAndCase) {
    CString s(L"Hello World");
    EXPECT_EQ(s.Find(L"World"), 6);
    EXPECT_EQ(s.Find(L'x'), -1);
    EXPECT_EQ(s.Mid(6), L"World");
    // A start past the end yields an empty string rather than failing.
    EXPECT_EQ(s.Mid(100), L"");
    EXPECT_EQ(s.Left(5), L"Hello");
    EXPECT_EQ(s.Right(5), L"World");
    CString accented(L"\u00C4BC");
    accented.MakeLower();
    EXPECT_EQ(accented, L"\u00C4bc");  // only A-Z change
    CString r(L"a  b c");
    EXPECT_EQ(r.Remove(L' '), 3);
    EXPECT_EQ(r, L"abc");
}

TEST(StringConvert, WideAndAnsi) {
    CStringA a(CStringW(L"abc"));
    EXPECT_EQ(a, "abc");
    CStringW w(CStringA("xyz"));
    EXPECT_EQ(w, L"xyz");
}
