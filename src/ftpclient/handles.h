#pragma once

#include "ftplib.h"

#include <memory>
#include <mutex>

// What a handle stands for, and the table of the handles given out.
namespace ftplib::detail {

struct Object {
    enum class Kind { Session, Connection, Find };
    explicit Object(Kind k)
        : kind(k)
    {
    }
    virtual ~Object() = default;
    const Kind kind;
};

struct Session : Object {
    Session()
        : Object(Kind::Session)
    {
    }
    std::mutex mutex;
    Timeouts timeouts;
};

HINTERNET addHandle(std::shared_ptr<Object> object);
// The object behind handle, removed from the table; null when there is none.
std::shared_ptr<Object> takeHandle(HINTERNET handle);
// The object behind handle, or null with err::InvalidHandle or err::IncorrectHandleType.
std::shared_ptr<Object> findHandle(HINTERNET handle, Object::Kind kind, quint32 &error);

template <class T>
std::shared_ptr<T> lookup(HINTERNET handle, Object::Kind kind, quint32 &error)
{
    return std::static_pointer_cast<T>(findHandle(handle, kind, error));
}

} // namespace ftplib::detail
