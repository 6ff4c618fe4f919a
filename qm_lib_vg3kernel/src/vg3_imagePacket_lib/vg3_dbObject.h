// A node of the packet database's object tree.
#ifndef VG3_DB_OBJECT_H
#define VG3_DB_OBJECT_H

#include <functional>
#include <list>

#include "vg3_status.h"

namespace Quillmark {

class DBObject;
// A non-zero status stops a walk and is its result.
using DBObjectVisitor = std::function<VG3Status(DBObject&)>;

class DBObject {
public:
    explicit DBObject(bool owns_children);
    // Deletes the children when it owns them, else only detaches them; then
    // leaves its own parent.
    virtual ~DBObject();

    void add_child(DBObject* child);
    void remove_child(DBObject* child);
    // This node, then each child's subtree in order.
    VG3Status visit(const DBObjectVisitor& visitor);

    const std::list<DBObject*>& children() const { return children_; }
    DBObject* parent() const { return parent_; }
    bool owns_children() const { return owns_children_; }
    void set_owns_children(bool owns) { owns_children_ = owns; }

    DBObject(const DBObject&) = delete;
    DBObject& operator=(const DBObject&) = delete;

private:
    bool owns_children_;
    std::list<DBObject*> children_;
    DBObject* parent_;
};

}  // namespace Quillmark

#endif
