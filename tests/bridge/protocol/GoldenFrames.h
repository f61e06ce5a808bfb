/*
 * Pairs ways of building bridge transactions with the payload bytes and the text expected of them,
 * so that writing, reading and describing are all checked against one table. The helpers build the
 * larger cases: two image descriptions with their bytes and texts, and a small pixel block.
 * goldenFrames() collects the cases, and goldenFrameBytes() puts the six-byte header in front of a
 * case's payload to give the whole frame. A change to a layout must be made in the bytes here too,
 * and then in the stored seed files, which a test compares with these frames.
 */
#pragma once

#include "BridgeTestSupport.h"

#include <functional>
#include <vector>

// Frames with known bytes, one per payload class and the edge cases of
// their layouts. They are also the fuzz target's seeds.
struct GoldenFrame
{
    // Also the name of the case's seed file, so it must be unique and fit for a file name.
    const char* name;
    // Builds a new transaction on each call, so a test that changes one does not disturb the next.
    std::function<KsbTranPtr()> make;
    // Only what follows the header; empty for a request that carries nothing.
    QByteArray payload;
    // The part of describe() between the error code's line and the closing bracket.
    QString payloadText;
};

// Callers mostly pass a temporary, which is gone once make() returns, so the handle must not need
// the argument after this call.
inline KsbTranPtr createWith(uint32_t id, const ksb::TransArg& argument)
{
    return ksbCreateTransaction(id, nullptr, &argument);
}

// Gives nearly every field a value of its own, so that two swapped fields show up in the bytes.
// inAction keeps its default, and the negative coordinates check the sign.
inline ksb::PsImageInfo twoLevelInfo()
{
    ksb::PsImageInfo info;
    info.setImagePathname(QStringLiteral("/p/a.tif"));
    info.setTotwidth(640);
    info.setTotheight(480);
    info.setFiltwidth(320);
    info.setFiltheight(240);
    info.setHaveMask(true);
    info.setFilterCase(3);
    info.setShowGui(false);
    info.setSaveActionSettings(true);
    info.setFloatTL({-1, 2});
    info.setFloatWidth(5);
    info.setFloatHeight(6);
    info.setHRes(72);
    info.setVRes(300);
    info.setColorSpace(5);
    info.setPlanes(3);
    info.setBitsPerChannel(16);
    info.setLevelCount(2);
    // The count must be set first, and the per-level setters below need the levels allocated here.
    info.allocateLevels();
    for (int32_t level = 0; level < 2; ++level) {
        info.setPixelDepth(level, 16 + level);
        // Level 0 spans 640 x 480 and level 1 half of each, 320 x 240.
        info.setLevelBounds(level, {0, 0, 640 >> level, 480 >> level});
        info.setLevelWBounds(level, {1, 1, 2, 2});
        info.setLevelTileOrigin(level, {level, -level});
        info.setTileSize(level, {256, 128});
    }
    return info;
}

// 69 bytes: the present byte, an empty path's length and four sizes (21), haveMask and filterCase
// (5), three flags (3) and ten 32-bit numbers (40), the last of them levelCount. Of the flags only
// showGui starts as 1.
inline QByteArray defaultInfoBytes()
{
    return hexBytes("01 00000000 00000000 00000000 00000000 00000000 00 00000000 01 00 00"
                    " 00000000 00000000 00000000 00000000 00000000 00000000"
                    " 00000000 00000000 00000000 00000000");
}

inline QString defaultInfoText()
{
    return QStringLiteral("\n imagePathname: \n totwidth: 0  totheight: 0\n filtwidth: 0  filtheight: 0"
                          "\n haveMask: 0  filterCase: 0\n showGui: 1  inAction: 0  saveActionSettings: 0"
                          "\n floatTL: (0,0)\n floatWidth: 0  floatHeight: 0\n hRes: 0  vRes: 0"
                          "\n colorSpace: sRGB  planes: 0  bitsPerChannel: 0\n levelCount: 0");
}

// The path's length of 9 counts its 8 characters and the closing zero. After levelCount the levels
// travel field by field, not level by level: both pixel depths (16, 17), then both bounds, both
// levelWBounds, both tile origins and both tile sizes.
inline QByteArray twoLevelInfoBytes()
{
    return hexBytes("01 00000009 2f702f612e74696600 00000280 000001e0 00000140 000000f0 01 00000003 00 00 01"
                    " ffffffff 00000002 00000005 00000006 00000048 0000012c 00000005 00000003 00000010 00000002"
                    " 00000010 00000011"
                    " 00000000 00000000 00000280 000001e0 00000000 00000000 00000140 000000f0"
                    " 00000001 00000001 00000002 00000002 00000001 00000001 00000002 00000002"
                    " 00000000 00000000 00000001 ffffffff"
                    " 00000100 00000080 00000100 00000080");
}

// The level lines follow the same grouping as the bytes, each field for both levels before the
// next field.
inline QString twoLevelInfoText()
{
    return QStringLiteral("\n imagePathname: /p/a.tif\n totwidth: 640  totheight: 480\n filtwidth: 320  filtheight: 240"
                          "\n haveMask: 1  filterCase: 3\n showGui: 0  inAction: 0  saveActionSettings: 1"
                          "\n floatTL: (-1,2)\n floatWidth: 5  floatHeight: 6\n hRes: 72  vRes: 300"
                          "\n colorSpace: ProPhotoRGB  planes: 3  bitsPerChannel: 16\n levelCount: 2"
                          "\n   level: 0  pixelDepth: 16\n   level: 1  pixelDepth: 17"
                          "\n   level: 0  levelBounds: (0,0),(640,480)\n   level: 1  levelBounds: (0,0),(320,240)"
                          "\n   level: 0  levelWBounds: (1,1),(2,2)\n   level: 1  levelWBounds: (1,1),(2,2)"
                          "\n   level: 0  levelTileOrigin: (0,0)\n   level: 1  levelTileOrigin: (1,-1)"
                          "\n   level: 0  tileWidth: 256  tileHeight: 128\n   level: 1  tileWidth: 256  tileHeight: 128");
}

// The constructor takes the pyramid level before the channel type, while the wire has the type
// first, hence 02 01 in the golden bytes. Two pixels by one at 16 bits make the 4 bytes filled
// here.
inline ksb::Pixmap smallPixmap()
{
    ksb::Pixmap pixmap(1, 2, 16, 2, 1, -3, 4);
    pixmap.buffer()[0] = 0x11;
    pixmap.buffer()[1] = 0x22;
    pixmap.buffer()[2] = 0x33;
    pixmap.buffer()[3] = 0x44;
    return pixmap;
}

// Add new cases at the end: the shared-record test takes the two-level description by its
// position, 14.
inline std::vector<GoldenFrame> goldenFrames()
{
    // The lambdas capture this array by value because they run after the function has returned.
    const char abc[] = {'\x0a', '\x0b', '\x0c'};
    return {
        {"get_image_pixels", [] { return createWith(KsbTID_GetImagePixels, TD_getimagepixels(1, 2, 0, 0, 256, 256)); },
         hexBytes("01 00000002 00000000 00000000 00000100 00000100"),
         QStringLiteral(" ChannelType: 1  pyramidLev: 2\n left: 0  top: 0\n right: 256  bottom: 256")},
        {"qstring_abc", [] { return createWith(KsbTID_QString, TD_qstring(QStringLiteral("abc"))); },
         hexBytes("00000004 61 62 63 00"), QStringLiteral("  str \"abc\"")},
        {"qstring_empty", [] { return createWith(KsbTID_ImagePathname, TD_qstring()); }, hexBytes("00000000"),
         QStringLiteral("  str \"\"")},
        {"qstringlist", [] { return createWith(KsbTID_RunCommand, TD_qstringlist({QStringLiteral("stopBouncing"), QStringLiteral("é")})); },
         hexBytes("00000002 0000000d 73746f70426f756e63696e6700 00000003 c3a900"),
         QStringLiteral("  argcnt 2 \"stopBouncing\" \"é\"")},
        {"client_type", [] {
             TD_clienttype type;
             type.setClientType(KsbClient_ping);
             return createWith(KsbTID_clientType, type);
         },
         hexBytes("0009"), QStringLiteral("  clientType KsbClient_ping")},
        {"get_mask_pixels", [] { return createWith(KsbTID_GetMaskPixels, TD_getmaskpixels(1, 2, 3, -4)); },
         hexBytes("00000001 00000002 00000003 fffffffc"), QStringLiteral(" left: 1  top: 2\n right: 3  bottom: -4")},
        {"progress", [] { return createWith(KsbTID_ProgressUpdate, TD_progressupdate(5, 10)); },
         hexBytes("00000005 0000000a"), QStringLiteral(" doneAmount: 5  totalAmount: 10\n")},
        {"pixmap_null", [] { return ksbCreateTransaction(KsbTID_ImagePixels); }, hexBytes("00"),
         QStringLiteral(" ChannelType: 0  pyramidLev: 0\n left: 0  top: 0  width: 0  height: 0\n bitsPerChannel: 8  bufSize: 0")},
        {"pixmap_2x1", [] { return createWith(KsbTID_PutImagePixels, TD_imagepixels(smallPixmap())); },
         hexBytes("01 02 01 fffffffd 00000004 00000002 00000001 10 00000004 11223344"),
         QStringLiteral(" ChannelType: 2  pyramidLev: 1\n left: -3  top: 4  width: 2  height: 1\n bitsPerChannel: 16  bufSize: 4")},
        {"icc_empty", [] { return ksbCreateTransaction(KsbTID_IccProfile); }, hexBytes("00"),
         QStringLiteral("\n byteCount: 0")},
        {"settings_3", [abc] { return createWith(KsbTID_PutControlSettings, TD_controlsettings(ksb::SvControlSettings(3, abc))); },
         hexBytes("01 00000003 0a0b0c"), QStringLiteral("\n byteCount: 3")},
        {"xmp_3", [abc] { return createWith(KsbTID_PutXmpData, TD_xmp(ksb::SvXmpData(3, abc))); },
         hexBytes("01 00000003 0a0b0c"), QStringLiteral("\n byteCount: 3")},
        {"exif_3", [abc] { return createWith(KsbTID_ExifData, TD_exif(ksb::SvExifData(3, abc))); },
         hexBytes("01 00000003 0a0b0c"), QStringLiteral("\n byteCount: 3")},
        {"image_info_default", [] { return ksbCreateTransaction(KsbTID_PsImageInfo); }, defaultInfoBytes(),
         defaultInfoText()},
        {"image_info_levels", [] { return createWith(KsbTID_PutPsImageInfo, TD_imageinfo(twoLevelInfo())); },
         twoLevelInfoBytes(), twoLevelInfoText()},
        {"get_ps_image_info", [] { return ksbCreateTransaction(KsbTID_GetPsImageInfo); }, QByteArray(), QString()},
    };
}

// The whole frame of a golden case: header with error code 0, payload.
inline QByteArray goldenFrameBytes(const GoldenFrame& golden)
{
    // Only the id is taken from the transaction; the payload comes from the table, so the result
    // does not depend on the code that writes frames.
    const KsbTranPtr handle = golden.make();
    QByteArray frame;
    // The id goes out high byte first. For id 7 without a payload the whole frame is 00 07 00 00
    // 00 00.
    const int16_t id = int16_t(handle.transaction() ? handle.transaction()->tid() : 0);
    frame.append(char(uint16_t(id) >> 8)).append(char(id & 0xff));
    frame.append(QByteArray(4, '\0'));
    return frame + golden.payload;
}
