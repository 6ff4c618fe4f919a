// Test-side writer of classical metadata blocks: a big-endian version and
// record count, then tagged records closed by "IMAGE::EOM". It shares no
// code with the reader. Every field of a record can be set by hand, so the
// same builder writes well-formed and malformed blocks.
#ifndef METADATA_BLOCK_BUILDER_H
#define METADATA_BLOCK_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace Quillmark {

// Big-endian appenders, shared by the file writers that embed a block.
void append_be16(std::vector<uint8_t>& out, uint16_t v);
void append_be32(std::vector<uint8_t>& out, uint32_t v);
void append_be64(std::vector<uint8_t>& out, uint64_t v);

class MetadataBlockBuilder {
public:
    // Value type codes as the block stores them.
    enum Type : uint32_t {
        UINT8 = 1, UINT16 = 2, UINT32 = 3, NONE = 4, STRING = 5,
        FLOAT32 = 6, FLOAT64 = 7, INT8 = 8, INT16 = 9, INT32 = 10
    };

    struct Record {
        uint32_t reserved = 0;
        std::string key;
        bool terminate_key = true;  // false writes the key without its zero
        uint32_t type = NONE;
        uint32_t value_count = 0;
        // Written as the dimension count unless dimension_count_override is
        // set (then that count is written, followed by these sizes).
        std::vector<uint32_t> sizes;
        bool override_dimension_count = false;
        uint32_t dimension_count_override = 0;
        std::vector<uint8_t> payload;  // the values, already big-endian
    };

    explicit MetadataBlockBuilder(uint16_t version = 1) : version_(version) {}

    // The record-count field; by default the number of records added.
    MetadataBlockBuilder& record_count(uint16_t count);

    // Typed records. Sizes default to one dimension of the value count;
    // give {width, height} for a table.
    MetadataBlockBuilder& add_uint8(const std::string& key, const std::vector<uint8_t>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_uint16(const std::string& key, const std::vector<uint16_t>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_uint32(const std::string& key, const std::vector<uint32_t>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_int8(const std::string& key, const std::vector<int8_t>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_int16(const std::string& key, const std::vector<int16_t>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_int32(const std::string& key, const std::vector<int32_t>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_float(const std::string& key, const std::vector<float>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_double(const std::string& key, const std::vector<double>& v, std::vector<uint32_t> sizes = {});
    MetadataBlockBuilder& add_strings(const std::string& key, const std::vector<std::string>& v, std::vector<uint32_t> sizes = {});
    // A record of type "none": no values.
    MetadataBlockBuilder& add_none(const std::string& key, std::vector<uint32_t> sizes = {1});
    // The closing record: "IMAGE::EOM", type 2, one dimension of size 1,
    // value 1, unless another type is asked for.
    MetadataBlockBuilder& add_end(uint32_t type = UINT16);
    MetadataBlockBuilder& add_record(const Record& record);

    // The last record added, for hand-made faults.
    Record& last() { return records_.back(); }
    // Bytes appended after everything else.
    MetadataBlockBuilder& append_raw(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> bytes() const;

private:
    MetadataBlockBuilder& add(const std::string& key, uint32_t type, uint32_t count, std::vector<uint32_t> sizes,
                              std::vector<uint8_t> payload);

    uint16_t version_;
    bool count_set_ = false;
    uint16_t count_ = 0;
    std::vector<Record> records_;
    std::vector<uint8_t> tail_;
};

}  // namespace Quillmark

#endif
