// Decodes a single-tile VG3 file through the kit into a PPM (three bands)
// or PGM (one band), with the options of the other decoder it is timed
// against:
//   vg3_to_ppm -i IN.vg3 -o OUT.ppm [-r LEVEL] [-d x0,y0,x1,y1]
// -r decodes the level (each level halves the size); -d decodes the area
// x0 <= x < x1, y0 <= y < y1 given at full resolution. The file is opened
// as the format front end opens it (a buffered runtime stream, or a
// 64-bit one from 2 GiB on) and read through the stream adapter.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qm_LargeFileStream.h"
#include "qm_StdioStream.h"
#include "qm_StreamIoAdapter.h"
#include "qm_exception.h"
#include "qm_fileSpecification.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_imageInfo.h"
#include "vg3_planesetContext.h"

using namespace Quillmark;

namespace {

int fail(const char* what, VG3Status status) {
    std::fprintf(stderr, "vg3_to_ppm: %s failed (status %d)\n", what, int(status));
    return 1;
}

// At a reduced level an area edge lands on the next whole sample.
int32_t at_level(int64_t v, int level) { return int32_t((v + (int64_t(1) << level) - 1) >> level); }

}  // namespace

int main(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    int level = 0;
    bool area = false;
    long ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-i") == 0)
            in = argv[i + 1];
        else if (std::strcmp(argv[i], "-o") == 0)
            out = argv[i + 1];
        else if (std::strcmp(argv[i], "-r") == 0)
            level = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "-d") == 0)
            area = std::sscanf(argv[i + 1], "%ld,%ld,%ld,%ld", &ax0, &ay0, &ax1, &ay1) == 4;
        else
            in = nullptr, i = argc;
    }
    if (in == nullptr || out == nullptr || level < 0 || level > 31 || (area && (ax1 <= ax0 || ay1 <= ay0))) {
        std::fprintf(stderr, "usage: %s -i IN.vg3 -o OUT.ppm [-r LEVEL] [-d x0,y0,x1,y1]\n", argv[0]);
        return 2;
    }

    try {
        FileSpecification spec(in);
        std::unique_ptr<Stream> file;
        {
            LargeFileStream probe(spec, "rb");
            int64_t size = -1;
            if (!probe.is_open() || !probe.seek64(0, kSeekFromEnd) || !probe.tell64(size)) {
                std::fprintf(stderr, "vg3_to_ppm: cannot open %s\n", in);
                return 1;
            }
            probe.close();
            if (size >= (int64_t(1) << 31))
                file.reset(new LargeFileStream(spec, "rb"));
            else
                file.reset(new StdioStream(spec, "rb"));
        }
        if (!file->is_open()) {
            std::fprintf(stderr, "vg3_to_ppm: cannot open %s\n", in);
            return 1;
        }
        StreamIoAdapter io(file.get(), false);
        VG3Container container(&io);
        VG3Status st = container.open();
        if (st != VG3_OK) return fail("opening the container", st);
        VG3ImageInfo info(&container, 0, false);
        if ((st = info.open()) != VG3_OK) return fail("reading the image information", st);
        VG3PlanesetContext context(&info);
        if ((st = context.initialize()) != VG3_OK) return fail("indexing the plane records", st);
        VG3DecoderTool tool(&context);
        if ((st = tool.initialize()) != VG3_OK) return fail("initialising the decoder", st);

        const uint16_t bands = tool.description().band_count;
        const uint8_t bytes = tool.description().bytes_per_sample;
        if ((bands != 1 && bands != 3) || (bytes != 1 && bytes != 2)) {
            std::fprintf(stderr, "vg3_to_ppm: %u bands of %u bytes cannot be written as PPM/PGM\n", unsigned(bands),
                         unsigned(bytes));
            return 1;
        }
        const int32_t w = at_level(tool.description().width, level), h = at_level(tool.description().height, level);
        VG3Rect scene{0, 0, w - 1, h - 1};
        if (area) {
            scene = VG3Rect{at_level(ax0, level), at_level(ay0, level), at_level(ax1, level) - 1,
                            at_level(ay1, level) - 1};
            if (scene.x1 >= w) scene.x1 = w - 1;
            if (scene.y1 >= h) scene.y1 = h - 1;
        }
        tool.set_strip_height(128);
        if ((st = tool.set_scene(scene, int8_t(level))) != VG3_OK) return fail("setting the scene", st);
        if ((st = tool.prepare_strips()) != VG3_OK) return fail("preparing the strips", st);

        std::FILE* f = std::fopen(out, "wb");
        if (f == nullptr) {
            std::fprintf(stderr, "vg3_to_ppm: cannot write %s\n", out);
            return 1;
        }
        const int32_t ow = scene.x1 - scene.x0 + 1, oh = scene.y1 - scene.y0 + 1;
        std::fprintf(f, "P%c\n%d %d\n%d\n", bands == 1 ? '5' : '6', ow, oh, bytes == 1 ? 255 : 65535);
        std::vector<uint8_t> swapped;
        bool ok = true;
        while (ok && tool.has_more_strips()) {
            VG3Rect r{};
            const uint8_t* buffer = nullptr;
            uint32_t count = 0;
            if ((st = tool.decode_strip(r, &buffer, count)) != VG3_OK) {
                std::fclose(f);
                return fail("decoding a strip", st);
            }
            if (bytes == 2) {
                // PNM samples wider than a byte are big-endian.
                swapped.assign(buffer, buffer + count);
                for (uint32_t i = 0; i + 1 < count; i += 2) std::swap(swapped[i], swapped[i + 1]);
                buffer = swapped.data();
            }
            ok = std::fwrite(buffer, 1, count, f) == count;
        }
        ok = std::fclose(f) == 0 && ok;
        if ((st = tool.finish()) != VG3_OK) return fail("finishing", st);
        if (!ok) {
            std::fprintf(stderr, "vg3_to_ppm: cannot write %s\n", out);
            return 1;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "vg3_to_ppm: %s\n", e.message());
        return 1;
    }
    return 0;
}
