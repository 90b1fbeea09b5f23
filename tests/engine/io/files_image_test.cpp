/*
 * Runs whole-file storage, folder helpers and PNG/JPEG coding against real files on disk. gtest
 * builds a new fixture object for each test, so a test makes the files it needs and takes nothing
 * from the one before. The file tests write first, then read or list the same paths to see what
 * reached the disk. The image tests build RGBA pixels in memory, encode them, decode the result
 * and compare it with the input, exactly for PNG and within a tolerance for JPEG. Failures are
 * expected as empty results or false, not as exceptions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/io/files.h"
#include "engine/io/image_io.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using engine::Files;
using engine::ImageIo;

namespace {

class TempFolder : public ::testing::Test {
protected:
    // Must stay above root: members are initialised in declaration order, and root reads its path
    // from temp.
    engine::testing::TempDir temp{"io"};
    const fs::path root = temp.Path();
};

using FilesTest = TempFolder;
using ImageIoTest = TempFolder;

}  // namespace

TEST_F(FilesTest, WriteAndReadWholeFiles) {
    // The test creates neither a nor b beforehand, so a successful write means WriteText makes
    // missing parent folders.
    fs::path p = root / "a" / "b" / "note.txt";
    ASSERT_TRUE(Files::WriteText(p, "line1\nline2\n赛车"));
    EXPECT_EQ(Files::ReadText(p), "line1\nline2\n赛车");
    // Holds both 0 and 255, so a reader that stops at a zero byte or converts text would return
    // something different.
    std::vector<std::uint8_t> bytes{0, 1, 2, 255};
    ASSERT_TRUE(Files::WriteBytes(root / "bin", bytes));
    EXPECT_EQ(Files::ReadBytes(root / "bin"), bytes);
    EXPECT_FALSE(Files::ReadText(root / "missing").has_value());
    EXPECT_FALSE(Files::ReadText(root).has_value());  // a folder is not a file
    // The first byte is zero, yet all four must be counted, so the text's length comes from the
    // file and not from a terminator.
    EXPECT_EQ(Files::ReadText(root / "bin")->size(), 4u);
}

TEST_F(FilesTest, WriteAtomicReplacesAndLeavesNoTemporaries) {
    fs::path p = root / "sub" / "settings.json";
    ASSERT_TRUE(Files::WriteAtomic(p, std::string_view("{\"a\":1}")));
    ASSERT_TRUE(Files::WriteAtomic(p, std::string_view("{\"a\":2}")));
    EXPECT_EQ(Files::ReadText(p), "{\"a\":2}");
    // The list must hold p alone: a temporary file left beside it by either write would be an
    // extra entry.
    EXPECT_EQ(Files::ListFiles(root / "sub"), std::vector<fs::path>{p});
    // A folder in the way: fails, and leaves the folder alone.
    fs::create_directories(root / "dir.json");
    EXPECT_FALSE(Files::WriteAtomic(root / "dir.json", std::string_view("x")));
    EXPECT_TRUE(Files::IsDirectory(root / "dir.json"));
    // Both sub and dir.json are folders, which the listing leaves out. A temporary left by the
    // failed write would raise the count to 1.
    EXPECT_EQ(Files::ListFiles(root).size(), 0u);
}

TEST_F(FilesTest, FolderHelpers) {
    EXPECT_TRUE(Files::CreateDirectories(root / "x" / "y"));
    EXPECT_TRUE(Files::IsDirectory(root / "x" / "y"));
    // b.txt is written before a.txt, while the listing below expects a.txt first, so the result is
    // sorted and not in creation order.
    Files::WriteText(root / "x" / "b.txt", "b");
    Files::WriteText(root / "x" / "a.txt", "a");
    Files::WriteText(root / "x" / "y" / "c.txt", "c");
    EXPECT_EQ(Files::ListFiles(root / "x"),
              (std::vector<fs::path>{root / "x" / "a.txt", root / "x" / "b.txt"}));
    // The flag makes the listing descend: a.txt, b.txt and y/c.txt give 3.
    EXPECT_EQ(Files::ListFiles(root / "x", true).size(), 3u);
    EXPECT_TRUE(Files::ListFiles(root / "nope").empty());
    EXPECT_TRUE(Files::Move(root / "x" / "a.txt", root / "moved.txt"));
    EXPECT_TRUE(Files::IsFile(root / "moved.txt"));
    EXPECT_FALSE(Files::Exists(root / "x" / "a.txt"));
    EXPECT_TRUE(Files::Delete(root / "moved.txt"));
    EXPECT_FALSE(Files::Delete(root / "moved.txt"));
    EXPECT_FALSE(Files::Move(root / "nope", root / "nope2"));
}

namespace {

// Builds row-major RGBA pixels, four bytes each. Both w and h must be at least 2, because the
// ramps divide by w - 1 and h - 1.
std::vector<std::uint8_t> Gradient(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // Integer division runs from 0 at the left edge to 255 at the right: with w = 17, x =
            // 8 gives 2040 / 16 = 127.
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = 128;
            // Alternates partly transparent and opaque pixels, so a codec that drops alpha or
            // multiplies colour by it cannot pass the exact comparison.
            p[3] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 64);
        }
    return px;
}

}  // namespace

TEST_F(ImageIoTest, PngRoundTripIsExact) {
    // Unequal sides make a swap of width and height visible.
    auto px = Gradient(17, 9);
    auto png = ImageIo::EncodePng(px, 17, 9);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    auto image = ImageIo::Decode(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 17);
    EXPECT_EQ(image->height, 9);
    EXPECT_EQ(image->pixels, px);
    ASSERT_TRUE(ImageIo::WritePng(root / "shot.png", px, 17, 9));
    auto fromFile = ImageIo::ReadFile(root / "shot.png");
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_EQ(fromFile->pixels, px);
}

TEST_F(ImageIoTest, JpegRoundTripIsClose) {
    auto px = Gradient(32, 32);
    auto jpg = ImageIo::EncodeJpeg(px, 32, 32, 95);
    ASSERT_GT(jpg.size(), 2u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto image = ImageIo::Decode(jpg);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->pixels.size(), px.size());
    int worst = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // The bytes are promoted to int before subtracting, so a negative difference survives
        // until abs.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(image->pixels[i + c] - px[i + c]));
        EXPECT_EQ(image->pixels[i + 3], 255);  // no alpha in JPEG
    }
    EXPECT_LT(worst, 24);
    EXPECT_TRUE(ImageIo::WriteJpeg(root / "shot.jpg", px, 32, 32));
}

TEST_F(ImageIoTest, BadInputFailsCleanly) {
    // A 4 by 4 image needs 4 * 4 * 4 = 64 bytes, so these 10 must be refused before the encoder
    // reads past them.
    std::vector<std::uint8_t> tooShort(10);
    EXPECT_TRUE(ImageIo::EncodePng(tooShort, 4, 4).empty());
    EXPECT_TRUE(ImageIo::EncodePng(tooShort, 0, 4).empty());
    EXPECT_FALSE(ImageIo::WritePng(root / "x.png", tooShort, 4, 4));
    EXPECT_FALSE(Files::Exists(root / "x.png"));
    // The first four bytes match the PNG signature and the fifth does not, so checking only the
    // start is not enough.
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(ImageIo::Decode(junk).has_value());
    EXPECT_FALSE(ImageIo::Decode({}).has_value());
    auto png = ImageIo::EncodePng(Gradient(8, 8), 8, 8);
    // Keeps the valid start and cuts the rest; a partly decoded image must not be returned.
    png.resize(png.size() / 2);
    EXPECT_FALSE(ImageIo::Decode(png).has_value());
    EXPECT_FALSE(ImageIo::ReadFile(root / "missing.png").has_value());
}
