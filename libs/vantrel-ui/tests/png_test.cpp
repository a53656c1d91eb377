/*
 * Checks that decode_png_rgba turns PNG bytes of four colour types into 8-bit RGBA and gives
 * nothing for damaged input. The images are made at run time: the fixture creates one temporary
 * folder before the first test, the tests run ImageMagick's convert to write 2 x 1 files into it
 * and read them back as bytes, and the folder is removed after the last test. Running them
 * therefore needs a POSIX shell with convert on its path.
 */
#include "vantrel/png.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vantrel {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers check the size or
// the decoded result.
std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Small PNGs of each colour type, written with ImageMagick from known pixels.
class PngFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vantrel-png-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes a 2 x 1 image: the first pixel `first`, the second `second` (ImageMagick colours).
    static std::vector<unsigned char> make(const std::string& name, const std::string& type, const std::string& first,
                                           const std::string& second) {
        const std::string file = dir_ + "/" + name + ".png";
        // The colours are in single quotes because their parentheses would otherwise be shell
        // syntax. +append joins the two 1 x 1 images side by side, and the color-type define makes
        // the encoder use the type under test instead of picking one from the pixels.
        const std::string cmd = "convert -size 1x1 xc:'" + first + "' -size 1x1 xc:'" + second +
                                "' +append -strip -define png:color-type=" + type + " -define png:bit-depth=8 '" +
                                file + "' 2>/dev/null";
        // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return read_file(file);
    }
    static std::string dir_;
};
std::string PngFiles::dir_;

TEST_F(PngFiles, EveryColourTypeBecomesRgba) {
    struct Case {
        const char* name;
        const char* type; // PNG colour type: 0 grey, 2 RGB, 4 grey+alpha, 6 RGBA
        const char* first;
        const char* second;
        std::vector<std::uint8_t> want;
    };
    const std::vector<Case> cases = {
        {"grey", "0", "gray(0)", "gray(255)", {0, 0, 0, 255, 255, 255, 255, 255}},
        {"rgb", "2", "rgb(255,0,0)", "rgb(0,128,255)", {255, 0, 0, 255, 0, 128, 255, 255}},
        {"grey-alpha", "4", "graya(255,0.0)", "graya(0,1.0)", {255, 255, 255, 0, 0, 0, 0, 255}},
        {"rgba", "6", "rgba(10,20,30,1.0)", "rgba(40,50,60,0.0)", {10, 20, 30, 255, 40, 50, 60, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = make(c.name, c.type, c.first, c.second);
        ASSERT_GT(bytes.size(), 8u);
        // The signature takes 8 bytes, the chunk's length and type 8, width and height 8 and the
        // bit depth 1, so the colour type is at offset 8 + 8 + 8 + 1 = 25.
        EXPECT_EQ(bytes[25], std::stoi(c.type)) << "the file has the colour type under test";
        auto image = decode_png_rgba(bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 1u);
        if (c.want[3] == 0) { // a fully transparent pixel's colour is of no account
            EXPECT_EQ(image->rgba[3], 0);
            EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin() + 4, image->rgba.end()),
                      std::vector<std::uint8_t>(c.want.begin() + 4, c.want.end()));
        } else if (c.want[7] == 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4),
                      std::vector<std::uint8_t>(c.want.begin(), c.want.begin() + 4));
            EXPECT_EQ(image->rgba[7], 0);
        } else {
            EXPECT_EQ(image->rgba, c.want);
        }
    }
}

TEST_F(PngFiles, DamagedBytesGiveNothing) {
    const auto good = make("good", "2", "rgb(1,2,3)", "rgb(4,5,6)");
    ASSERT_TRUE(decode_png_rgba(good));
    auto bad_crc = good;
    bad_crc[30] ^= 0xFF; // inside the header chunk, covered by its checksum
    // Keeping 20 bytes leaves the width but no height. Dropping the last 20 removes the 12-byte
    // end chunk and 8 bytes of the chunk before it.
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"empty", {}},
        {"signature only", std::vector<unsigned char>(good.begin(), good.begin() + 8)},
        {"truncated in the header", std::vector<unsigned char>(good.begin(), good.begin() + 20)},
        {"truncated before the end", std::vector<unsigned char>(good.begin(), good.end() - 20)},
        {"bad checksum", bad_crc},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_png_rgba(bytes));
    }
}

} // namespace
} // namespace vantrel
