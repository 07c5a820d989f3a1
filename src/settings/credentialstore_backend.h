#pragma once

#include "credentialstore.h"

#include <functional>

// What each platform's store does for one request (credentialstore_linux.cpp,
// credentialstore_windows.cpp); the thread, the time limit and the waiting are shared.
namespace credentialstore {

Result failed(Status status, const QString &reason);

namespace backend {

enum class Request { Read, Write, Remove };

// Runs on the store's own thread, which runs an event loop. Calls answer exactly once, on that
// thread, at once or later.
void start(Request request, const QString &key, const QString &password,
           std::function<void(Result)> answer);

} // namespace backend
} // namespace credentialstore
