/*
 * Checks the CFile wrapper against real files, each test in its own kvtest::TempDir. It covers
 * open modes that fail, create, keep or empty a file, and reading and writing at the file pointer.
 * It also covers append mode beside a second writer and the enforcement of share modes.
 */
#include <gtest/gtest.h>

#include "framework/File.h"
#include "tests/common/TestSupport.h"

TEST(File, OpenModesCreateTruncateOrKeep) {
    kvtest::TempDir dir;
    std::wstring path = dir.file(L"a.txt");
    CFile f;
    DWORD err = 0;
    // Opening for reading alone does not create the file, and the optional out-parameter receives
    // the Win32 error code.
    EXPECT_FALSE(f.Open(path.c_str(), CFile::modeRead, &err));
    EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));

    ASSERT_TRUE(kvtest::WriteFileBytes(path, "hello"));
    // modeCreate together with modeNoTruncate opens the existing five bytes without emptying them.
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate));
    EXPECT_EQ(f.GetLength(), 5u);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(f.Read(buf, sizeof(buf)), 0u);  // at the end
    // Seek returns the new position, so writing "EL" at offset 1 overwrites bytes 1 and 2, turning
    // "hello" into "hELlo".
    EXPECT_EQ(f.Seek(1, CFile::begin), 1u);
    EXPECT_TRUE(f.Write("EL", 2));
    f.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "hELlo");

    // modeCreate without modeNoTruncate empties the file that is already there.
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate));
    EXPECT_EQ(f.GetLength(), 0u);  // created anew
    f.Close();
    // Once the file is closed, Write reports failure instead of writing.
    EXPECT_FALSE(f.Write("x", 1));  // closed
}

TEST(File, AppendWritesAtTheEndBesideOtherWriters) {
    kvtest::TempDir dir;
    std::wstring path = dir.file(L"log.txt");
    CFile log;
    // shareDenyNone is what lets the second handle below open the file for writing while this one
    // stays open.
    ASSERT_TRUE(log.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate |
                                           CFile::modeAppend | CFile::shareDenyNone));
    ASSERT_TRUE(log.Write("one\n", 4));
    // Another program writes to the shared file meanwhile...
    CFile other;
    ASSERT_TRUE(other.Open(path.c_str(), CFile::modeWrite | CFile::modeNoTruncate | CFile::shareDenyNone));
    other.SeekToEnd();
    ASSERT_TRUE(other.Write("two\n", 4));
    other.Close();
    // ...and a seek back does not make the log overwrite anything.
    log.SeekToBegin();
    // With modeAppend every write goes to the current end of the file, so "three\n" lands after
    // the other writer's "two\n" even though the pointer was moved to the start.
    ASSERT_TRUE(log.Write("three\n", 6));
    log.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "one\ntwo\nthree\n");
}

TEST(File, SharingModesAreEnforced) {
    kvtest::TempDir dir;
    std::wstring path = dir.file(L"s.txt");
    CFile first;
    // shareDenyWrite makes a later open for writing fail with a sharing violation, while an open
    // for reading that itself allows sharing still succeeds.
    ASSERT_TRUE(first.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate | CFile::shareDenyWrite));
    CFile second;
    DWORD err = 0;
    EXPECT_FALSE(second.Open(path.c_str(), CFile::modeWrite, &err));
    EXPECT_EQ(err, DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
}
