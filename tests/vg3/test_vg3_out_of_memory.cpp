// Errors raised while memory is exhausted: this program replaces the global
// allocation functions with ones that can be told to fail every request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg3_status.h"

namespace {

// Starts false, so gtest and the tests' own set-up allocate normally; only FailingNew turns it on.
bool g_fail_new = false;
// Counts refused requests alone, since allocate adds to it just while g_fail_new is set.
// FailingNew resets it on entry and leaves it on exit, so tests can read it after the guard is
// gone.
unsigned g_new_calls = 0;

void* allocate(std::size_t size) {
    if (g_fail_new) {
        ++g_new_calls;
        return nullptr;
    }
    // malloc(0) may return null, which the throwing operators would take for exhaustion, so a
    // request for 0 bytes becomes one for 1.
    return std::malloc(size ? size : 1);
}

// Every operator new fails (and is counted) while it lives.
class FailingNew {
public:
    FailingNew() {
        g_new_calls = 0;
        g_fail_new = true;
    }
    ~FailingNew() { g_fail_new = false; }
};

}  // namespace

// Memory from here comes from malloc, so the operator delete forms below are replaced as well and
// hand it to free; a mismatched pair would be undefined behaviour.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace Quillmark {
namespace {

struct Raised {
    char text[256] = {};  // copied without allocating
    bool interrupt = false;
    bool other = false;
};

void copy_text(char (&to)[256], const char* from) {
    // At most 255 characters are copied. strncpy adds no terminator when it cuts, so the end of
    // the string then rests on the zeros that text was initialised with. A null message leaves the
    // text empty.
    if (from) std::strncpy(to, from, sizeof to - 1);
}

template <typename Throw>
Raised raise_without_memory(Throw thrower) {
    Raised r;
    {
        // The guard lives through the handlers too, so e.message() is also called with memory
        // refused. The inner block ends it before r goes back to the test, whose gtest macros may
        // allocate.
        FailingNew failing;
        try {
            thrower();
        } catch (const Interrupt& e) {
            r.interrupt = true;
            copy_text(r.text, e.message());
        } catch (const Exception& e) {
            copy_text(r.text, e.message());
        } catch (...) {
            // An exception of another type ends here, for example a std::bad_alloc that escapes
            // while a message is being copied.
            r.other = true;
        }
    }
    return r;
}

TEST(OutOfMemory, StatusesRaiseTheirCatalogueTextsWithoutAllocating) {
    // Filled before the first FailingNew exists, while requests still succeed.
    fill_message_catalogue();
    struct Case {
        VG3Status status;
        const char* text;
    };
    const Case cases[] = {{VG3_OUT_OF_MEMORY, "[4][2095]Memory allocation error."},
                          {VG3_READ_FAILED, "[4][4007]Cannot read stream."},
                          {VG3_FORMAT_ERROR, "[4][2415]Error parsing Vorsel stream."},
                          {2008, "[4][2347]An unknown exception has been thrown.%s"}};
    for (const Case& c : cases) {
        const Raised r = raise_without_memory([&] { raise_vg3_status(c.status); });
        EXPECT_FALSE(r.other) << c.status;
        EXPECT_STREQ(r.text, c.text);
        // The text alone would not show a request that was refused and then covered by a fallback;
        // the count does.
        EXPECT_EQ(g_new_calls, 0u) << c.status;
    }
    const Raised stop = raise_without_memory([] { raise_vg3_status(VG3_INTERRUPTED); });
    EXPECT_TRUE(stop.interrupt);
    EXPECT_STREQ(stop.text, "[4][2006]Program interrupt encountered");
    EXPECT_EQ(g_new_calls, 0u);
}

TEST(OutOfMemory, CatalogueExceptionsCopyWithoutAllocating) {
    const Raised r = raise_without_memory([] {
        const Exception original(message_text(kMsgMemoryAllocationError));
        Exception copy(original);
        copy = original;
        throw copy;
    });
    EXPECT_STREQ(r.text, "[4][2095]Memory allocation error.");
    EXPECT_EQ(g_new_calls, 0u);
    // The catalogue's own pointer is kept, not a copy.
    EXPECT_EQ(Exception(message_text(kMsgNullPointer)).message(), message_text(kMsgNullPointer));
}

TEST(OutOfMemory, TextsThatCannotBeCopiedFallBackToCatalogueTexts) {
    struct Case {
        void (*thrower)();
        const char* text;
    };
    const Case cases[] = {
        {[] { throw Exception("no room for this"); }, "[4][2095]Memory allocation error."},
        {[] { throw IOException(1); }, "[4][2210]An I/O problem has occurred."},
        {[] { throw IOException("name", 3); }, "[4][2210]An I/O problem has occurred."},
        {[] { throw DataFormatException("detail"); }, "[4][2205]Invalid data format."},
        {[] { throw UnsupportedVersionException("v9"); }, "[4][2207]Unsupported version."},
        {[] { throw InvalidArgumentException("width"); }, "[4][2095]Memory allocation error."},
        {[] { throw NullPointerException(); }, "[4][2004]Null pointer exception"},
        {[] { throw UnimplementedException(); }, "[4][2200]Unimplemented method."},
    };
    for (const Case& c : cases) {
        // g_new_calls is not checked here: a constructor may try to copy its text, as long as
        // refusal ends in the listed catalogue text.
        const Raised r = raise_without_memory(c.thrower);
        EXPECT_FALSE(r.other);
        EXPECT_STREQ(r.text, c.text);
    }
    // With memory, the same texts are whole again.
    EXPECT_STREQ(DataFormatException("detail").message(), "[4][2205]Invalid data format. detail");
}

}  // namespace
}  // namespace Quillmark
