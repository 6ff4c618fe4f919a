/*
 * Takes one tile file through the container, image info, planeset context and decoder tool, then
 * appends each strip the tool hands out to one byte vector. Each layer is built on the one before
 * it, so it is opened or initialized before the next is constructed. Failed steps are recorded
 * with EXPECT and the function carries on.
 */
#include "vg3_tool_decode.h"

#include <memory>

#include <gtest/gtest.h>

#include "qm_MemoryIoStream.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_file_builder.h"
#include "vg3_imageInfo.h"
#include "vg3_planesetContext.h"

namespace Quillmark {
namespace test {

Decoded decode_with_tool(const std::vector<uint8_t>& file, int8_t level, const VG3Rect* scene) {
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    EXPECT_EQ(VG3_OK, container.open());
    VG3ImageInfo info(&container, 0, false);
    EXPECT_EQ(VG3_OK, info.open());
    VG3PlanesetContext context(&info);
    EXPECT_EQ(VG3_OK, context.initialize());
    VG3DecoderTool tool(&context);
    EXPECT_EQ(VG3_OK, tool.initialize());
    // Corners are inclusive, hence the minus ones here and the plus ones for widths: a 100 x 60
    // image gives 0, 0, 99, 59.
    VG3Rect full{0, 0, int32_t(info.width()) - 1, int32_t(info.height()) - 1};
    VG3Rect asked{};
    if (scene != nullptr) {
        asked = *scene;
    } else {
        EXPECT_EQ(VG3_OK, tool.size_at_level(full, level, asked));
    }
    Decoded out;
    out.width = asked.x1 - asked.x0 + 1;
    out.pixel_bytes = int32_t(tool.description().band_count * tool.description().bytes_per_sample);
    EXPECT_EQ(VG3_OK, tool.set_scene(asked, level));
    EXPECT_EQ(VG3_OK, tool.prepare_strips()) << info.width() << "x" << info.height() << " level " << int(level) << " of " << int(info.level_count());
    while (tool.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buf = nullptr;
        uint32_t bytes = 0;
        EXPECT_EQ(VG3_OK, tool.decode_strip(r, &buf, bytes));
        if (scene != nullptr) {
            EXPECT_EQ(out.width, r.x1 - r.x0 + 1) << "strip " << r.y0;
        }
        out.bytes.insert(out.bytes.end(), buf, buf + bytes);
    }
    EXPECT_EQ(VG3_OK, tool.finish());
    out.height = int32_t(out.bytes.size() / (size_t(out.width) * size_t(out.pixel_bytes)));
    // For a whole level the height comes from the asked rectangle; for a scene it stays the number
    // of rows delivered.
    if (scene == nullptr) out.height = asked.y1 + 1;
    return out;
}

}  // namespace test
}  // namespace Quillmark
