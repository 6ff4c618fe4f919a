// Shared ownership through an object pointer and a separately allocated
// count. Counts change only through the interlocked helpers; the holders
// themselves are not locked.
#ifndef QM_SHAREDPTR_H
#define QM_SHAREDPTR_H

#include <cstdint>
#include <new>

#include "qm_exception.h"
#include "qm_locks.h"

namespace Quillmark {

namespace shared_detail {
// A fresh count of 1; a kit exception when even that cannot be had.
int32_t* new_count();
void delete_count(int32_t* count);
}  // namespace shared_detail

// Holder of one object, deleted through its virtual destructor by the last
// holder.
template <class T>
class SharedPtr {
public:
    SharedPtr() : object_(nullptr), count_(nullptr) {}
    // Takes ownership; when the count cannot be allocated the object is
    // deleted before the error leaves, so nothing leaks.
    explicit SharedPtr(T* object) : object_(nullptr), count_(nullptr) { reset(object); }
    SharedPtr(const SharedPtr& other) : object_(nullptr), count_(nullptr) { assign(other); }
    SharedPtr& operator=(const SharedPtr& other) {
        assign(other);
        return *this;
    }
    ~SharedPtr() { release(); }

    void reset(T* object) {
        if (object == object_)
            return;
        int32_t* count = nullptr;
        if (object) {
            try {
                count = shared_detail::new_count();
            } catch (...) {
                delete object;
                throw;
            }
        }
        release();
        object_ = object;
        count_ = count;
    }

    void assign(const SharedPtr& other) {
        if (other.object_ == object_)
            return;
        // Take the new share before dropping the old one: the other holder
        // may be reachable only through the object we are about to free.
        T* object = other.object_;
        int32_t* count = other.count_;
        if (count)
            atomic_increment(count);
        release();
        object_ = object;
        count_ = count;
    }

    void release() {
        if (count_ && atomic_decrement(count_) == 0) {
            delete object_;
            shared_detail::delete_count(count_);
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    bool is_null() const { return object_ == nullptr; }
    // Current number of holders; 0 for an empty holder.
    int32_t use_count() const { return count_ ? *count_ : 0; }

private:
    T* object_;
    int32_t* count_;
};

// Holder of a plain array or byte block allocated with new[]; the last
// holder frees the block with delete[], not through a destructor chain of
// its own.
template <class T>
class SharedArray {
public:
    SharedArray() : block_(nullptr), count_(nullptr) {}
    explicit SharedArray(T* block) : block_(nullptr), count_(nullptr) { reset(block); }
    SharedArray(const SharedArray& other) : block_(nullptr), count_(nullptr) { assign(other); }
    SharedArray& operator=(const SharedArray& other) {
        assign(other);
        return *this;
    }
    ~SharedArray() { release(); }

    void reset(T* block) {
        if (block == block_)
            return;
        int32_t* count = nullptr;
        if (block) {
            try {
                count = shared_detail::new_count();
            } catch (...) {
                delete[] block;
                throw;
            }
        }
        release();
        block_ = block;
        count_ = count;
    }

    void assign(const SharedArray& other) {
        if (other.block_ == block_)
            return;
        T* block = other.block_;
        int32_t* count = other.count_;
        if (count)
            atomic_increment(count);
        release();
        block_ = block;
        count_ = count;
    }

    void release() {
        if (count_ && atomic_decrement(count_) == 0) {
            delete[] block_;
            shared_detail::delete_count(count_);
        }
        block_ = nullptr;
        count_ = nullptr;
    }

    T* get() const { return block_; }
    T& operator[](int i) const { return block_[i]; }
    bool is_null() const { return block_ == nullptr; }
    int32_t use_count() const { return count_ ? *count_ : 0; }

private:
    T* block_;
    int32_t* count_;
};

// A shared byte block that knows its size.
class SharedBuffer {
public:
    SharedBuffer() {}
    SharedBuffer(const SharedBuffer& other) : block_(other.block_), size_(other.size_) {}
    SharedBuffer& operator=(const SharedBuffer& other)
    {
        block_.assign(other.block_);
        size_ = other.size_;
        return *this;
    }
    virtual ~SharedBuffer();

    // Releases the current block, then holds a new zeroed block of n bytes
    // with a fresh count of 1. Null (and empty) when memory is short.
    virtual uint8_t* allocate(size_t n);

    uint8_t* data() const { return block_.get(); }
    size_t size() const { return size_; }
    void release()
    {
        block_.release();
        size_ = 0;
    }
    int32_t use_count() const { return block_.use_count(); }

private:
    SharedArray<uint8_t> block_;
    size_t size_ = 0;
};

}  // namespace Quillmark

#endif
