// The protocol core: reply bytes, data transfers, pictures, resynchronising
// on junk, and every fault, without any I/O.
#include "sim/CameraModel.h"
#include "sim/TestPicture.h"
#include "tests/sim/SimTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
CCamSimConfig WithSerial(int sn)
{
    CCamSimConfig cfg;
    cfg.nSerialNumber = sn;
    return cfg;
}

Bytes LengthReply(uint8_t sn, uint32_t l)
{
    // The length goes out as four bytes, highest first: 513 gives 00 00 02 01.
    return {0x76, sn, 0x34, 0x00, 0x04, uint8_t(l >> 24), uint8_t(l >> 16), uint8_t(l >> 8), uint8_t(l)};
}

// A model with one picture taken.
struct ModelWithPicture : ::testing::Test
{
    CCameraModel model;
    // Five bytes are the whole reply to take picture, so a test that gets past this has a picture
    // and a picture count of 1.
    void SetUp() override { ASSERT_EQ(Ask(model, frames::Photo(0)).size(), 5u); }
    const Bytes& Picture() const { return model.Picture(); }
};
} // namespace

TEST(CameraModel, RepliesToEveryCommandForEachSerialNumber)
{
    // reply also gets the model, because the length reply depends on the picture the model holds
    // at that moment.
    struct Case
    {
        const char* name;
        std::function<Bytes(uint8_t)> frame;
        std::function<Bytes(uint8_t, const CCameraModel&)> reply;
    };
    // The rows run in order on one model. Take picture stands before read length so that the
    // length is that of a real picture and not zero. The line speed row expects an empty answer.
    const Case cases[] = {
        {"reset", frames::Reset, [](uint8_t sn, auto&) { return Concat({{0x76, sn, 0x26, 0x00}, BannerBytes()}); }},
        {"take picture", frames::Photo, [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x36, 0x00, 0x00}; }},
        {"read length", frames::ReadLength,
         [](uint8_t sn, const CCameraModel& m) { return LengthReply(sn, uint32_t(m.Picture().size())); }},
        {"stop", frames::StopPhoto, [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x36, 0x00, 0x00}; }},
        {"compression", [](uint8_t sn) { return frames::CompressRate(sn, 0x50); },
         [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x31, 0x00, 0x00}; }},
        {"size 320x240", [](uint8_t sn) { return frames::ImageSize(sn, 0x11); },
         [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x31, 0x00, 0x00}; }},
        {"size 640x480", [](uint8_t sn) { return frames::ImageSize(sn, 0x00); },
         [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x31, 0x00, 0x00}; }},
        {"power saving on", [](uint8_t sn) { return frames::PowerSaving(sn, true); },
         [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x3E, 0x00, 0x00}; }},
        {"power saving off", [](uint8_t sn) { return frames::PowerSaving(sn, false); },
         [](uint8_t sn, auto&) { return Bytes{0x76, sn, 0x3E, 0x00, 0x00}; }},
        {"line speed 38400", [](uint8_t sn) { return frames::LineSpeed(sn, 0x2A, 0xF2); },
         [](uint8_t, auto&) { return Bytes{}; }},
    };
    // 0x76 is also the first byte of every reply, so this serial number shows that the two are not
    // confused.
    for (uint8_t sn : {uint8_t(0x00), uint8_t(0x76)})
    {
        CCameraModel model(WithSerial(sn));
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " SN " + std::to_string(sn));
            // The frame is sent before the expected reply is worked out, so the expectation sees
            // the state the command left behind.
            Bytes got = Ask(model, c.frame(sn));
            EXPECT_EQ(Hex(got), Hex(c.reply(sn, model)));
        }
        // The silent line speed command is logged as well, one entry for each row.
        EXPECT_EQ(model.FrameLog().size(), std::size(cases));
    }
}

TEST(CameraModel, LengthBeforeAnyPictureIsZero)
{
    CCameraModel model;
    EXPECT_EQ(Ask(model, frames::ReadLength(0)), LengthReply(0, 0));
    // Without a picture a read is still answered in full: zeros for the count asked, between the
    // two marks.
    EXPECT_EQ(Ask(model, frames::ReadData(0, 0, 3)), Concat({frames::Mark(0), {0, 0, 0}, frames::Mark(0)}));
}

TEST_F(ModelWithPicture, ReadDataSendsMarkExactBytesMark)
{
    const Bytes& pic = Picture();
    // The fixed cases below reach up to byte 1300 (1024 + 276), so a smaller picture would make
    // them read outside pic.
    ASSERT_GE(pic.size(), 1300u);
    const uint32_t size = uint32_t(pic.size());
    struct Case
    {
        // Besides ordinary blocks these cover the whole picture, its last byte alone, and a count
        // of 0, which gives two marks with nothing between.
        uint32_t address, count;
    } cases[] = {{0, 512}, {512, 512}, {1024, 276}, {0, size}, {size - 1, 1}, {7, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("A=" + std::to_string(c.address) + " N=" + std::to_string(c.count));
        Bytes data(pic.begin() + c.address, pic.begin() + c.address + c.count);
        EXPECT_EQ(Ask(model, frames::ReadData(0, c.address, c.count)),
                  Concat({frames::Mark(0), data, frames::Mark(0)}));
    }
}

TEST_F(ModelWithPicture, ReadPastTheEndPadsWithZerosToTheCount)
{
    const Bytes& pic = Picture();
    const uint32_t size = uint32_t(pic.size());
    Bytes tail(pic.end() - 100, pic.end());
    // The request starts 100 bytes before the end and asks for 300: 100 real bytes, then 200
    // zeros.
    EXPECT_EQ(Ask(model, frames::ReadData(0, size - 100, 300)),
              Concat({frames::Mark(0), tail, Bytes(200, 0), frames::Mark(0)}));
    // An address past the end is no error either; all four bytes are zeros.
    EXPECT_EQ(Ask(model, frames::ReadData(0, size + 10, 4)),
              Concat({frames::Mark(0), Bytes(4, 0), frames::Mark(0)}));
    // A huge request is kept as a count, not as memory.
    Bytes frame = frames::ReadData(0, 0xFFFFFF00u, 0xFFFFFFFFu);
    // Receive is used instead of Ask, which returns plain bytes and would need some four gigabytes
    // for this answer. Adding up the chunk sizes needs none of that.
    std::vector<CSimChunk> out = model.Receive(frame.data(), frame.size());
    uint64_t total = 0;
    for (const CSimChunk& c : out)
        total += c.Size();
    // The full count plus two marks of five bytes. The sum does not fit in 32 bits, hence the
    // 64-bit total.
    EXPECT_EQ(total, 0xFFFFFFFFull + 10);
}

TEST_F(ModelWithPicture, BlocksOfAPictureJoinToThePicture)
{
    const Bytes& pic = Picture();
    Bytes joined;
    for (uint32_t a = 0; a < pic.size(); a += 512)
    {
        // The last block is cut to what is left, so no padding gets into the joined picture: 1300
        // bytes would be read as 512, 512 and 276.
        uint32_t n = std::min<uint32_t>(512, uint32_t(pic.size()) - a);
        Bytes got = Ask(model, frames::ReadData(0, a, n));
        // Must stop the test on failure, because the next line cuts five bytes from each end and
        // needs them to be there.
        ASSERT_EQ(got.size(), n + 10u);
        joined.insert(joined.end(), got.begin() + 5, got.end() - 5);
    }
    EXPECT_EQ(joined, pic);
}

TEST(CameraModel, PicturesAreJpegsOfTheChosenSizeAndDifferEachShot)
{
    CCameraModel model;
    Ask(model, frames::Photo(0));
    // A copy, because the next shot replaces the picture inside the model.
    Bytes first = model.Picture();
    CDecoded d = DecodeJpeg(first);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.components, 3);

    Ask(model, frames::Photo(0));
    EXPECT_NE(model.Picture(), first);
    EXPECT_EQ(model.PictureCount(), 2u);

    // The new size shows in the next picture taken, so a shot has to follow before the picture is
    // decoded.
    Ask(model, frames::ImageSize(0, 0x00));
    Ask(model, frames::Photo(0));
    d = DecodeJpeg(model.Picture());
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);

    Ask(model, frames::ImageSize(0, 0x11));
    Ask(model, frames::Photo(0));
    d = DecodeJpeg(model.Picture());
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.height, 240);
    // Stop answers without taking a picture.
    Ask(model, frames::StopPhoto(0));
    // Four shots were asked for above; the stop command must not add a fifth.
    EXPECT_EQ(model.PictureCount(), 4u);
}

// Photo-like pictures have the sizes a real camera sends at the default
// compression, decode at the chosen size and differ from shot to shot.
TEST(CameraModel, PhotoPicturesHaveARealCamerasSizes)
{
    struct Case
    {
        uint8_t sizeCode;
        int width, height;
        size_t least, most;
    } cases[] = {{0x11, 320, 240, 20000, 35000}, {0x00, 640, 480, 50000, 100000}};
    for (const Case& c : cases)
    {
        CCamSimConfig cfg;
        cfg.ePictures = EPictureSource::Photo;
        CCameraModel model(cfg);
        Ask(model, frames::ImageSize(0, c.sizeCode));
        // Empty at the start of each size, so the first shot passes the difference check trivially
        // and the second is compared with the first.
        Bytes previous;
        for (int shot = 0; shot < 2; ++shot)
        {
            Ask(model, frames::Photo(0));
            const Bytes& picture = model.Picture();
            CDecoded d = DecodeJpeg(picture);
            EXPECT_TRUE(d.ok);
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.height, c.height);
            EXPECT_GE(picture.size(), c.least) << c.width;
            EXPECT_LE(picture.size(), c.most) << c.width;
            EXPECT_NE(picture, previous);
            previous = picture;
        }
    }
    // The same shot at both ends of the compression range: rate 0x00 maps to quality 100 and 0xFF
    // to quality 5, and the better one must be more than four times as large.
    EXPECT_GT(MakePhotoPicture(320, 240, 1, JpegQualityForRate(0x00)).size(),
              MakePhotoPicture(320, 240, 1, JpegQualityForRate(0xFF)).size() * 4);
}

// Without a choice the model serves the small test pattern, whose bytes
// tests can make themselves.
TEST(CameraModel, DefaultPicturesAreTheTestPattern)
{
    CCameraModel model;
    Ask(model, frames::Photo(0));
    Ask(model, frames::Photo(0));
    // The pattern depends on the shot number, here 2 after two pictures, and on the default
    // compression 0x36. A test can thus rebuild the exact bytes without asking the model.
    EXPECT_EQ(model.Picture(), MakeTestPicture(320, 240, 2, JpegQualityForRate(0x36)));
}

// Given files are served in turn, byte for byte, whatever the size and
// compression; a fixed picture still comes first.
TEST(CameraModel, PictureFilesAreServedInTurn)
{
    CCamSimConfig cfg;
    // The second entry is no JPEG at all, which shows that the model serves the bytes without
    // looking into them.
    cfg.pictureFiles = {Bytes{0xFF, 0xD8, 0xFF, 1, 0xFF, 0xD9}, Bytes(700, 0x76)};
    CCameraModel model(cfg);
    // The best quality is chosen on purpose: it must leave the given files unchanged.
    Ask(model, frames::CompressRate(0, 0x00));
    for (size_t shot = 0; shot < 3; ++shot)
    {
        Ask(model, frames::Photo(0));
        // Shots 0, 1 and 2 get files 0, 1 and 0, so the third one proves that the list starts
        // over.
        const Bytes& expected = cfg.pictureFiles[shot % 2];
        EXPECT_EQ(model.Picture(), expected) << shot;
        EXPECT_EQ(Ask(model, frames::ReadLength(0)), LengthReply(0, uint32_t(expected.size())));
    }
    model.SetFixedPicture(Bytes(3, 0x01));
    Ask(model, frames::Photo(0));
    EXPECT_EQ(model.Picture(), Bytes(3, 0x01));
}

TEST(CameraModel, CompressionByteChangesThePictureSize)
{
    auto sizeAt = [](uint8_t rate) {
        // A new model for each rate keeps the shot number the same, so a difference in size comes
        // from the compression alone.
        CCameraModel model;
        Ask(model, frames::CompressRate(0, rate));
        Ask(model, frames::Photo(0));
        EXPECT_TRUE(DecodeJpeg(model.Picture()).ok);
        return model.Picture().size();
    };
    size_t best = sizeAt(0x00), usual = sizeAt(0x36), worst = sizeAt(0xFF);
    EXPECT_GT(best, usual);
    EXPECT_GT(usual, worst);
    EXPECT_EQ(JpegQualityForRate(0x00), 100);
    EXPECT_EQ(JpegQualityForRate(0x36), 80);
    EXPECT_EQ(JpegQualityForRate(0xFF), 5);
}

TEST(CameraModel, BannerAfterResetAndAtPowerOn)
{
    const Bytes banner = BannerBytes();
    const std::string tail = "Init end\r\n";
    ASSERT_GT(banner.size(), tail.size());
    EXPECT_EQ(std::string(banner.end() - 10, banner.end()), tail);
    // Nothing in the text may look like a reply or an early "In".
    EXPECT_EQ(std::count(banner.begin(), banner.end(), 0x76), 0);
    EXPECT_EQ(std::string(banner.begin(), banner.end()).find("In"), banner.size() - 10);

    CCameraModel model;
    EXPECT_EQ(Flatten(model.PowerOn()), banner);
    // The reset reply has four bytes, without the fifth that the take picture reply has, and the
    // banner follows directly.
    EXPECT_EQ(Ask(model, frames::Reset(0)), Concat({{0x76, 0x00, 0x26, 0x00}, banner}));
}

TEST(CameraModel, FramesWithAnotherSerialNumberAreLoggedButIgnored)
{
    CCameraModel model(WithSerial(5));
    // Numbers just below and above 5, and 0, with commands that would visibly change the model if
    // they were obeyed.
    for (const Bytes& f : {frames::Reset(4), frames::Photo(6), frames::ReadLength(0),
                           frames::LineSpeed(6, 0xAE, 0xC8), frames::ImageSize(4, 0x00)})
        EXPECT_TRUE(Ask(model, f).empty()) << Hex(f);
    EXPECT_EQ(model.PictureCount(), 0u);
    EXPECT_EQ(model.Baud(), 38400u);
    EXPECT_EQ(model.ImageWidth(), 320);
    EXPECT_EQ(model.FrameLog().size(), 5u);
    // An answer here also shows that the ignored frames were consumed whole and left nothing in
    // front of the next one.
    EXPECT_EQ(Ask(model, frames::Photo(5)), (Bytes{0x76, 5, 0x36, 0, 0}));
}

TEST(CameraModel, ResynchronisesOnJunkAndFramesInPieces)
{
    CCameraModel model;
    // Junk, a 0x56 that begins no frame, a frame with unknown arguments,
    // then two real frames fed one byte at a time.
    Bytes stream = Concat({{0x00, 0x76, 0x56, 0x56, 0x99, 0x12}, {0x56, 0x00, 0x36, 0x01, 0x07},
                        frames::Photo(0), {0xFF}, frames::PowerSaving(0, true)});
    Bytes got;
    // Single bytes force the model to keep an unfinished frame from one Receive call to the next.
    for (uint8_t b : stream)
    {
        Bytes part = Ask(model, {b});
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Hex(got), Hex(Concat({{0x76, 0, 0x36, 0, 0}, {0x76, 0, 0x3E, 0, 0}})));
    // The frame with the unknown argument 07 is logged first but gets no answer, so the two
    // answered frames are entries 1 and 2. The loose junk adds no entry.
    ASSERT_EQ(model.FrameLog().size(), 3u);
    EXPECT_EQ(model.FrameLog()[1], frames::Photo(0));
    EXPECT_TRUE(model.PowerSaving());
    // Reset ends power saving.
    Ask(model, frames::Reset(0));
    EXPECT_FALSE(model.PowerSaving());
}

TEST(CameraModel, ChangeLineSpeedSwitchesTheCamerasOwnSpeedSilently)
{
    // 38400 is the model's starting speed, so it stands last, where going back to it from 115200
    // is a real change.
    struct Case
    {
        uint8_t b1, b0;
        unsigned baud;
    } cases[] = {{0xAE, 0xC8, 9600}, {0x56, 0xE4, 19200}, {0x1C, 0x4C, 57600},
                 {0x0D, 0xA6, 115200}, {0x2A, 0xF2, 38400}};
    CCameraModel model;
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Ask(model, frames::LineSpeed(0, c.b1, c.b0)).empty());
        EXPECT_EQ(model.Baud(), c.baud);
    }
    // An unknown code changes nothing.
    Ask(model, frames::LineSpeed(0, 0x12, 0x34));
    // Still the speed set by the last row; the unknown code neither switches it nor resets it.
    EXPECT_EQ(model.Baud(), 38400u);
}

TEST(CameraModel, UnknownImageSizeCodeIsAnsweredButKeepsTheSize)
{
    CCameraModel model;
    // The reply is the same as for a known code, so a host cannot tell from it that the size was
    // not changed.
    EXPECT_EQ(Ask(model, frames::ImageSize(0, 0x22)), (Bytes{0x76, 0, 0x31, 0, 0}));
    EXPECT_EQ(model.ImageWidth(), 320);
    EXPECT_EQ(model.ImageHeight(), 240);
}

TEST(CameraModel, FixedPictureServesExactBytesUntilCleared)
{
    CCameraModel model;
    Bytes fixed(513, 0x76); // a length that needs two blocks, full of reply bytes
    // Makes the first byte differ from the rest, so bytes served from a wrong offset would not
    // compare equal.
    fixed.front() = 0xFF;
    model.SetFixedPicture(fixed);
    Ask(model, frames::Photo(0));
    EXPECT_EQ(model.Picture(), fixed);
    EXPECT_EQ(Ask(model, frames::ReadLength(0)), LengthReply(0, 513));
    // An empty picture clears the fixed one instead of being served as a picture of length 0.
    model.SetFixedPicture({});
    Ask(model, frames::Photo(0));
    EXPECT_NE(model.Picture(), fixed);
    // The shot that served the fixed picture counts like any other.
    EXPECT_EQ(model.PictureCount(), 2u);
}
