// The stand-in host's side of the filter interface: loads the module at run
// time and calls its exports with records filled as the host toolkit does.
#ifndef QM_HOSTMODULE_H
#define QM_HOSTMODULE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qmhost {

struct FilterInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 0;
    int32_t image_size = 0;
};

struct DimensionPair {
    int32_t first;
    int32_t second;
};

// Called for every delivered row (RGB samples, width x 3 bytes); answers
// the code handed back to the module (1 goes on).
using RowSink = std::function<int32_t(int32_t index, int32_t flags, const uint8_t* rgb)>;

class FilterModule {
public:
    FilterModule() = default;
    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    // Loads the module and runs its entry; false with a message on failure.
    bool load(const std::string& path, std::string& error);

    // Each answers the export's return code.
    int32_t info(const std::string& file, int32_t requested_width, int32_t requested_height, FilterInfo& out);
    int32_t dimensions(const std::string& file, std::vector<DimensionPair>& out);
    int32_t load_image(const std::string& file, int32_t width, int32_t height, const RowSink& sink);

    // The kernel library's count of blocks still held, or -1 when the
    // library in use keeps no count (a host's own).
    int32_t plcore_live_blocks() const;

private:
    using Export = int32_t (*)(void*);
    void* handle_ = nullptr;
    Export info_ = nullptr;
    Export load_ = nullptr;
    Export enum_dimensions_ = nullptr;
};

// What a return code means, for messages.
std::string describe_code(const char* export_name, int32_t code);


}  // namespace qmhost

#endif
