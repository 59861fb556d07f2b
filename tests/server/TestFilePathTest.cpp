#include "server/TestFilePath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SizeCase
{
    std::string path;
    std::uint64_t size;
};

class TestFilePathSize : public testing::TestWithParam<SizeCase>
{
};

TEST_P(TestFilePathSize, NamesMapToTheirSizes)
{
    const auto file = TestFilePath::parse(GetParam().path);
    ASSERT_TRUE(file.has_value()) << GetParam().path;
    EXPECT_EQ(file->size, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Files, TestFilePathSize,
                         testing::Values(SizeCase{"/ksts/nnn28.jpg", 28'000'000}, SizeCase{"/ksts/nnn50.jpg", 50'000'000},
                                         SizeCase{"/ksts/nnn100.jpg", 100'000'000},
                                         SizeCase{"/ksts/nnn150.jpg", 150'000'000},
                                         SizeCase{"/ksts/nn300.jpg", 300'000'000}, SizeCase{"/ksts/size/0.jpg", 0},
                                         SizeCase{"/ksts/size/2147483648.jpg", 2147483648ull},
                                         SizeCase{"/ksts/size/9223372036854775807.jpg", 9223372036854775807ull},
                                         SizeCase{"/ksts/nolength/size/1000.jpg", 1000},
                                         SizeCase{"/ksts/id=a/rate=8/size/1000.jpg", 1000}));

class TestFilePathRejected : public testing::TestWithParam<std::string>
{
};

TEST_P(TestFilePathRejected, IsNotATestFile)
{
    EXPECT_FALSE(TestFilePath::parse(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Paths, TestFilePathRejected,
                         testing::Values("/ksts/nnn300.jpg", "/ksts/nn28.jpg", "/ksts/NNN28.JPG", "/ksts/nnn28.jpeg",
                                         "/other/nnn28.jpg", "/ksts/", "/ksts/size/.jpg", "/ksts/size/12x.jpg",
                                         "/ksts/size/-1.jpg", "/ksts/size/100.gif", "/ksts/1000.jpg", "/ksts/nnn28.PNG",
                                         "/ksts/size/9223372036854775808.jpg", "/ksts//nnn28.jpg",
                                         "/ksts/nnn28.jpg/size", "/ksts/bogus/nnn28.jpg", "/ksts/b=c/nnn28.jpg", "/ksts/rate=0/nnn28.jpg",
                                         "/ksts/rate=fast/nnn28.jpg", "/ksts/status=99/nnn28.jpg", "/ksts/status=100/nnn28.jpg",
                                         "/ksts/status=600/nnn28.jpg", "/ksts/getstatus=/nnn28.jpg",
                                         "/ksts/stall=1000/nnn28.jpg", "/ksts/stall=:5/nnn28.jpg",
                                         "/ksts/change=-1/nnn28.jpg", "/ksts/nolength=1/nnn28.jpg",
                                         "/ksts/trickle=0/nnn28.jpg", "/ksts/announce=18446744073709551616/nnn28.jpg",
                                         "/ksts/redirect=/nnn28.jpg", "/ksts/redirect=..%2Fx.jpg/nnn28.jpg",
                                         "/ksts/endless=1/nnn28.jpg", "/ksts/gzip=x/nnn28.jpg"));

TEST(TestFilePath, SwitchesInAnyOrderAndCombined)
{
    const auto file =
        TestFilePath::parse("/ksts/stall=4096:250/id=x=y/nohead/rate=100000000/change=2/getsize=10/nolength/"
                            "getstatus=503/status=404/size/5000000000.jpg");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size, 5'000'000'000ull);
    EXPECT_EQ(file->rate, 100'000'000u);
    EXPECT_TRUE(file->noLength);
    EXPECT_TRUE(file->noHead);
    EXPECT_EQ(file->status, 404);
    EXPECT_EQ(file->getStatus, 503);
    EXPECT_EQ(file->getSize, 10u);
    EXPECT_EQ(file->changeAfter, 2u);
    EXPECT_EQ(file->stallAt, 4096u);
    EXPECT_EQ(file->stallFor, std::chrono::milliseconds(250));
}

TEST(TestFilePath, PlainFileHasNoSwitches)
{
    const auto file = TestFilePath::parse("/ksts/nnn28.jpg");
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->rate || file->noLength || file->noHead || file->status || file->getStatus || file->getSize
                 || file->changeAfter || file->stallAt);
}

} // namespace
