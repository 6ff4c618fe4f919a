// A concrete converter: the typed state joined with one pixel functor. The
// row kernel runs per pixel of every decoded image, so it makes no virtual
// call, allocation or lookup-table test inside its pixel loops: the table
// case is chosen once per row and the functor's convert is called directly.
#ifndef QM_FUNCTORTRANSFORMER_H
#define QM_FUNCTORTRANSFORMER_H

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "qm_exception.h"
#include "qm_pixelFunctors.h"
#include "qm_transformDriver.h"
#include "qm_typedTransformer.h"

namespace Quillmark {

template <typename D, typename S, template <typename, typename> class Functor>
class FunctorTransformer : public TypedTransformer<D, S>, public Functor<D, S> {
public:
    typedef Functor<D, S> functor_type;

    // Conversions whose every destination sample is map_sample of one
    // integer source sample: the host's main road (RGB strips into RGB,
    // grey into RGB). They may run through a table of map_sample built
    // once per transform instead of mapping each sample.
    static constexpr bool kSampleMapped =
        !SampleTraits<S>::is_float &&
        (std::is_same<functor_type, BandCopyFunctor<D, S>>::value ||
         std::is_same<functor_type, GrayscaleToRgbFunctor<D, S>>::value);

    // Conversions with a row kernel beside their per-pixel convert.
    static constexpr bool kHasRowKernel =
        std::is_same<functor_type, YiqToRgbFunctor<D, S>>::value;

    // Null when memory is short; the caller owns the result.
    static Transformer* create()
    {
        try {
            return new (std::nothrow) FunctorTransformer();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    ~FunctorTransformer() override {}

    functor_type& functor() { return *this; }
    const functor_type& functor() const { return *this; }

    void transform() override
    {
        if (!this->destination_view.data())
            throw NullPointerException();
        if (!this->source_view.data())
            throw NullPointerException();

        const bool source_table = !this->source_lut.is_empty();
        const bool destination_table = !this->destination_lut.is_empty();
        if (source_table)
            check_lut_block(this->source_lut, this->source_view.pixel_properties(), sizeof(S),
                            SampleTraits<S>::is_float, false);
        if (destination_table)
            check_lut_block(this->destination_lut, this->destination_view.pixel_properties(),
                            sizeof(D), SampleTraits<D>::is_float, true);

        // With a table in use the functor converts between entry values.
        functor().setup(destination_table ? this->destination_lut.pixel_properties()
                                          : this->destination_view.pixel_properties(),
                        source_table ? this->source_lut.pixel_properties()
                                     : this->source_view.pixel_properties());
        apply_windows<D, S>(functor(), this->source_window_width, this->source_window_center,
                            this->destination_window_width, this->destination_window_center);

        if constexpr (!SampleTraits<S>::is_float) {
            if (source_table)
                check_source_indices<D, S>(this->destination_view, this->source_view,
                                           this->source_lut.entry_count());
        }
        if (destination_table) {
            // Room for the functor's widest write; sized once per transform
            // so that the row kernel never allocates.
            const size_t samples = static_cast<size_t>(this->destination_lut.samples_per_entry());
            temporary_pixel_.assign(samples < 4 ? 4 : samples, D(0));
        }

        bool mapped = false;
        if constexpr (kSampleMapped)
            mapped = !source_table && !destination_table && build_sample_map();

        RowIterator<D> d = this->destination_view.first_row();
        RowIterator<const S> s = this->source_view.first_row();
        const RowIterator<D>& d_end = this->destination_view.end_row();
        const RowIterator<const S>& s_end = this->source_view.end_row();
        if (mapped) {
            for (; d != d_end && s != s_end; d.next_row(), s.next_row())
                convert_row_mapped(d.pixels(), s.pixels());
        } else {
            for (; d != d_end && s != s_end; d.next_row(), s.next_row())
                convert_row(d.pixels(), s.pixels());
        }
    }

    // Entries of the sample map built by the last transform; 0 when it
    // converted sample by sample.
    size_t sample_map_size() const { return mapped_size_; }

    // Converts one source row into one destination row, as many pixels as
    // the shorter row has.
    void convert_row(const PixelRange<D>& destination, const PixelRange<const S>& source)
    {
        D* dp = destination.begin();
        D* const de = destination.end();
        const S* sp = source.begin();
        const S* const se = source.end();
        const int ds = destination.step();
        const int ss = source.step();
        const functor_type& f = functor();

        // A table sits only on an integer side (the driver refuses it on a
        // float one), but the other side may be float.
        const bool source_table = !SampleTraits<S>::is_float && !this->source_lut.is_empty();
        const bool destination_table = !SampleTraits<D>::is_float && !this->destination_lut.is_empty();
        if (!source_table && !destination_table) {
            if constexpr (kHasRowKernel) {
                // Planar sources (each band's samples side by side) go
                // through the row kernel first.
                if (ss == 1 && ds != 0) {
                    const size_t n = static_cast<size_t>(std::min(destination.count(), source.count()));
                    const size_t done = f.convert_run(dp, ds, sp, n);
                    dp += static_cast<ptrdiff_t>(done) * ds;
                    sp += static_cast<ptrdiff_t>(done);
                }
            }
            for (; dp != de && sp != se; dp += ds, sp += ss)
                f.convert(dp, sp);
            return;
        }
        if constexpr (!SampleTraits<S>::is_float) {
            if (!destination_table) {
                // Indices were checked against the table by the driver.
                const S* entries = reinterpret_cast<const S*>(this->source_lut.data());
                const ptrdiff_t source_entry = this->source_lut.samples_per_entry();
                for (; dp != de && sp != se; dp += ds, sp += ss)
                    f.convert(dp, entries + static_cast<ptrdiff_t>(*sp) * source_entry);
                return;
            }
        }
        if constexpr (!SampleTraits<D>::is_float) {
            D* pixel = temporary_pixel_.data();
            std::memset(pixel, 0, temporary_pixel_.size() * sizeof(D));
            const D* table = reinterpret_cast<const D*>(this->destination_lut.data());
            const int32_t count = this->destination_lut.entry_count();
            const int bands = this->destination_lut.color_space().band_count();
            const int entry = this->destination_lut.samples_per_entry();
            if (!source_table) {
                for (; dp != de && sp != se; dp += ds, sp += ss) {
                    f.convert(pixel, sp);
                    *dp = static_cast<D>(nearest_entry(table, count, entry, bands, pixel));
                }
                return;
            }
            if constexpr (!SampleTraits<S>::is_float) {
                const S* entries = reinterpret_cast<const S*>(this->source_lut.data());
                const ptrdiff_t source_entry = this->source_lut.samples_per_entry();
                for (; dp != de && sp != se; dp += ds, sp += ss) {
                    f.convert(pixel, entries + static_cast<ptrdiff_t>(*sp) * source_entry);
                    *dp = static_cast<D>(nearest_entry(table, count, entry, bands, pixel));
                }
            }
        }
    }

    // The table's own nearest-entry search, inline so that the pixel loop
    // makes no virtual call: least sum of squared differences in double
    // precision, the first entry winning a tie.
    static int32_t nearest_entry(const D* table, int32_t count, int entry_samples, int bands,
                                 const D* pixel)
    {
        int32_t best_index = count > 0 ? 0 : -1;
        double best = std::numeric_limits<double>::infinity();
        for (int32_t i = 0; i < count; ++i, table += entry_samples) {
            double sum = 0.0;
            for (int b = 0; b < bands; ++b) {
                const double diff = static_cast<double>(pixel[b]) - static_cast<double>(table[b]);
                sum += diff * diff;
            }
            if (sum < best) {
                best = sum;
                best_index = i;
            }
        }
        return best_index;
    }

    // The fast form of convert_row for sample-mapped conversions; same walk,
    // same results (a test compares the two on random blocks).
    void convert_row_mapped(const PixelRange<D>& destination, const PixelRange<const S>& source)
    {
        D* dp = destination.begin();
        D* const de = destination.end();
        const S* sp = source.begin();
        const S* const se = source.end();
        const int ds = destination.step();
        const int ss = source.step();
        const D* const map = sample_map_.data();
        // map_sample clamps to the source range first, so values above its
        // maximum map as the maximum does.
        const int32_t top = static_cast<int32_t>(mapped_size_) - 1;
        auto lookup = [map, top](S v) {
            const int32_t i = static_cast<int32_t>(v);
            return map[i > top ? top : i];
        };
        if constexpr (std::is_same<functor_type, GrayscaleToRgbFunctor<D, S>>::value) {
            const int d0 = this->destination_bands[0], d1 = this->destination_bands[1],
                      d2 = this->destination_bands[2];
            for (; dp != de && sp != se; dp += ds, sp += ss) {
                const D v = lookup(sp[0]);
                dp[d0] = v;
                dp[d1] = v;
                dp[d2] = v;
            }
        } else {
            const int32_t* dorder = this->destination_properties.band_order();
            const int32_t* sorder = this->source_properties.band_order();
            const int bands = this->destination_properties.band_count();
            if (bands == 3) {
                const int d0 = dorder[0], d1 = dorder[1], d2 = dorder[2];
                const int s0 = sorder[0], s1 = sorder[1], s2 = sorder[2];
                for (; dp != de && sp != se; dp += ds, sp += ss) {
                    dp[d0] = lookup(sp[s0]);
                    dp[d1] = lookup(sp[s1]);
                    dp[d2] = lookup(sp[s2]);
                }
            } else {
                for (; dp != de && sp != se; dp += ds, sp += ss)
                    for (int i = 0; i < bands; ++i)
                        dp[dorder[i]] = lookup(sp[sorder[i]]);
            }
        }
    }

private:
    FunctorTransformer() : mapped_size_(0), sample_map_valid_(false), sample_map_key_() {}

    // What map_sample depends on. A map built for the same values (to the
    // bit) gives the same samples, so the strips of one decode share it.
    struct SampleMapKey {
        D destination_min, destination_max;
        S source_min, source_max;
        float scale;
        S offset;
    };

    SampleMapKey sample_map_key() const
    {
        return SampleMapKey{this->destination_range.min, this->destination_range.max,
                            this->source_range.min, this->source_range.max, this->scale,
                            this->offset};
    }

    template <typename T>
    static bool same_bits(const T& a, const T& b)
    {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }

    static bool same_key(const SampleMapKey& a, const SampleMapKey& b)
    {
        return same_bits(a.destination_min, b.destination_min) &&
               same_bits(a.destination_max, b.destination_max) &&
               same_bits(a.source_min, b.source_min) && same_bits(a.source_max, b.source_max) &&
               same_bits(a.scale, b.scale) && same_bits(a.offset, b.offset);
    }

    // Makes the sample map ready: the one of an earlier transform when the
    // ranges are unchanged, else a new one, built only when the block has
    // at least as many samples to convert as the map has entries, so that
    // building it never costs more than it saves.
    bool build_sample_map()
    {
        mapped_size_ = 0;
        const int32_t top = static_cast<int32_t>(this->source_range.max);
        const size_t entries = static_cast<size_t>(top) + 1;
        const SampleMapKey key = sample_map_key();
        if (!sample_map_valid_ || !same_key(key, sample_map_key_)) {
            const int64_t rows = std::min(this->destination_view.height(), this->source_view.height());
            const int64_t width = std::min(this->destination_view.width(), this->source_view.width());
            const int64_t bands = std::max(this->destination_properties.band_count(), 1);
            if (rows * width * bands < int64_t(entries))
                return false;
            sample_map_valid_ = false;
            try {
                sample_map_.resize(entries);
            } catch (const std::bad_alloc&) {
                return false;  // the plain kernel needs no map
            }
            for (int32_t v = 0; v <= top; ++v)
                sample_map_[static_cast<size_t>(v)] = functor().map_sample(v);
            sample_map_key_ = key;
            sample_map_valid_ = true;
        }
        mapped_size_ = entries;
        return true;
    }

    std::vector<D> temporary_pixel_;
    std::vector<D> sample_map_;
    size_t mapped_size_;
    bool sample_map_valid_;
    SampleMapKey sample_map_key_;
};

}  // namespace Quillmark

#endif
