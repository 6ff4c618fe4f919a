/*
 * Links nodes into a tree in which a parent lists its children and each child points back, and
 * walks it depth first until a visitor returns a failure.
 */
#include "vg3_dbObject.h"

#include <algorithm>

namespace Quillmark {

DBObject::DBObject(bool owns_children) : owns_children_(owns_children), parent_(nullptr) {}

DBObject::~DBObject() {
    while (!children_.empty()) {
        DBObject* child = children_.front();
        children_.pop_front();
        // Cleared before the delete, so that the child's destructor does not call remove_child on
        // the list being emptied here.
        child->parent_ = nullptr;
        if (owns_children_) delete child;
    }
    if (parent_) parent_->remove_child(this);
}

void DBObject::add_child(DBObject* child) {
    children_.push_back(child);
    child->parent_ = this;
}

void DBObject::remove_child(DBObject* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    child->parent_ = nullptr;
}

VG3Status DBObject::visit(const DBObjectVisitor& visitor) {
    VG3Status status = visitor(*this);
    if (status != VG3_OK) return status;
    for (DBObject* child : children_) {
        status = child->visit(visitor);
        if (status != VG3_OK) return status;
    }
    return VG3_OK;
}

}  // namespace Quillmark
