// Seed inputs of the fuzz targets, made by the test-side builders and
// encoders: valid inputs of every kind they write, plus malformed variants.
// The fuzz corpora in the repository are written from these.
#ifndef FUZZ_CORPUS_WRITER_H
#define FUZZ_CORPUS_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace Quillmark {
namespace fuzzseed {

struct Seed {
    std::string name;  // file name inside the target's corpus folder
    std::vector<uint8_t> bytes;
};

// Targets that have seeds, in building order.
std::vector<std::string> seed_targets();
// Empty for an unknown target.
std::vector<Seed> seeds_for(const std::string& target);
// Seeds of the whole-file VG2 decode (vg2_decode_seeds.cpp).
std::vector<Seed> vg2_decode_seeds();

// Per-target seed makers kept in files of their own.
std::vector<Seed> frontend_seeds();
std::vector<Seed> vg2_huffman_seeds();
std::vector<Seed> vg3_reader_seeds();

}  // namespace fuzzseed
}  // namespace Quillmark

#endif
